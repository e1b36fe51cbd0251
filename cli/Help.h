// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// The help in Japanese, UTF-8, beside the English kUsage.
extern const char kUsageJa[];

// Whether the help should be Japanese: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty names the language, as setlocale would pick the messages locale. Null for unset.
bool WantsJapaneseHelp(const char* lc_all, const char* lc_messages, const char* lang);

// kUsage or kUsageJa for this process's environment.
std::string_view HelpText();
