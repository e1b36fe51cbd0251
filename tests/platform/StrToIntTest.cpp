// SPDX-License-Identifier: MIT
#include "platform/StrToInt.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/Exception.h"
#include "tests/CaseName.h"
#include "text/Literals.h"

namespace {

// Pins down which texts StrToInt turns into an int and what happens to the others. Each table row
// becomes one test of both functions: an accepted row must give its value from StrToInt and
// TryStrToInt alike, a rejected one must leave TryStrToInt without a result and make StrToInt
// throw EConvertError. The rows share no state, so a new case is just another row.
struct Accepted {
  const char* what;
  std::string text;
  int value;
};

class StrToIntAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(StrToIntAccepts, Value) {
  EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
  EXPECT_EQ(TryStrToInt(GetParam().text), GetParam().value);
}

// The sign belongs to the number before the range is checked: "-$80000000" is INT_MIN here, while
// "$80000000" without the minus is among the rejected. Padding zeros do not count as length, so
// sixteen hex digits can still give INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntAccepts,
    testing::Values(
        Accepted{"plain", "998407", 998407}, Accepted{"zero", "0", 0},
        Accepted{"minus_zero", "-0", 0}, Accepted{"leading_zeros", "0001", 1},
        Accepted{"plus", "+998407", 998407}, Accepted{"minus", "-5", -5},
        Accepted{"leading_spaces", "   998407", 998407}, Accepted{"spaces_then_sign", "  -12", -12},
        Accepted{"int_max", "2147483647", INT_MAX}, Accepted{"int_min", "-2147483648", INT_MIN},
        Accepted{"int_max_zero_padded", "0002147483647", INT_MAX},
        Accepted{"dollar_hex", "$1F", 31}, Accepted{"x_hex", "x1f", 31},
        Accepted{"X_hex", "XfF", 255}, Accepted{"0x_hex", "0x10", 16},
        Accepted{"0X_hex", "0XABCDEF", 0xABCDEF}, Accepted{"hex_max", "$7FFFFFFF", INT_MAX},
        Accepted{"hex_min", "-$80000000", INT_MIN},
        Accepted{"hex_padded", "$000000007fffffff", INT_MAX},
        Accepted{"signed_hex", "  +0x0f", 15}),
    CaseName{});

struct Rejected {
  const char* what;
  std::string text;
};

class StrToIntRejects : public testing::TestWithParam<Rejected> {};

TEST_P(StrToIntRejects, WithTheTextInTheMessage) {
  const std::string& text = GetParam().text;
  std::string expected(cp932::kNotANumber);
  // The text goes in once, at the place found, so the row whose text is itself "%s" stays as it
  // is.
  expected.replace(expected.find("%s"), 2, text);
  EXPECT_FALSE(TryStrToInt(text));
  try {
    StrToInt(text);
    // Reached only if StrToInt returned instead of throwing.
    FAIL() << "accepted '" << text << "'";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), expected);
  }
}

// The row with a zero byte needs the explicit length 3: built from the bare literal, the string
// would end at "12", a valid number.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntRejects,
    testing::Values(
        Rejected{"empty", ""}, Rejected{"blanks", "   "}, Rejected{"plus_alone", "+"},
        Rejected{"minus_alone", "-"}, Rejected{"letters", "abc"},
        Rejected{"trailing_blank", "998407 "}, Rejected{"inner_blank", "99 8407"},
        Rejected{"tab_before", "\t1"}, Rejected{"blank_after_sign", "- 1"},
        Rejected{"two_signs", "+-1"}, Rejected{"decimal_point", "1.0"}, Rejected{"exponent", "1e3"},
        Rejected{"int_max_plus_1", "2147483648"}, Rejected{"int_min_minus_1", "-2147483649"},
        Rejected{"far_too_long", "99999999999999999999"},
        Rejected{"hex_int_max_plus_1", "$80000000"}, Rejected{"hex_all_ones", "$FFFFFFFF"},
        Rejected{"hex_int_min_minus_1", "-$80000001"}, Rejected{"dollar_alone", "$"},
        Rejected{"0x_alone", "0x"}, Rejected{"x_alone", "-x"},
        Rejected{"hex_digit_in_decimal", "12ab"}, Rejected{"bad_hex_digit", "$1G"},
        Rejected{"two_prefixes", "$0x1"}, Rejected{"zero_byte_after", std::string("12\0", 3)},
        Rejected{"full_width_digits", "\x82\x4f\x82\x50"}, Rejected{"percent_s", "%s"}),
    CaseName{});

// EXPECT_THROW takes derived types too, so this checks that the error can be caught as Exception.
TEST(StrToInt, ConversionErrorIsAPlatformException) { EXPECT_THROW(StrToInt("abc"), Exception); }

}  // namespace
