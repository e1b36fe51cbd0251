// SPDX-License-Identifier: MIT
#include "ticker/TrayTip.h"

namespace {

constexpr std::size_t kTipBytes = 63;

bool IsLeadByte(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace

std::string TrayTip(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = IsLeadByte(text[end]) ? 2 : 1;
    if (end + width > kTipBytes) break;
    end += width;
  }
  return std::string(text.substr(0, end));
}
