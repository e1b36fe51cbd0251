// SPDX-License-Identifier: MIT
#pragma once

// Which language a program's own words (its help) take: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty names it, as setlocale picks the messages locale. The texts
// are compiled in, so this works where the Japanese locale has not been generated.

#include <cstdlib>
#include <string_view>

// "ja", "ja_JP", "ja_JP.UTF-8", "ja_JP.eucJP", "ja@..." but not "jam" or "C".
constexpr bool IsJapaneseLocaleName(std::string_view locale) {
  if (!locale.starts_with("ja")) return false;
  return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@';
}

// Null for unset.
constexpr bool WantsJapanese(const char* lc_all, const char* lc_messages, const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang})
    if (value && *value) return IsJapaneseLocaleName(value);
  return false;
}

inline bool EnvironmentWantsJapanese() {
  return WantsJapanese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}
