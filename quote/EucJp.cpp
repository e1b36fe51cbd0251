// SPDX-License-Identifier: MIT
#include "quote/EucJp.h"

#include <cstdint>
#include <cstring>

#include "quote/EucJpTable.h"

namespace {

using namespace eucjp_table;

// Eight bytes, each from 0x20 to 0x7E.
bool AllPrintable(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  // With no high bit set, subtracting 0x20 from each byte borrows only where a byte is below 0x20,
  // and adding 1 carries 0x7F to 0x80, so neither test misjudges a neighbour.
  return (word & kHighs) == 0 && ((word - kOnes * 0x20) & ~word & kHighs) == 0 &&
         ((word + kOnes) & kHighs) == 0;
}

}  // namespace

bool IsEucJpTableConverter(std::string_view icu_name) { return icu_name == kIcuName; }

bool IsEucJpLabel(std::string_view label) {
  for (const char* const* known = kLabels; *known; ++known)
    if (label == *known) return true;
  return false;
}

std::optional<std::string> EucJpToCp932(std::string_view bytes) {
  // One byte out per byte in, two per two-byte code, at most.
  std::string out(bytes.size(), '\0');
  char* to = out.data();
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = at + bytes.size();
  while (at < end) {
    // The length test keeps the eight-byte load inside the body; a mixed word falls through to one
    // code, then the fast path is tried again.
    if (kPrintableUnchanged && end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      if (AllPrintable(word)) {
        std::memcpy(to, at, 8);
        at += 8;
        to += 8;
        continue;
      }
    }
    if (*at < 0x80) {
      const Entry entry = kSingle[*at++];
      if (entry == kToIcu) return std::nullopt;
      *to++ = static_cast<char>(entry);
      continue;
    }
    // These bounds keep PairIndex inside kPairs: A1 A1 gives row 1, so 1 * 94 + 0 = 94.
    if (end - at < 2 || !(*at == kKanaLead || (*at >= kFirstByte && *at <= kLastByte)) ||
        at[1] < kFirstByte || at[1] > kLastByte)
      return std::nullopt;
    const Entry entry = kPairs[PairIndex(at[0], at[1])];
    at += 2;
    // Tested before the split, since 0xFFFF would otherwise go out as two bytes.
    if (entry == kToIcu) return std::nullopt;
    if (entry > 0xFF) *to++ = static_cast<char>(entry >> 8);
    *to++ = static_cast<char>(entry & 0xFF);
  }
  // Two-byte codes with one-byte results leave unused room at the end.
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}
