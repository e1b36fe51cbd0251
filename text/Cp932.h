// SPDX-License-Identifier: MIT
#pragma once

// Conversions at the program's edges. Inside, every text is code page 932 bytes.

#include <string>
#include <string_view>

// Bytes that are no valid code page 932 come out as replacement characters.
std::u16string Cp932ToUtf16(std::string_view text);
std::string Cp932ToUtf8(std::string_view text);

// As Windows converts: best-fit fallbacks (〜 to ～, − to －), "?" for a character with no form
// in code page 932. Nothing is dropped.
std::string Utf16ToCp932(std::u16string_view text);
std::string Utf8ToCp932(std::string_view text);

// What Utf16ToCp932 makes of the text `source` reads from `bytes`, without the whole text in
// UTF-16 between: the two converters meet in a small buffer. `source` is reset first.
typedef struct UConverter UConverter;
std::string ToCp932(UConverter& source, std::string_view bytes);
