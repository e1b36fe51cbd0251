// SPDX-License-Identifier: MIT
#include "text/Cp932.h"

#include "text/IcuConverter.h"

#include <langinfo.h>
#include <unicode/ustring.h>

#include <algorithm>

#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

using icu_converter::Check;
using icu_converter::Converter;

Converter OpenCp932() { return icu_converter::Open("windows-31j"); }

// Best fit, and "?" for what has no form in code page 932.
Converter OpenCp932Encoder() {
  Converter conv = OpenCp932();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFallback(conv.get(), true);
  ucnv_setSubstChars(conv.get(), "?", 1, &err);
  Check(err, "substitution character");
  return conv;
}

Converter OpenCp932Decoder() {
  Converter conv = OpenCp932();
  icu_converter::ReplaceBadBytesWithFffd(*conv);
  return conv;
}

// Each thread opens its two converters once: opening one by name looks it up among ICU's
// aliases every time. They are reset before every use, so no state passes between texts.
UConverter& Encoder() {
  thread_local const Converter conv = OpenCp932Encoder();
  ucnv_resetFromUnicode(conv.get());
  return *conv;
}

UConverter& Decoder() {
  thread_local const Converter conv = OpenCp932Decoder();
  ucnv_resetToUnicode(conv.get());
  return *conv;
}

}  // namespace

std::u16string Cp932ToUtf16(std::string_view text) {
  if (text.empty()) return {};
  UConverter& conv = Decoder();
  UErrorCode err = U_ZERO_ERROR;
  // A code page 932 text never needs more UTF-16 units than it has bytes.
  std::u16string out(text.size(), u'\0');
  const int32_t n = ucnv_toUChars(&conv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                  static_cast<int32_t>(text.size()), &err);
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "to UTF-16");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Cp932ToUtf8(std::string_view text) {
  const std::u16string wide = Cp932ToUtf16(text);
  if (wide.empty()) return {};
  std::string out(wide.size() * 3, '\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n, wide.data(),
              static_cast<int32_t>(wide.size()), &err);
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "to UTF-8");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Utf16ToCp932(std::u16string_view text) {
  if (text.empty()) return {};
  UConverter& conv = Encoder();
  UErrorCode err = U_ZERO_ERROR;
  // At most two bytes per UTF-16 unit; a surrogate pair becomes one "?".
  std::string out(text.size() * 2, '\0');
  const int32_t n = ucnv_fromUChars(&conv, out.data(), static_cast<int32_t>(out.size()),
                                    text.data(), static_cast<int32_t>(text.size()), &err);
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "to code page 932");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Utf8ToCp932(std::string_view text) {
  if (text.empty()) return {};
  std::u16string wide(text.size(), u'\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  // Malformed UTF-8 becomes U+FFFD, which in turn becomes "?".
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "from UTF-8");
  wide.resize(static_cast<std::size_t>(n));
  return Utf16ToCp932(wide);
}

std::string ToCp932(UConverter& source, std::string_view bytes) {
  ucnv_reset(&source);
  if (bytes.empty()) return {};
  UConverter& target = Encoder();
  // No character set this reads takes more code page 932 bytes than it had: the buffer grows
  // only for the odd Latin letter that becomes a full-width one.
  std::string out(bytes.size() + 16, '\0');
  UChar pivot[1024];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  const char* from = bytes.data();
  char* to = out.data();
  UBool reset = true;
  UErrorCode err = U_ZERO_ERROR;
  for (;;) {
    ucnv_convertEx(&target, &source, &to, out.data() + out.size(), &from,
                   bytes.data() + bytes.size(), pivot, &pivot_source, &pivot_target,
                   pivot + std::size(pivot), reset, true, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
    err = U_ZERO_ERROR;
    reset = false;
    const std::size_t written = static_cast<std::size_t>(to - out.data());
    out.resize(out.size() * 2);
    to = out.data() + written;
  }
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
  Check(err, "to code page 932");
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

std::string LocaleToCp932(std::string_view text) {
  // ASCII is the same bytes in every locale's set and in code page 932.
  if (std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; }))
    return std::string(text);
  UErrorCode err = U_ZERO_ERROR;
  const Converter conv(ucnv_open(nl_langinfo(CODESET), &err));
  if (U_FAILURE(err)) return Utf8ToCp932(text);
  icu_converter::ReplaceBadBytesWithFffd(*conv);
  return ToCp932(*conv, text);
}
