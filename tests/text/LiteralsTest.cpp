// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "text/Cp932.h"
#include "text/Literals.h"

TEST(Literals, EveryJapaneseTextIsItsCp932Form) {
  for (const cp932::Literal& literal : cp932::kAll) {
    EXPECT_EQ(Utf8ToCp932(literal.utf8), literal.bytes) << literal.name;
    EXPECT_EQ(Cp932ToUtf8(literal.bytes), literal.utf8) << literal.name;
  }
}

TEST(Literals, MarkersUseFullWidthPunctuation) {
  EXPECT_EQ(cp932::kMarketStart, "\x81y</b>");  // 【 is 81 79
  EXPECT_EQ(cp932::kMarketEnd,
            "\x81"
            "F<b");  // ： is 81 46
  EXPECT_EQ(cp932::kUpArrow, "\x81\xaa");
  EXPECT_EQ(cp932::kDownArrow, "\x81\xab");
}
