// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The help in English and in Japanese (UTF-8), naming this build's origin and fetch bounds.
std::string EnglishHelp();
std::string JapaneseHelp();

// Whether the help should be Japanese: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty names the language, as setlocale would pick the messages locale. Null for unset.
bool WantsJapaneseHelp(const char* lc_all, const char* lc_messages, const char* lang);

// EnglishHelp() or JapaneseHelp() for this process's environment.
std::string HelpText();
