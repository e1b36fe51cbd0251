// SPDX-License-Identifier: MIT
#pragma once

// Texts cross into Qt here and nowhere else: code page 932 inside, UTF-16 in Qt.

#include <QString>
#include <string>
#include <string_view>

#include "quote/Cp932.h"

inline QString FromCp932(std::string_view text) {
  return QString::fromStdU16String(Cp932ToUtf16(text));
}

inline std::string ToCp932(const QString& text) { return Utf16ToCp932(text.toStdU16String()); }
