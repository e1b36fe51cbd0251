// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "text/Cp932.h"

TEST(Cp932, BestFitAndSubstitutionAsWindowsConverts) {
  EXPECT_EQ(Utf8ToCp932("〜−¥‾"), "\x81\x60\x81\x7c\x5c\x7e");
  EXPECT_EQ(Utf8ToCp932("a€b😀c•"), "a?b?c?");
  EXPECT_EQ(Utf8ToCp932("ⅰ①㈱髙～－"), "\xfa\x40\x87\x40\x87\x8a\xfb\xfc\x81\x60\x81\x7c");
}

TEST(Cp932, InvalidBytesDecodeToReplacementCharacters) {
  const std::string utf8 = Cp932ToUtf8(
      "a\x81"
      "\x20"
      "b\xff");
  EXPECT_EQ(utf8.substr(0, 1), "a");
  EXPECT_NE(utf8.find("b"), std::string::npos);
  EXPECT_GT(utf8.size(), 4u);
}

TEST(Cp932, RoundTripsHalfWidthKatakanaAndZeroBytes) {
  const std::string text("\xb7\xac\xdd\xbe\xd9\0x", 7);
  EXPECT_EQ(Utf8ToCp932(Cp932ToUtf8(text)), text);
}

TEST(Cp932, LeadBytesAreThoseThatIcuReadsWithTheNextByte) {
  // "@" (0x40) is a second byte for every lead byte and a character of its own after any other.
  for (int byte = 0; byte < 0x100; ++byte) {
    const std::string pair = {static_cast<char>(byte), '@'};
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(byte)), Cp932ToUtf16(pair).size() == 1) << byte;
  }
}
