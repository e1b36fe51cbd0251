// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "tests/CaseName.h"

#include <random>
#include <string>

#include "quote/TextSearch.h"
#include "text/Cp932.h"
#include "text/Literals.h"

using namespace std::string_literals;

namespace {

// The search as it is defined, step by step: each occurrence is tested by counting the run of
// lead bytes before it. Quadratic on long runs, which is why the real one does not do this.
int ReferenceTextPos(std::string marker, std::string text) {
  marker = marker.substr(0, marker.find('\0'));
  text = text.substr(0, text.find('\0'));
  if (marker.empty() || text.empty()) return 0;
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + 1)) {
    std::size_t run = 0;
    for (std::size_t i = at; i > 0 && IsLeadByte(static_cast<unsigned char>(text[i - 1])); --i)
      ++run;
    if (at == 0 || run % 2 == 0) return static_cast<int>(at + 1);
  }
  return 0;
}

}  // namespace

struct PosCase {
  const char* what;
  std::string marker;
  std::string text;
  int expected;
};

class TextPosCases : public testing::TestWithParam<PosCase> {};

TEST_P(TextPosCases, FindsFirstOccurrenceOnACharacterBoundary) {
  const PosCase& c = GetParam();
  EXPECT_EQ(TextPos(c.marker, c.text), c.expected);
  EXPECT_EQ(ReferenceTextPos(c.marker, c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextPosCases,
    testing::Values(
        PosCase{"shares after digits", std::string(cp932::kShares),
                "1,000"s + std::string(cp932::kShares), 6},
        // リ is 83 8A and 年 is 94 4E: 8A 94 is 株, but only from the second byte of リ.
        PosCase{"marker only from a second byte", std::string(cp932::kShares), "\x83\x8a\x94\x4e",
                0},
        PosCase{"second-byte hit skipped, later hit found", std::string(cp932::kShares),
                "\x83\x8a\x94\x4e" + std::string(cp932::kShares), 5},
        PosCase{"empty marker", "", "abc", 0}, PosCase{"empty text", "a", "", 0},
        PosCase{"marker after a zero byte", "b", "a\0b"s, 0},
        PosCase{"marker cut at its zero byte", "b\0zz"s, "ab", 2},
        PosCase{"ASCII after a double-byte char", "-", "\x81\x40-", 3},
        // 81 2D is no valid character, yet 2D follows a lead byte: it is a second byte.
        PosCase{"ASCII second byte", "-", "\x81-x-", 4},
        PosCase{"even run of lead bytes", "\x81", "\x81\x81\x81", 1},
        PosCase{"match at offset 2 of a lead run", "\x82\x83", "\x81\x81\x82\x83", 3},
        PosCase{"match at odd offset of a lead run", "\x81\x82", "\x81\x81\x82\x40", 0},
        PosCase{"case matters", "ABC", "abc", 0},
        PosCase{"marker longer than text", "abcd", "abc", 0}),
    CaseName());

TEST(TextPos, AgreesWithTheDefinitionOnRandomBytes) {
  std::mt19937 rng(932);
  // Few distinct bytes, many of them lead bytes, so that second-byte hits are common.
  const unsigned char alphabet[] = {0x00, 0x41, 0x42, 0x81, 0x8A, 0x94, 0xE0, 0xFC, 0x40};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  auto random_text = [&](std::size_t max_len) {
    std::string s(std::uniform_int_distribution<std::size_t>(0, max_len)(rng), '\0');
    for (char& ch : s) ch = static_cast<char>(alphabet[pick(rng)]);
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    const std::string text = random_text(40);
    const std::string marker = random_text(3);
    ASSERT_EQ(TextPos(marker, text), ReferenceTextPos(marker, text))
        << testing::PrintToString(marker) << " in " << testing::PrintToString(text);
  }
}

TEST(TextPos, AgreesWithTheDefinitionOnLongTexts) {
  // Long enough for hits after many rejected ones; zero bytes rare, so that they turn up anywhere
  // in the text rather than always near its start.
  std::mt19937 rng(9320);
  const unsigned char alphabet[] = {0x41, 0x42, 0x81, 0x8A, 0x94, 0xE0, 0xFC, 0x40};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> one_in(0, 299);
  auto random_text = [&](std::size_t min_len, std::size_t max_len) {
    std::string s(std::uniform_int_distribution<std::size_t>(min_len, max_len)(rng), '\0');
    for (char& ch : s) ch = one_in(rng) == 0 ? '\0' : static_cast<char>(alphabet[pick(rng)]);
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random_text(0, 400);
    const std::string marker = random_text(1, 6);
    ASSERT_EQ(TextPos(marker, text), ReferenceTextPos(marker, text))
        << testing::PrintToString(marker) << " in " << testing::PrintToString(text);
  }
}

TEST(TextPos, LinearOnALongRunOfLeadBytes) {
  // 81 82 repeated: the marker 82 81 occurs at every odd offset, all second bytes. The
  // definition's backward count would make this quadratic (about 10^11 steps here).
  std::string text;
  for (int i = 0; i < (1 << 19); ++i) text += "\x81\x82";
  EXPECT_EQ(TextPos("\x82\x81", text), 0);
  EXPECT_EQ(TextPos("\x81\x82", text), 1);
}

struct CutCase {
  const char* what;
  std::string source;
  std::string start;
  std::string end;
  std::string expected;
};

class ExtractBetweenCases : public testing::TestWithParam<CutCase> {};

TEST_P(ExtractBetweenCases, CutsAfterTheFirstStartMarker) {
  const CutCase& c = GetParam();
  EXPECT_EQ(ExtractBetween(c.source, c.start, c.end), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractBetweenCases,
    testing::Values(CutCase{"both markers", "x<b>12</b>y", "<b>", "</b>", "12"},
                    CutCase{"no end marker", "x<b>12", "<b>", "</b>", "12"},
                    CutCase{"no start marker", "x12</b>y", "<b>", "</b>", ""},
                    CutCase{"end only before start", "</b>x<b>12", "<b>", "</b>", "12"},
                    CutCase{"start ends the source", "x<b>", "<b>", "</b>", ""},
                    CutCase{"end follows start", "x<b></b>y", "<b>", "</b>", ""},
                    CutCase{"first of two start markers", "a<br>b<br>c", "<br>", "<br>", "b"},
                    CutCase{"first start counts without end", "<b>1<i><b>2</b>", "<b>", "</b>",
                            "1<i><b>2"},
                    CutCase{"end overlapping start is not counted", "<b>xb>", "<b>", "b>", "x"},
                    CutCase{"empty start", "abc", "", "c", ""},
                    CutCase{"empty end", "a<b>bc", "<b>", "", "bc"},
                    CutCase{"empty source", "", "<b>", "</b>", ""},
                    CutCase{"bytes after a zero byte are kept",
                            "<b>1\0"
                            "2"s,
                            "<b>", "</b>",
                            "1\0"
                            "2"s},
                    CutCase{"end not matched from a second byte",
                            "<b>\x83\x8a\x94\x4e" + std::string(cp932::kShares) + "z", "<b>",
                            std::string(cp932::kShares), "\x83\x8a\x94\x4e"}),
    CaseName());
