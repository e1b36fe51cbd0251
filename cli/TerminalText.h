// SPDX-License-Identifier: MIT
#pragma once

// Text at kabuquote's edges. The command line and the terminal speak the locale's character set;
// inside, every text is code page 932; and what a page says reaches a terminal as plain text.

#include <stdexcept>
#include <string>
#include <string_view>

// Every control character of a UTF-8 text, C0 (tab, carriage return and line feed too), DEL and
// C1, becomes U+FFFD: a page can neither break the one line of a cycle nor send an escape
// sequence. The text must be valid UTF-8, as every conversion here makes it.
std::string ReplaceControls(std::string_view utf8);

// A command-line text that cannot become code page 932; the message is UTF-8.
class LocaleTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LocaleCharset {
 public:
  // The character set of LC_CTYPE as the environment sets it (LC_ALL, LC_CTYPE, LANG). The C and
  // POSIX locales (ASCII) and any set ICU does not know count as UTF-8: it holds ASCII, and it is
  // what kabuquote wrote before it asked the locale.
  static LocaleCharset FromEnvironment();

  // A set by its name as nl_langinfo(CODESET) gives it: "UTF-8", "EUC-JP", "ANSI_X3.4-1968".
  explicit LocaleCharset(std::string_view name);

  bool IsUtf8() const { return icu_name_.empty(); }
  // The name as given, "UTF-8" for every set counted as UTF-8.
  const std::string& Name() const { return name_; }

  // A text in this set as code page 932, with the best-fit mappings the tray's code dialog uses
  // (〜 to ～). Raises LocaleTextError for bytes that are no text in this set and for a character
  // that has no form in code page 932, instead of passing on something the user did not type.
  std::string ToCp932(std::string_view text) const;

  // A text in this set as UTF-8; U+FFFD for bytes that are no text in it.
  std::string ToUtf8(std::string_view text) const;

  // A UTF-8 text in this set; "?" for a character the set lacks.
  std::string FromUtf8(std::string_view utf8) const;

 private:
  std::string name_ = "UTF-8";
  std::string icu_name_;  // empty for UTF-8
};
