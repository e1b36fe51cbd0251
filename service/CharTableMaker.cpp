// SPDX-License-Identifier: MIT
// Writes the service's character tables (CharTables.h) from ICU's own answers, at build time:
// every code point asked of the page charsets one at a time, and its general category and
// White_Space property, so that the running service needs no ICU.
//
// usage: char_table_maker OUTPUT.cpp

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "service/CharTables.h"
#include "text/IcuConverter.h"

namespace {

using svc::char_tables::Encoded;
using svc::char_tables::Range;

constexpr UChar32 kLastCodePoint = 0x10FFFF;

// The charset's bytes for one code point (ICU writes a few, such as the soft hyphen, as none at
// all), or nothing when the charset lacks it.
std::optional<std::string> Ask(UConverter& conv, UChar32 c) {
  UChar wide[2];
  int32_t n = 0;
  UBool bad = false;
  U16_APPEND(wide, n, 2, c, bad);
  if (bad) return std::nullopt;
  char out[8];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetFromUnicode(&conv);
  const int32_t size = ucnv_fromUChars(&conv, out, sizeof out, wide, n, &err);
  if (U_FAILURE(err)) return std::nullopt;
  return std::string(out, static_cast<size_t>(size));
}

std::vector<Encoded> Encodings(const char* name) {
  icu_converter::Converter conv = icu_converter::Open(name);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  icu_converter::Check(err, "stop on a character the charset lacks");
  std::vector<Encoded> out;
  for (UChar32 c = 0; c <= kLastCodePoint; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::optional<std::string> bytes = Ask(*conv, c);
    if (!bytes && c < 0x80)
      throw std::runtime_error(std::string(name) + " cannot write an ASCII character");
    if (!bytes || (c < 0x80 && *bytes == std::string(1, static_cast<char>(c)))) continue;
    if (bytes->size() > 3) throw std::runtime_error(std::string(name) + ": more than 3 bytes");
    Encoded e{static_cast<uint32_t>(c), static_cast<uint8_t>(bytes->size()), {0, 0, 0}};
    for (size_t i = 0; i < bytes->size(); ++i) e.bytes[i] = static_cast<uint8_t>((*bytes)[i]);
    out.push_back(e);
  }
  return out;
}

template <typename Has>
std::vector<Range> Ranges(Has has) {
  std::vector<Range> out;
  for (UChar32 c = 0; c <= kLastCodePoint; ++c) {
    if (!has(c)) continue;
    const auto code = static_cast<uint32_t>(c);
    if (!out.empty() && out.back().last + 1 == code)
      out.back().last = code;
    else
      out.push_back({code, code});
  }
  return out;
}

bool NotShown(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// Code page 932's reading of one code as one UTF-16 unit, kUnread where it reads as nothing.
std::uint16_t Read(UConverter& conv, const char* code, int32_t size) {
  UChar wide[4];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetToUnicode(&conv);
  const int32_t n = ucnv_toUChars(&conv, wide, 4, code, size, &err);
  if (U_FAILURE(err) || n != 1 || U16_IS_SURROGATE(wide[0]) || wide[0] == 0xFFFD)
    return svc::char_tables::kUnread;
  return wide[0];
}

void Write(std::ostream& out, const char* name, const std::vector<Encoded>& table) {
  out << "const Encoded " << name << "[] = {";
  char row[64];
  for (size_t i = 0; i < table.size(); ++i) {
    const Encoded& e = table[i];
    std::snprintf(row, sizeof row, "{0x%x,%u,{0x%x,0x%x,0x%x}},", e.code_point, e.size, e.bytes[0],
                  e.bytes[1], e.bytes[2]);
    out << (i % 4 == 0 ? "\n   " : "") << ' ' << row;
  }
  out << "\n};\nconst std::size_t " << name << "Size = " << table.size() << ";\n\n";
}

void Write(std::ostream& out, const char* name, const std::vector<Range>& table) {
  out << "const Range " << name << "[] = {";
  char row[32];
  for (size_t i = 0; i < table.size(); ++i) {
    std::snprintf(row, sizeof row, "{0x%x,0x%x},", table[i].first, table[i].last);
    out << (i % 6 == 0 ? "\n   " : "") << ' ' << row;
  }
  out << "\n};\nconst std::size_t " << name << "Size = " << table.size() << ";\n\n";
}

void Write(std::ostream& out, const char* name, const std::vector<std::uint16_t>& table) {
  out << "const std::uint16_t " << name << "[" << table.size() << "] = {";
  char hex[8];
  for (size_t i = 0; i < table.size(); ++i) {
    std::snprintf(hex, sizeof hex, "0x%04x,", table[i]);
    out << (i % 12 == 0 ? "\n   " : "") << ' ' << hex;
  }
  out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  namespace t = svc::char_tables;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  try {
    std::vector<std::uint16_t> single(0x100, t::kUnread), pairs(t::kCp932PairCount, t::kUnread);
    icu_converter::Converter cp932 = icu_converter::Open("windows-31j");
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(cp932.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    icu_converter::Check(err, "stop on a code that means nothing");
    for (int b = 0; b <= 0xFF; ++b) {
      if (t::IsCp932Lead(static_cast<unsigned char>(b))) continue;
      const char code = static_cast<char>(b);
      single[static_cast<size_t>(b)] = Read(*cp932, &code, 1);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (!t::IsCp932Lead(static_cast<unsigned char>(lead))) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        pairs[t::Cp932PairIndex(static_cast<unsigned char>(lead),
                                static_cast<unsigned char>(trail))] = Read(*cp932, code, 2);
      }
    }

    std::ofstream out(argv[1]);
    out << "// Written by char_table_maker from ICU " << U_ICU_VERSION << "; do not edit.\n"
        << "#include \"service/CharTables.h\"\n\nnamespace svc::char_tables {\n\n";
    Write(out, "kEucJp", Encodings("EUC-JP"));
    Write(out, "kCp932", Encodings("ibm-943_P15A-2003"));
    Write(out, "kNotShown", Ranges(NotShown));
    Write(out, "kWhiteSpace", Ranges([](UChar32 c) { return bool(u_isUWhiteSpace(c)); }));
    Write(out, "kCp932Single", single);
    Write(out, "kCp932Pairs", pairs);
    out << "}  // namespace svc::char_tables\n";
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "char_table_maker: %s\n", e.what());
    return 1;
  }
  return 0;
}
