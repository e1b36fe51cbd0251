// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// What the icon's tip field takes of a text: at most 63 bytes, up to the first zero byte, ending
// with the last whole character that fits (a code page 932 lead byte and the byte after it are
// one character, never split).
std::string TrayTip(std::string_view text);
