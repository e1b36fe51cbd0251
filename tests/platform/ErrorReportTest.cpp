// SPDX-License-Identifier: MIT
#include "platform/ErrorReport.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/CaseName.h"

namespace {

struct Row {
  const char* what;
  std::string message;
  std::string report;
};

class ErrorReportTextTest : public testing::TestWithParam<Row> {};

TEST_P(ErrorReportTextTest, FullStopRule) {
  EXPECT_EQ(ErrorReportText(GetParam().message), GetParam().report);
}

// "'abc' は数値ではありません": ends in ん (82 F1).
const std::string kNotANumberAbc =
    "'abc' \x82\xcd\x90\x94\x92l\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82"
    "\xdc\x82\xb9\x82\xf1";

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorReportTextTest,
    testing::Values(
        Row{"conversion_error", kNotANumberAbc, kNotANumberAbc + "."},
        Row{"ascii_letter", "Could not resolve host: quote.invalid",
            "Could not resolve host: quote.invalid."},
        Row{"digit", "after 5000 ms", "after 5000 ms."}, Row{"already_a_stop", "Done.", "Done."},
        Row{"space", "trailing ", "trailing "}, Row{"exclamation", "stop!", "stop!"},
        Row{"hyphen", "a-", "a-"}, Row{"slash_sorts_after", "a/", "a/."}, Row{"empty", "", ""},
        // 。 is 81 42: a double-byte character sorts after "." by its lead byte.
        Row{"ideographic_full_stop", "\x81\x42", "\x81\x42."},
        // ソ is 83 5C: its trail byte is a backslash, but the whole character decides.
        Row{"trail_byte_backslash", "\x83\x5c", "\x83\x5c."},
        // A trail byte in the range of "." does not exist; a half-width katakana is single.
        Row{"half_width_katakana", "\xb1", "\xb1."}, Row{"dangling_lead_byte", "a\x82", "a\x82."}),
    CaseName{});

}  // namespace
