// SPDX-License-Identifier: MIT
#pragma once

// The service's character tables, written at build time by char_table_maker from ICU's own
// answers, so that the running service maps no ICU: loading it cost about 1.8 MiB of resident
// memory, more than a tenth of the whole service, for a few thousand fixed answers.

#include <cstddef>
#include <cstdint>

namespace svc::char_tables {

// One character's bytes in a legacy charset: at most three (EUC-JP's JIS X 0212), none for the
// few that ICU drops (the soft hyphen).
struct Encoded {
  std::uint32_t code_point;
  std::uint8_t size;
  std::uint8_t bytes[3];
};

// Code points from first to last, both included.
struct Range {
  std::uint32_t first, last;
};

// Every code point the charset writes otherwise than as its own ASCII byte, ascending: an ASCII
// character not listed stays itself (code page 932 swaps a few controls).
extern const Encoded kEucJp[];
extern const std::size_t kEucJpSize;
extern const Encoded kCp932[];
extern const std::size_t kCp932Size;

// The code points of the general categories a page shows nothing of: controls, format
// characters, unassigned, private use, surrogates and the separators (U+0020 aside).
extern const Range kNotShown[];
extern const std::size_t kNotShownSize;
// The code points with Unicode's White_Space property.
extern const Range kWhiteSpace[];
extern const std::size_t kWhiteSpaceSize;

// Code page 932 read as UTF-16 (kUnread where a code means nothing): its single bytes, and its
// two-byte codes indexed by Cp932PairIndex. The service's own words are kept in it.
inline constexpr std::uint16_t kUnread = 0xFFFF;
inline constexpr int kCp932Trails = 0xFC - 0x40 + 1;
inline constexpr std::size_t kCp932PairCount = (0x9F - 0x81 + 1 + 0xFC - 0xE0 + 1) * kCp932Trails;
inline bool IsCp932Lead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline std::size_t Cp932PairIndex(unsigned char lead, unsigned char trail) {
  const std::size_t row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + (0x9F - 0x81 + 1);
  return row * kCp932Trails + (trail - 0x40u);
}
extern const std::uint16_t kCp932Single[0x100];
extern const std::uint16_t kCp932Pairs[kCp932PairCount];

}  // namespace svc::char_tables
