// SPDX-License-Identifier: MIT
#pragma once

// Conversions at the program's edges. Inside, every text is code page 932 bytes.

#include <string>
#include <string_view>

// Whether `byte` starts a double-byte character of code page 932; the byte after it is its second
// byte, whatever its value. Every other byte is a character of its own.
constexpr bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Bytes that are no valid code page 932 come out as replacement characters.
std::u16string Cp932ToUtf16(std::string_view text);
std::string Cp932ToUtf8(std::string_view text);

// As Windows converts: best-fit fallbacks (〜 to ～, − to －), "?" for a character with no form
// in code page 932. Nothing is dropped.
std::string Utf16ToCp932(std::u16string_view text);
std::string Utf8ToCp932(std::string_view text);

// A text of the C library (strerror, the resolver, libcurl's words that carry them), which
// writes in the character set of the locale in force (nl_langinfo(CODESET): UTF-8 under
// ja_JP.UTF-8), as code page 932. A set ICU does not know counts as UTF-8; bytes that are no text
// in the set become "?".
std::string LocaleToCp932(std::string_view text);

// What Utf16ToCp932 makes of the text `source` reads from `bytes`, without the whole text in
// UTF-16 between: the two converters meet in a small buffer. `source` is reset first.
typedef struct UConverter UConverter;
std::string ToCp932(UConverter& source, std::string_view bytes);
