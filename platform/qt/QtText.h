// SPDX-License-Identifier: MIT
#pragma once

// Texts cross into Qt here and nowhere else: code page 932 inside, UTF-16 in Qt.

#include <QString>
#include <string>
#include <string_view>

#include "text/Cp932.h"

inline QString FromCp932(std::string_view text) {
  return QString::fromStdU16String(Cp932ToUtf16(text));
}

inline std::string ToCp932(const QString& text) { return Utf16ToCp932(text.toStdU16String()); }

// Some tray hosts read an icon's tooltip title or window name as markup although it is plain
// text (waybar as Pango markup, LXQt's panel by Qt's rich-text guess), so page text could format
// it. The full-width forms of the three characters that start markup look alike and mean
// nothing to any of them.
inline QString WithoutMarkupCharacters(QString text) {
  text.replace(QLatin1Char('<'), QChar(0xFF1C));
  text.replace(QLatin1Char('>'), QChar(0xFF1E));
  text.replace(QLatin1Char('&'), QChar(0xFF06));
  return text;
}

// Page text is data: a line break, tab or escape in it must neither add lines to a tooltip or a
// label nor reach a terminal-like host. Every control character, C0 (tab, carriage return and
// line feed too), DEL and C1, becomes U+FFFD, as kabuquote does.
inline QString WithoutControlCharacters(QString text) {
  for (QChar& c : text)
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) c = QChar(0xFFFD);
  return text;
}

// A tip of the icon as every path shows it.
inline QString TipText(std::string_view cp932) {
  return WithoutControlCharacters(FromCp932(cp932));
}
