// SPDX-License-Identifier: MIT
#include "cli/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/CaseName.h"

namespace {

// Checks the text that passes between the terminal and the program. ReplaceControls must turn
// control characters into visible replacements, and LocaleCharset must convert typed text to code
// page 932 or UTF-8 and output from UTF-8 to the locale's set. Four tables each drive one
// parameterised test, and two plain tests cover message text and charset names. This constant is
// U+FFFD in UTF-8, expected wherever a control or a malformed byte is replaced.
const std::string kFffd = "\xEF\xBF\xBD";

struct ControlsRow {
  const char* what;
  std::string utf8;
  std::string shown;
};

class Controls : public testing::TestWithParam<ControlsRow> {};

TEST_P(Controls, BecomeReplacementCharacters) {
  EXPECT_EQ(ReplaceControls(GetParam().utf8), GetParam().shown);
}

// One replacement stands for one character, not one byte: C2 80 is a single control and gives a
// single U+FFFD. Only the control itself goes, so the printable rest of an escape sequence stays
// readable. Bytes 80 to 9F count only as part of a C1 character; "む" is E3 82 80 and must survive.
// The zero-byte row passes its length, since a plain literal would end at the zero, and its octal
// escape stops after three digits, leaving "2" as text.
INSTANTIATE_TEST_SUITE_P(
    Text, Controls,
    testing::Values(
        ControlsRow{"plain", "↑13,500.25(+116.48) 15:00", "↑13,500.25(+116.48) 15:00"},
        ControlsRow{"window_title", "a\x1b]0;pwned\x07z", "a" + kFffd + "]0;pwned" + kFffd + "z"},
        ControlsRow{"clipboard", "\x1b]52;c;cHduZWQ=\x1b\\",
                    kFffd + "]52;c;cHduZWQ=" + kFffd + "\\"},
        ControlsRow{"clear_screen", "\x1b[2J", kFffd + "[2J"},
        ControlsRow{"line_breaks_and_tab", "1\r\n2\t3", "1" + kFffd + kFffd + "2" + kFffd + "3"},
        ControlsRow{"zero_byte", std::string("1\0002", 3), "1" + kFffd + "2"},
        ControlsRow{"del", "\x7f", kFffd},
        ControlsRow{"c1_first_and_last", "\xc2\x80\xc2\x9b\xc2\x9f", kFffd + kFffd + kFffd},
        // Not controls: the first letters after C1, and other characters whose UTF-8 has C2.
        ControlsRow{"latin1_and_japanese", "\xc2\xa0\xc2\xa9\xc3\xa9日本～", "\xc2\xa0©é日本～"},
        ControlsRow{"bytes_80_to_9f_as_trail_bytes", "\xe3\x82\x80\xe2\x80\x9f", "む‟"}),
    CaseName());

// `typed` holds bytes in the set that `charset` names, so the same digits appear differently in
// the UTF-8 and EUC-JP rows.
struct ToCp932Row {
  const char* what;
  const char* charset;
  std::string typed;
  std::string cp932;
};

class ToCp932 : public testing::TestWithParam<ToCp932Row> {};

TEST_P(ToCp932, TypedTextBecomesCodePage932) {
  EXPECT_EQ(LocaleCharset(GetParam().charset).ToCp932(GetParam().typed), GetParam().cp932);
}

// ANSI_X3.4-1968, the C locale's name for ASCII, and a name that no converter knows are both read
// as UTF-8. Some characters map to a near match instead of failing: the yen sign A5 of ISO-8859-1
// becomes 5C.
INSTANTIATE_TEST_SUITE_P(
    Locales, ToCp932,
    testing::Values(
        ToCp932Row{"ascii_code", "UTF-8", "998407", "998407"},
        ToCp932Row{"ascii_controls_untouched", "EUC-JP", "1\x1b", "1\x1b"},
        ToCp932Row{"fullwidth_digits_utf8", "UTF-8", "１２３", "\x82\x50\x82\x51\x82\x52"},
        ToCp932Row{"fullwidth_digits_eucjp", "EUC-JP", "\xa3\xb1\xa3\xb2\xa3\xb3",
                   "\x82\x50\x82\x51\x82\x52"},
        ToCp932Row{"kanji_shift_jis", "SHIFT_JIS", "\x93\xfa\x96\x7b", "\x93\xfa\x96\x7b"},
        ToCp932Row{"best_fit_as_the_tray", "UTF-8", "〜−", "\x81\x60\x81\x7c"},
        ToCp932Row{"c_locale_reads_utf8", "ANSI_X3.4-1968", "日本", "\x93\xfa\x96\x7b"},
        ToCp932Row{"unknown_set_reads_utf8", "NO-SUCH-SET", "日本", "\x93\xfa\x96\x7b"},
        ToCp932Row{"latin1_yen", "ISO-8859-1", "1\xa5", "1\x5c"}),
    CaseName());

struct RefusedRow {
  const char* what;
  const char* charset;
  std::string typed;
  std::string said;  // part of the message
};

class Refused : public testing::TestWithParam<RefusedRow> {};

TEST_P(Refused, WithAMessageThatNamesWhy) {
  try {
    const std::string cp932 = LocaleCharset(GetParam().charset).ToCp932(GetParam().typed);
    // Reached only when nothing was thrown; PrintToString keeps bytes that are not printable
    // legible in the report.
    ADD_FAILURE() << "converted to " << testing::PrintToString(cp932);
  } catch (const LocaleTextError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().said), std::string::npos) << error.what();
  }
}

