// SPDX-License-Identifier: MIT
#include "quote/EucJp.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "quote/Cp932.h"
#include "quote/IcuConverter.h"

namespace {

using icu_converter::Converter;

// A code page 932 result of one or two bytes (one-byte results below 0x100), or kToIcu.
using Entry = std::uint16_t;
constexpr Entry kToIcu = 0xFFFF;
constexpr int kFirstByte = 0xA1, kLastByte = 0xFE, kBytes = kLastByte - kFirstByte + 1;
constexpr unsigned char kKanaLead = 0x8E;

struct Table {
  const char* icu_name = nullptr;    // ICU's name of the converter this was built from, once built
  bool printable_unchanged = false;  // every byte from 0x20 to 0x7E stays itself
  std::array<Entry, 0x80> single;
  std::array<Entry, (kBytes + 1) * kBytes> pairs;  // leads 8E (half-width kana), then A1 to FE

  static std::size_t PairIndex(unsigned char lead, unsigned char trail) {
    const std::size_t row = lead == kKanaLead ? 0 : lead - kFirstByte + 1;
    return row * kBytes + (trail - kFirstByte);
  }
};

// ICU's answer for one code, kept only when ICU reads the code as one mapped character: then the
// code means the same wherever it stands after ASCII or another such code.
Entry AskIcu(UConverter& euc, std::string_view code, bool& bad) {
  UChar wide[4];
  UErrorCode err = U_ZERO_ERROR;
  bad = false;
  const int32_t n =
      ucnv_toUChars(&euc, wide, 4, code.data(), static_cast<int32_t>(code.size()), &err);
  if (bad || U_FAILURE(err) || n != 1 || wide[0] == 0xFFFD || U16_IS_SURROGATE(wide[0]))
    return kToIcu;
  const std::string cp932 = ToCp932(euc, code);
  if (cp932.size() == 1) return static_cast<unsigned char>(cp932[0]);
  if (cp932.size() == 2 && cp932[0] != '\0')
    return static_cast<Entry>(static_cast<unsigned char>(cp932[0]) << 8 |
                              static_cast<unsigned char>(cp932[1]));
  return kToIcu;
}

Table Build() {
  Table table;
  table.single.fill(kToIcu);
  table.pairs.fill(kToIcu);
  UErrorCode err = U_ZERO_ERROR;
  Converter euc(ucnv_open("euc-jp", &err));
  if (U_FAILURE(err)) return table;  // every body goes to ICU, which reports the failure
  bool bad = false;
  ucnv_setToUCallBack(euc.get(), icu_converter::ReplaceBadBytes, &bad, nullptr, nullptr, &err);
  const char* icu_name = ucnv_getName(euc.get(), &err);
  if (U_FAILURE(err)) return table;
  for (int byte = 0; byte < 0x80; ++byte) {
    const char code = static_cast<char>(byte);
    const Entry entry = AskIcu(*euc, {&code, 1}, bad);
    table.single[byte] = entry > 0xFF ? kToIcu : entry;
  }
  for (int lead = kFirstByte - 1; lead <= kLastByte; ++lead)
    for (int trail = kFirstByte; trail <= kLastByte; ++trail) {
      const auto lead_byte = static_cast<unsigned char>(lead < kFirstByte ? kKanaLead : lead);
      const char code[] = {static_cast<char>(lead_byte), static_cast<char>(trail)};
      table.pairs[Table::PairIndex(lead_byte, static_cast<unsigned char>(trail))] =
          AskIcu(*euc, {code, 2}, bad);
    }
  table.printable_unchanged = true;
  for (int byte = 0x20; byte < 0x7F; ++byte)
    table.printable_unchanged = table.printable_unchanged && table.single[byte] == byte;
  table.icu_name = icu_name;
  return table;
}

// Eight bytes, each from 0x20 to 0x7E.
bool AllPrintable(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  return (word & kHighs) == 0 && ((word - kOnes * 0x20) & ~word & kHighs) == 0 &&
         ((word + kOnes) & kHighs) == 0;
}

}  // namespace

std::optional<std::string> EucJpToCp932(const UConverter& source, std::string_view bytes) {
  static const Table table = Build();
  UErrorCode err = U_ZERO_ERROR;
  const char* name = ucnv_getName(&source, &err);
  if (!table.icu_name || U_FAILURE(err) || std::strcmp(name, table.icu_name) != 0)
    return std::nullopt;
  // One byte out per byte in, two per two-byte code, at most.
  std::string out(bytes.size(), '\0');
  char* to = out.data();
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = at + bytes.size();
  while (at < end) {
    if (table.printable_unchanged && end - at >= 8) {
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
      const Entry entry = table.single[*at++];
      if (entry == kToIcu) return std::nullopt;
      *to++ = static_cast<char>(entry);
      continue;
    }
    if (end - at < 2 || !(*at == kKanaLead || (*at >= kFirstByte && *at <= kLastByte)) ||
        at[1] < kFirstByte || at[1] > kLastByte)
      return std::nullopt;
    const Entry entry = table.pairs[Table::PairIndex(at[0], at[1])];
    at += 2;
    if (entry == kToIcu) return std::nullopt;
    if (entry > 0xFF) *to++ = static_cast<char>(entry >> 8);
    *to++ = static_cast<char>(entry & 0xFF);
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}
