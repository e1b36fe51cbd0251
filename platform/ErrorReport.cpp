// SPDX-License-Identifier: MIT
#include "platform/ErrorReport.h"

#include "text/Cp932.h"

namespace {

// The bytes of the last whole character; a lead byte with nothing after it stands alone.
std::string_view LastCharacter(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    start = i;
    i += IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return text.substr(start);
}

}  // namespace

std::string ErrorReportText(std::string_view message) {
  std::string text(message);
  if (!message.empty() && LastCharacter(message) > std::string_view(".")) text += '.';
  return text;
}
