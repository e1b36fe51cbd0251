// SPDX-License-Identifier: MIT
#pragma once

// The EUC-JP table that eucjp_table_maker writes at build time from ICU's answers.

#include <cstddef>
#include <cstdint>

namespace eucjp_table {

// A code page 932 result of one or two bytes (one-byte results below 0x100), or kToIcu.
using Entry = std::uint16_t;
inline constexpr Entry kToIcu = 0xFFFF;
inline constexpr int kFirstByte = 0xA1, kLastByte = 0xFE, kBytes = kLastByte - kFirstByte + 1;
inline constexpr unsigned char kKanaLead = 0x8E;
// Leads 8E (half-width kana), then A1 to FE, each with the trails A1 to FE.
inline constexpr std::size_t kPairCount = (kBytes + 1) * kBytes;

inline std::size_t PairIndex(unsigned char lead, unsigned char trail) {
  const std::size_t row = lead == kKanaLead ? 0 : lead - kFirstByte + 1;
  return row * kBytes + (trail - kFirstByte);
}

extern const char kIcuName[];           // ICU's name of the converter the table was made from
extern const bool kPrintableUnchanged;  // every byte from 0x20 to 0x7E stays itself
extern const char* const kLabels[];  // lower-case labels ICU opens as that converter; nullptr ends
extern const Entry kSingle[0x80];
extern const Entry kPairs[kPairCount];

}  // namespace eucjp_table
