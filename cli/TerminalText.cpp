// SPDX-License-Identifier: MIT
#include "cli/TerminalText.h"

#include <langinfo.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

#include "text/IcuConverter.h"

namespace {

using icu_converter::Check;
using icu_converter::Converter;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Names that need no converter: UTF-8 itself, and ASCII, which the C locale gives.
bool CountsAsUtf8(const char* name) {
  // ucnv_compareNames ignores case and punctuation such as hyphens, so "utf8" matches "UTF-8".
  for (const char* utf8 : {"UTF-8", "ANSI_X3.4-1968", "US-ASCII", "ASCII"})
    if (ucnv_compareNames(name, utf8) == 0) return true;
  return false;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // Three bytes for each UTF-16 unit are enough: a single unit takes at most three, U+FFFD for a
  // lone surrogate takes three, and a surrogate pair takes four for its two units.
  std::string out(text.size() * 3, '\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
  // ICU sets this warning when the text fills the buffer and leaves no room for a closing zero.
  // std::string needs none from ICU, so the warning is cleared before Check.
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "to UTF-8");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::u16string FromUtf8WithFffd(std::string_view text) {
  // UTF-8 never has fewer bytes than its UTF-16 form has units: a four-byte character becomes two
  // units, shorter ones become one.
  std::u16string out(text.size(), u'\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "from UTF-8");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// `text` in the set `conv` reads; false for bytes that are no text in it, unless `replace` turns
// them into U+FFFD.
bool Decode(UConverter& conv, std::string_view text, bool replace, std::u16string& out) {
  UErrorCode err = U_ZERO_ERROR;
  // The callback is set on each call, so the result does not depend on how the converter was used
  // before. With STOP, a bad byte ends the conversion with an error instead of being replaced.
  if (replace)
    icu_converter::ReplaceBadBytesWithFffd(conv);
  else
    ucnv_setToUCallBack(&conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  Check(err, "to UTF-16 callback");
  // No byte becomes more than two UTF-16 units.
  out.assign(text.size() * 2 + 1, u'\0');
  const int32_t n = ucnv_toUChars(&conv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                  static_cast<int32_t>(text.size()), &err);
  // These three errors are about the text and are the caller's to handle. Other failures go to
  // Check. On false, out still has its working size and must not be used as text.
  if (err == U_INVALID_CHAR_FOUND || err == U_ILLEGAL_CHAR_FOUND || err == U_TRUNCATED_CHAR_FOUND)
    return false;
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "to UTF-16");
  out.resize(static_cast<std::size_t>(n));
  return true;
}

// `text` in the set of `conv`, sized by ICU's own count when a first guess falls short.
std::string Encode(UConverter& conv, std::u16string_view text) {
  std::string out(text.size() * 2 + 8, '\0');
  for (;;) {
    // Starts fresh in each round: ICU functions return at once when handed an error code that
    // already holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(&conv, out.data(), static_cast<int32_t>(out.size()),
                                      text.data(), static_cast<int32_t>(text.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the full length needed. One byte more leaves room for the closing zero,
      // so the second round fits.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
    Check(err, "from UTF-16");
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

}  // namespace

// Works on bytes, which suits UTF-8: bytes below 0x80 occur only as ASCII characters. Tab and
// newline are replaced as well, so callers must add their own separators afterwards.
std::string ReplaceControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // Zero stands in at the end of the text, so a final 0xC2 is copied unchanged and nothing past
    // the end is read.
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      out += kReplacement;
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
      out += kReplacement;
      // Skips the second byte, so C2 85 gives one U+FFFD. C2 A0 lies beyond the range and is
      // copied.
      ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

LocaleCharset LocaleCharset::FromEnvironment() {
  // The locale stays set, as in any command-line tool: nothing behind the quote source reads it
  // (curl and ICU go by explicit names). Going back to "C", or newlocale instead, leaks the path
  // of a LOCPATH locale in glibc 2.36.
  const bool found = std::setlocale(LC_CTYPE, "") != nullptr;
  // nl_langinfo reports on the locale set just above, so the order matters. When the environment
  // names a locale that cannot be set, UTF-8 is assumed.
  return LocaleCharset(found ? nl_langinfo(CODESET) : "UTF-8");
}

// Each early return leaves both names at their defaults; that covers UTF-8, ASCII and a name that
// ICU does not know.
LocaleCharset::LocaleCharset(std::string_view name) {
  // A string_view need not end with a zero, which the C functions below require.
  const std::string text(name);
  if (CountsAsUtf8(text.c_str())) return;
  UErrorCode err = U_ZERO_ERROR;
  const Converter conv(ucnv_open(text.c_str(), &err));
  if (U_FAILURE(err)) return;
  // Tests the canonical name too, since an alias may lead to one of the sets that need no
  // converter. The string belongs to the converter, so it is copied into icu_name_ while conv is
  // alive.
  const char* canonical = ucnv_getName(conv.get(), &err);
  if (U_FAILURE(err) || CountsAsUtf8(canonical)) return;
  name_ = text;
  icu_name_ = canonical;
}

std::string LocaleCharset::ToCp932(std::string_view text) const {
  // ASCII is the same bytes in every locale's set and in code page 932.
  if (std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; }))
    return std::string(text);

  // The way leads through UTF-16, and both halves are strict: text that is invalid in the locale's
  // set, or that code page 932 cannot hold, throws LocaleTextError and is not altered silently.
  std::u16string wide;
  bool valid;
  if (IsUtf8()) {
    wide.assign(text.size(), u'\0');
    int32_t n = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &n, text.data(),
                  static_cast<int32_t>(text.size()), &err);
    // Only malformed UTF-8 counts as the user's error; other failures are left to Check.
    valid = err != U_INVALID_CHAR_FOUND;
    if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
    if (valid) Check(err, "from UTF-8");
    wide.resize(static_cast<std::size_t>(n));
  } else {
    const Converter conv = icu_converter::Open(icu_name_.c_str());
    valid = Decode(*conv, text, false, wide);
  }
  if (!valid) {
    // Decodes a second time, now with replacement, only to have something printable for the
    // message.
    std::u16string shown;
    if (IsUtf8()) {
      shown = FromUtf8WithFffd(text);
    } else {
      const Converter conv = icu_converter::Open(icu_name_.c_str());
      Decode(*conv, text, true, shown);
    }
    throw LocaleTextError{"'" + Utf16ToUtf8(shown) + "' is no " + Name() +
                          " text, though the locale says its characters are " + Name()};
  }

  const Converter cp932 = icu_converter::Open("windows-31j");
  UErrorCode err = U_ZERO_ERROR;
  // Lets ICU also use its one-way mappings, so a character with no exact round trip can still be
  // converted.
  ucnv_setFallback(cp932.get(), true);
  // Without STOP, ICU would put a substitute in place of a character it cannot map, and a
  // different code would be looked up without notice.
  ucnv_setFromUCallBack(cp932.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  Check(err, "code page 932 callback");
  // A UTF-16 unit needs at most two bytes in code page 932.
  std::string out(wide.size() * 2, '\0');
  const int32_t n = ucnv_fromUChars(cp932.get(), out.data(), static_cast<int32_t>(out.size()),
                                    wide.data(), static_cast<int32_t>(wide.size()), &err);
  if (err == U_INVALID_CHAR_FOUND || err == U_ILLEGAL_CHAR_FOUND) {
    UChar lacking[4];
    // Goes in as the capacity of the array and comes back as the number of units ICU stored.
    int8_t length = std::size(lacking);
    UErrorCode info = U_ZERO_ERROR;
    ucnv_getInvalidUChars(cp932.get(), lacking, &length, &info);
    UChar32 ch = 0xFFFD;
    // Joins a surrogate pair into one code point: D83D DE00 is reported as U+1F600. If ICU cannot
    // name the character, ch stays U+FFFD.
    if (U_SUCCESS(info) && length > 0) U16_GET(lacking, 0, 0, length, ch);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    throw LocaleTextError{"'" + Utf16ToUtf8(wide) + "' has " + code +
                          ", a character that code page 932 lacks"};
  }
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "to code page 932");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The lenient counterpart of ToCp932: bytes that are invalid in the locale's set become U+FFFD.
std::string LocaleCharset::ToUtf8(std::string_view text) const {
  if (std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; }))
    return std::string(text);
  // The trip to UTF-16 and back is what replaces malformed sequences; returning the text directly
  // would let them through.
  if (IsUtf8()) return Utf16ToUtf8(FromUtf8WithFffd(text));
  const Converter conv = icu_converter::Open(icu_name_.c_str());
  std::u16string wide;
  Decode(*conv, text, true, wide);
  return Utf16ToUtf8(wide);
}

std::string LocaleCharset::FromUtf8(std::string_view utf8) const {
  // Passed on unchanged, with no check that it is well formed.
  if (IsUtf8()) return std::string(utf8);
  const Converter conv = icu_converter::Open(icu_name_.c_str());
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFallback(conv.get(), true);
  // A character that the locale's set lacks is written as "?", so output goes on where ToCp932
  // would throw.
  ucnv_setSubstChars(conv.get(), "?", 1, &err);
  Check(err, "substitution character");
  return Encode(*conv, FromUtf8WithFffd(utf8));
}
