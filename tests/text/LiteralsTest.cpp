// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <span>

#include "text/Cp932.h"
#include "text/Literals.h"
#include "text/ServiceLiterals.h"

// Converts each table entry both ways between UTF-8 and code page 932, then pins the exact bytes
// of four markers.
TEST(Literals, EveryJapaneseTextIsItsCp932Form) {
  // The tray's and kabuquote's, then the quote service's.
  const std::span<const cp932::Literal> tables[] = {cp932::kAll, cp932::service::kAll};
  for (std::span<const cp932::Literal> table : tables) {
    for (const cp932::Literal& literal : table) {
      EXPECT_EQ(Utf8ToCp932(literal.utf8), literal.bytes) << literal.name;
      // Encoding alone can't tell 〜 from ～, since both become 81 60; decoding gives back just one.
      EXPECT_EQ(Cp932ToUtf8(literal.bytes), literal.utf8) << literal.name;
    }
  }
}

TEST(Literals, MarkersUseFullWidthPunctuation) {
  EXPECT_EQ(cp932::kMarketStart, "\x81y</b>");  // 【 is 81 79
  // Split because F is a hex digit and would extend the \x81 escape.
  EXPECT_EQ(cp932::kMarketEnd,
            "\x81"
            "F<b");  // ： is 81 46
  EXPECT_EQ(cp932::kUpArrow, "\x81\xaa");
  EXPECT_EQ(cp932::kDownArrow, "\x81\xab");
}
