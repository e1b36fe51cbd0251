// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

// The strict text-to-integer conversion: leading spaces, an optional "+" or "-", then decimal
// digits or a hexadecimal number after "$", "x", "X", "0x" or "0X", and nothing after. The value
// must fit a signed 32-bit integer. Anything else raises EConvertError with the message
// "'<text>' は数値ではありません" (code page 932).
int StrToInt(std::string_view text);

// The same conversion without the error: nullopt where StrToInt raises.
std::optional<int> TryStrToInt(std::string_view text);
