// SPDX-License-Identifier: MIT
#pragma once

// kabutray's own command line, read before the application object exists, so that --help,
// --version and a usage error need no display. Qt's own options pass through to Qt.

#include <string>

struct CommandLine {
  enum Action { Run, Help, Version, UsageError };
  Action action = Run;
  std::string error;  // what was wrong, for UsageError
};

inline constexpr int kExitUsage = 2;

CommandLine ParseCommandLine(int argc, const char* const* argv);

// What --help prints: the Japanese help under a Japanese locale (LC_ALL, LC_MESSAGES or LANG,
// the first set), else the English one.
std::string HelpText();
std::string EnglishHelpText();
std::string JapaneseHelpText();
// What --version prints.
std::string VersionText();
// What a usage error prints on stderr: the error, then how to get the help.
std::string UsageErrorText(const std::string& error);
