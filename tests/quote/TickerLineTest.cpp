// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "tests/CaseName.h"

#include "quote/TickerLine.h"
#include "text/Literals.h"

namespace {

// The other slots stay empty; the expected lines need only these three.
QuoteRecord Record(std::string price, std::string change, std::string time) {
  QuoteRecord r;
  r[qfPrice] = std::move(price);
  r[qfChange] = std::move(change);
  r[qfUpdateTime] = std::move(time);
  return r;
}

std::string Up(const std::string& rest) { return std::string(cp932::kUpArrow) + rest; }
std::string Down(const std::string& rest) { return std::string(cp932::kDownArrow) + rest; }

}  // namespace

struct LineCase {
  const char* what;
  QuoteRecord record;
  std::string expected;
};

class TickerLine : public testing::TestWithParam<LineCase> {};

// "previous" stands for the line already shown and comes back only when the price is empty.
TEST_P(TickerLine, Composes) {
  EXPECT_EQ(ComposeTickerText(GetParam().record, "previous"), GetParam().expected);
}

// The change is cut before its first " (", and the arrow follows from what is left: down if that
// starts with a minus, otherwise up. So "-1 (a) (b)" gives -1 and a down arrow, while a bare "-"
// or "---" has no " (" to end it, is left empty and gets the up arrow.
INSTANTIATE_TEST_SUITE_P(
    Table, TickerLine,
    testing::Values(
        LineCase{"up", Record("1,234", "+12 (+0.98%)", "15:00"), Up("1,234(+12) 15:00")},
        LineCase{"down", Record("1,234", "-5 (-0.40%)", "15:00"), Down("1,234(-5) 15:00")},
        LineCase{"placeholders", Record("---", "---", "---"), Up("---() ---")},
        LineCase{"empty price keeps the line", Record("", "+1 (+1%)", "15:00"), "previous"},
        LineCase{"cut at the first marker", Record("1", "-1 (a) (b)", "t"), Down("1(-1) t")},
        LineCase{"marker first", Record("1", " (-1)", "t"), Up("1() t")},
        LineCase{"minus zero", Record("1", "-0 (x)", "t"), Down("1(-0) t")},
        LineCase{"double minus", Record("1", "-- (x)", "t"), Down("1(--) t")},
        LineCase{"digit first", Record("1", "5 (x)", "t"), Up("1(5) t")},
        LineCase{"bare sign", Record("1", "-", "t"), Up("1() t")},
        LineCase{"empty time keeps the blank", Record("1", "+1 (x)", ""), Up("1(+1) ")}),
    CaseName());

// With no price the previous line is returned, here an empty one, so no stray arrow or brackets
// appear.
TEST(TickerLineStart, EmptyRecordKeepsAnEmptyLine) {
  EXPECT_EQ(ComposeTickerText(QuoteRecord{}, ""), "");
}
