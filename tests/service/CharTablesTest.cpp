// SPDX-License-Identifier: MIT
// The service's character tables against ICU itself, code point by code point: the running
// service answers from the tables, and what it answers must be what ICU would.

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <string>

#include "service/CharTables.h"
#include "service/Files.h"
#include "service/Render.h"
#include "service/Words.h"
#include "text/Cp932.h"
#include "text/IcuConverter.h"

namespace {

std::string Utf8(UChar32 c) {
  std::string out;
  svc::AppendUtf8(out, static_cast<uint32_t>(c));
  return out;
}

// ICU's writing of UTF-8 text in a charset, a character it lacks as &#N;.
std::string ByIcu(const char* charset, const std::string& utf8) {
  icu_converter::Converter to = icu_converter::Open(charset);
  icu_converter::Converter from = icu_converter::Open("UTF-8");
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr,
                        nullptr, &err);
  std::string out(utf8.size() * 16 + 16, '\0');
  char* target = out.data();
  const char* source = utf8.data();
  ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                 utf8.data() + utf8.size(), nullptr, nullptr, nullptr, nullptr, true, true, &err);
  icu_converter::Check(err, charset);
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

bool Shown(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return c == ' ';
    default:
      return true;
  }
}

// Every code point in one text per charset (ICU writes each alike wherever it stands in a
// stateless charset), compared character by character where they differ.
TEST(CharTables, PageCharsetsWriteEveryCodePointAsIcuDoes) {
  for (const char* charset : {"EUC-JP", "ibm-943_P15A-2003"}) {
    std::string all;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c)
      if (!U_IS_SURROGATE(c)) all += Utf8(c);
    const std::string ours =
        std::string(charset) == "EUC-JP" ? svc::ToEucJp(all) : svc::ToCp932Page(all);
    if (ours == ByIcu(charset, all)) continue;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
      if (U_IS_SURROGATE(c)) continue;
      const std::string one = Utf8(c);
      ASSERT_EQ(std::string(charset) == "EUC-JP" ? svc::ToEucJp(one) : svc::ToCp932Page(one),
                ByIcu(charset, one))
          << charset << " U+" << std::hex << c;
    }
  }
}

TEST(CharTables, PrintableAndWhiteSpaceAsIcuSays) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const std::string one = Utf8(c);
    ASSERT_EQ(svc::Printable(one), Shown(c) ? one : "") << "U+" << std::hex << c;
    const bool blank = u_isUWhiteSpace(c) || (c >= 0x1c && c <= 0x1f);
    const std::string expected = blank ? "a b" : Shown(c) ? "a" + one + "b" : "ab";
    ASSERT_EQ(svc::MessageLine("a" + one + "b"), expected) << "U+" << std::hex << c;
  }
}

// Every code of one or two bytes, and every word of the programs, read as text/ reads them.
TEST(CharTables, Cp932ReadAsTextReadsIt) {
  for (int lead = 0; lead <= 0xFF; ++lead) {
    const std::string one(1, static_cast<char>(lead));
    if (!svc::char_tables::IsCp932Lead(static_cast<unsigned char>(lead))) {
      ASSERT_EQ(svc::Utf8Of(one), Cp932ToUtf8(one)) << std::hex << lead;
      continue;
    }
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string two = one + static_cast<char>(trail);
      const std::string icu = Cp932ToUtf8(two);
      // Where ICU reads a character, so do the tables (codes that mean nothing may differ in
      // how much of them a replacement stands for).
      if (icu.find("\xEF\xBF\xBD") == std::string::npos) {
        ASSERT_EQ(svc::Utf8Of(two), icu) << std::hex << lead << ' ' << trail;
      }
    }
  }
  for (const auto& literal : cp932::kAll)
    ASSERT_EQ(svc::Utf8Of(literal.bytes), Cp932ToUtf8(literal.bytes)) << literal.name;
  for (const auto& literal : cp932::service::kAll)
    ASSERT_EQ(svc::Utf8Of(literal.bytes), Cp932ToUtf8(literal.bytes)) << literal.name;
}

}  // namespace
