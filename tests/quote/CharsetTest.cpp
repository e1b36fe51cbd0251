// SPDX-License-Identifier: MIT
// The body decoder against the plain two-step ICU conversion (the whole text to UTF-16, then to
// code page 932) it must match byte for byte, whatever the bytes.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "quote/Charset.h"
#include "tests/CaseName.h"
#include "text/Cp932.h"

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

void ReplaceBadBytes(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// The whole body to UTF-16 with ucnv_toUChars, then Utf16ToCp932.
std::string TwoStep(std::string_view bytes, const char* icu_name) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(icu_name, &err));
  ucnv_setToUCallBack(conv.get(), ReplaceBadBytes, nullptr, nullptr, nullptr, &err);
  const std::string_view internal = ucnv_getName(conv.get(), &err);
  for (auto [bom, name] : {std::pair<std::string_view, std::string_view>{"\xEF\xBB\xBF", "UTF-8"},
                           {"\xFE\xFF", "UTF-16BE"},
                           {"\xFF\xFE", "UTF-16LE"}})
    if (internal == name && bytes.starts_with(bom)) bytes.remove_prefix(bom.size());
  std::u16string wide(bytes.size() * 2 + 2, u'\0');
  const int32_t n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  wide.resize(static_cast<std::size_t>(n));
  return Utf16ToCp932(wide);
}

struct CharsetRow {
  const char* what;
  const char* label;     // as the Content-Type names it
  const char* icu_name;  // what that label reads as
};

class Decoder : public testing::TestWithParam<CharsetRow> {
 protected:
  void ExpectSame(const std::string& body) {
    const std::string header = std::string("text/html; charset=") + GetParam().label;
    EXPECT_EQ(BodyToCp932(body, header), TwoStep(body, GetParam().icu_name))
        << testing::PrintToString(body);
  }
};

// Random bytes, weighted to the ranges the multi-byte sets give meaning to and to runs of
// printable ASCII beside control bytes, in lengths on both sides of the converters' buffers.
TEST_P(Decoder, MatchesTheTwoStepConversionOnRandomBytes) {
  std::mt19937 random(932);
  const std::string pieces[] = {"a",        "<",        "\n",     std::string(1, '\0'),
                                "\x8e",     "\x8f",     "\xa4",   "\xc6",
                                "\xfe",     "\x80",     "\xff",   "\xef\xbb\xbf",
                                "\xf0\x9f", "\xe3\x80", "\x1b$B", "\x1b(B",
                                "\xd8\x3d", "\xa2",     "\x7f",   "\x1f",
                                "\x1a",     "\x1c",     " ~",     "<td class=\"x\">"};
  for (int round = 0; round < 300; ++round) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 3000)(random);
    std::string body;
    while (body.size() < length) {
      const unsigned pick = std::uniform_int_distribution<unsigned>(0, 99)(random);
      if (pick < 60)
        body += pieces[pick % std::size(pieces)];
      else
        body += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    }
    ExpectSame(body);
  }
}

// Long runs of characters that take four, three and two bytes cross the buffers between the
// converters at every offset; U+00A2 takes more bytes in code page 932 than in windows-1252.
TEST_P(Decoder, MatchesTheTwoStepConversionOnLongText) {
  for (const char* utf8 : {"\xf0\x9f\x98\x80", "\xe6\x97\xa5", "\xc2\xa2", "a\xe6\x97\xa5"}) {
    std::string text;
    while (text.size() < 20000) text += utf8;
    UErrorCode err = U_ZERO_ERROR;
    std::string body(text.size() * 4, '\0');
    const int32_t n =
        ucnv_convert(GetParam().icu_name, "UTF-8", body.data(), static_cast<int32_t>(body.size()),
                     text.data(), static_cast<int32_t>(text.size()), &err);
    ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    body.resize(static_cast<std::size_t>(n));
    ExpectSame(body);
    ExpectSame(body.substr(0, body.size() - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, Decoder,
                         testing::Values(CharsetRow{"euc_jp", "EUC-JP", "euc-jp"},
                                         CharsetRow{"x_euc_jp", "x-euc-jp", "euc-jp"},
                                         CharsetRow{"euc_jp_by_icu_name", "euc-jp-2007", "euc-jp"},
                                         CharsetRow{"utf_8", "utf-8", "utf-8"},
                                         CharsetRow{"utf_16le", "utf-16le", "utf-16le"},
                                         CharsetRow{"utf_16be", "utf-16be", "utf-16be"},
                                         CharsetRow{"utf_16_with_bom", "utf-16", "utf-16"},
                                         CharsetRow{"latin1", "latin1", "windows-1252"},
                                         CharsetRow{"iso_2022_jp", "iso-2022-jp", "iso-2022-jp"},
                                         CharsetRow{"gb18030", "gb18030", "gb18030"}),
                         CaseName{});

std::string Bytes(std::initializer_list<int> codes) {
  std::string out;
  for (int code : codes) out += static_cast<char>(code);
  return out;
}

// Every EUC-JP code alone between ASCII letters, and cut short at the end of the body.
TEST(EucJpDecoder, MatchesTheTwoStepConversionOnEveryCode) {
  std::vector<std::string> codes;
  for (int lead = 0xA1; lead <= 0xFE; ++lead)
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      codes.push_back(Bytes({lead, trail}));
      codes.push_back(Bytes({0x8F, lead, trail}));
    }
  for (int trail = 0; trail <= 0xFF; ++trail) codes.push_back(Bytes({0x8E, trail}));
  for (int lead = 0x80; lead <= 0xFF; ++lead)
    for (int trail : {0x00, 0x41, 0x80, 0xA0, 0xFF}) codes.push_back(Bytes({lead, trail}));
  for (const std::string& code : codes) {
    for (const std::string& body : {"a" + code + "b", "a" + code.substr(0, code.size() - 1)})
      ASSERT_EQ(BodyToCp932(body, "text/html; charset=euc-jp"), TwoStep(body, "euc-jp"))
          << testing::PrintToString(body);
  }
}

// Every byte at every place in a run of printable ASCII, which is copied eight bytes at a time.
TEST(EucJpDecoder, MatchesTheTwoStepConversionOnEveryByteInsideAsciiRuns) {
  for (int byte = 0; byte <= 0xFF; ++byte)
    for (std::size_t offset = 0; offset < 17; ++offset) {
      // A byte from 0x80 up leads a two-byte code here.
      const std::string code = byte < 0x80 ? Bytes({byte}) : Bytes({byte, 0xA1});
      const std::string body =
          std::string(offset, 'x') + code + std::string(19 - offset, '~') + "\xa4\xa2 ";
      ASSERT_EQ(BodyToCp932(body, "text/html; charset=euc-jp"), TwoStep(body, "euc-jp"))
          << testing::PrintToString(body);
    }
}

TEST(EucJpDecoder, MatchesTheTwoStepConversionOnTheSamplePage) {
  std::ifstream file(KABU_QUOTE_PAGE, std::ios::binary);
  const std::string cp932((std::istreambuf_iterator<char>(file)), {});
  ASSERT_GT(cp932.size(), 10000u);
  std::string body(cp932.size() * 2, '\0');
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n =
      ucnv_convert("euc-jp", "windows-31j", body.data(), static_cast<int32_t>(body.size()),
                   cp932.data(), static_cast<int32_t>(cp932.size()), &err);
  ASSERT_TRUE(U_SUCCESS(err));
  body.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(BodyToCp932(body, "text/html; charset=EUC-JP"), TwoStep(body, "euc-jp"));
}

}  // namespace