// Two kinds of refusal differ in wording: a character missing from code page 932 is named by its
// code point, malformed input by the charset it fails. In the last row A3 opens a two-byte
// character that never ends. The quoted text is in UTF-8 whatever was typed, so E9 shows as "é".
INSTANTIATE_TEST_SUITE_P(
    Locales, Refused,
    testing::Values(RefusedRow{"emoji", "UTF-8", "1😀",
                               "'1😀' has U+1F600, a character that code page 932 lacks"},
                    RefusedRow{"euro_sign", "UTF-8", "€", "U+20AC"},
                    RefusedRow{"latin_letter", "ISO-8859-1", "caf\xe9", "'café' has U+00E9"},
                    RefusedRow{"malformed_utf8", "UTF-8", "12\xff",
                               "'12" + kFffd + "' is no UTF-8 text"},
                    RefusedRow{"cut_eucjp", "EUC-JP", "1\xa3", "is no EUC-JP text"}),
    CaseName());

struct FromUtf8Row {
  const char* what;
  const char* charset;
  std::string utf8;
  std::string shown;
};

class FromUtf8 : public testing::TestWithParam<FromUtf8Row> {};

TEST_P(FromUtf8, OutputInTheLocalesSet) {
  EXPECT_EQ(LocaleCharset(GetParam().charset).FromUtf8(GetParam().utf8), GetParam().shown);
}

// Unlike typed text, output is never refused in these rows: a character the set lacks becomes "?".
// The EUC-JP arrow is a literal of its own because a hex escape takes every hex digit after it and
// would swallow the "13".
INSTANTIATE_TEST_SUITE_P(
    Locales, FromUtf8,
    testing::Values(FromUtf8Row{"utf8_as_it_is", "UTF-8", "↑13,500.25 日経 " + kFffd,
                                "↑13,500.25 日経 " + kFffd},
                    FromUtf8Row{"c_locale_writes_utf8", "ANSI_X3.4-1968", "↑日経", "↑日経"},
                    FromUtf8Row{"eucjp", "EUC-JP", "↑13,500.25 日経",
                                "\xa2\xac"
                                "13,500.25 \xc6\xfc\xb7\xd0"},
                    FromUtf8Row{"eucjp_lacks_the_replacement", "EUC-JP", "a" + kFffd + "b", "a?b"},
                    FromUtf8Row{"latin1_lacks_arrows", "ISO-8859-1", "↓1(-1) é", "?1(-1) \xe9"}),
    CaseName());

// Malformed bytes become U+FFFD here, where ToCp932 throws, so that a message can still quote
// them. Controls pass through unchanged.
TEST(LocaleCharset, CommandLineTextToUtf8ForMessages) {
  EXPECT_EQ(LocaleCharset("UTF-8").ToUtf8("--x\xff日"), "--x" + kFffd + "日");
  EXPECT_EQ(LocaleCharset("EUC-JP").ToUtf8("\xc6\xfc\xa3"), "日" + kFffd);
  EXPECT_EQ(LocaleCharset("EUC-JP").ToUtf8("a\x1b"), "a\x1b");
}

TEST(LocaleCharset, NamesForUtf8AndOthers) {
  EXPECT_TRUE(LocaleCharset("utf8").IsUtf8());
  EXPECT_TRUE(LocaleCharset("ANSI_X3.4-1968").IsUtf8());
  // A set that is read as UTF-8 also reports that name, while "eucJP" below keeps the spelling it
  // was given.
  EXPECT_EQ(LocaleCharset("ANSI_X3.4-1968").Name(), "UTF-8");
  EXPECT_EQ(LocaleCharset("eucJP").Name(), "eucJP");
  EXPECT_FALSE(LocaleCharset("EUC-JP").IsUtf8());
}

}  // namespace
