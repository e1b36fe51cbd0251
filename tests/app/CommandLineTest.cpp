// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/CaseName.h"

namespace {

// Checks how kabutray's command line is parsed and what its texts say. Each Row is one command
// line with the action it must give; the parameterised test puts the program name in front, parses
// the line and compares. A usage error is matched by a part of its message, so that the rest of
// the wording may change, and the other actions must leave the message empty. The last test looks
// for key phrases in the help, version and error texts.
struct Row {
  // CaseName turns this into the test's name, with '_' for anything but letters and digits. Two
  // rows must not end up with the same name, as GoogleTest requires unique ones.
  const char* what;
  std::vector<const char*> args;  // after the program name
  CommandLine::Action action;
  std::string error;  // part of the message, for UsageError
};

class ParseCommandLineTest : public testing::TestWithParam<Row> {};

TEST_P(ParseCommandLineTest, Action) {
  std::vector<const char*> argv{"kabutray"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(line.action, GetParam().action);
  if (GetParam().action == CommandLine::UsageError)
    EXPECT_NE(line.error.find(GetParam().error), std::string::npos) << line.error;
  else
    EXPECT_EQ(line.error, "");
}

using A = CommandLine::Action;

// The Qt rows hold the parser to knowing which options take a value: in "-platform xcb 7203" xcb
// is consumed and only 7203 is unexpected, and "-x" after -qwindowtitle is a value, not an unknown
// option. Help wins over version in either place, but an unknown option after --help is still an
// error.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseCommandLineTest,
    testing::Values(
        Row{"nothing", {}, A::Run, ""}, Row{"help", {"--help"}, A::Help, ""},
        Row{"h", {"-h"}, A::Help, ""}, Row{"version", {"--version"}, A::Version, ""},
        Row{"help_wins_over_version", {"--version", "--help"}, A::Help, ""},
        Row{"help_after_qt_options", {"-platform", "offscreen", "--help"}, A::Help, ""},
        Row{"qt_platform", {"-platform", "wayland"}, A::Run, ""},
        Row{"qt_platform_two_dashes", {"--platform", "xcb"}, A::Run, ""},
        Row{"qt_display", {"-display", ":1"}, A::Run, ""},
        Row{"qt_style_joined", {"-style=Fusion"}, A::Run, ""},
        Row{"qt_style", {"-style", "Fusion"}, A::Run, ""},
        Row{"qt_geometry", {"-qwindowgeometry", "300x100+0+0"}, A::Run, ""},
        Row{"qt_session", {"-session", "1234_5678"}, A::Run, ""},
        Row{"qt_flag", {"-reverse"}, A::Run, ""},
        Row{"qt_value_like_an_option", {"-qwindowtitle", "-x"}, A::Run, ""},
        Row{"unknown_long", {"--code"}, A::UsageError, "unknown option '--code'"},
        Row{"unknown_short", {"-v"}, A::UsageError, "unknown option '-v'"},
        Row{"unknown_after_help", {"--help", "--bogus"}, A::UsageError, "'--bogus'"},
        Row{"joined_without_value", {"-style="}, A::UsageError, "unknown option '-style='"},
        Row{"code", {"7203"}, A::UsageError, "unexpected argument '7203'"},
        Row{"code_after_qt_option", {"-platform", "xcb", "7203"}, A::UsageError, "'7203'"},
        Row{"lone_dash", {"-"}, A::UsageError, "unexpected argument '-'"},
        Row{"qt_option_without_value",
            {"-platform"},
            A::UsageError,
            "option '-platform' needs a value"}),
    CaseName{});

TEST(CommandLineTexts, SayWhatTheProgramDoes) {
  const std::string help = EnglishHelpText();
  for (const char* said : {"Usage: kabutray", "998407", "銘柄指定", "KABUTRAY_QUOTE_ORIGIN",
                           "two instances give two icons", "-platform", "2 for a usage error"})
    EXPECT_NE(help.find(said), std::string::npos) << said;
  const std::string japanese = JapaneseHelpText();
  for (const char* said : {"使い方: kabutray", "998407", "銘柄指定", "KABUTRAY_QUOTE_ORIGIN",
                           "アイコンが二つ", "-platform", "2 使い方の誤り"})
    EXPECT_NE(japanese.find(said), std::string::npos) << said;
  // A match at position 0 with rfind is a test for a prefix, here and for the usage error, whose
  // message must end its first line.
  EXPECT_EQ(VersionText().rfind("kabutray ", 0), 0u);
  EXPECT_EQ(VersionText().back(), '\n');
  EXPECT_EQ(UsageErrorText("unknown option '-v'").rfind("kabutray: unknown option '-v'\n", 0), 0u);
}

}  // namespace
