// SPDX-License-Identifier: MIT
#include "ticker/TrayTip.h"

#include "text/Cp932.h"

namespace {

// Walks the text by characters from its start, because a byte's role depends on those before it,
// and stops before passing this limit.
constexpr std::size_t kTipBytes = 63;

}  // namespace

std::string TrayTip(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + width > kTipBytes) break;
    end += width;
  }
  return std::string(text.substr(0, end));
}
