// SPDX-License-Identifier: MIT
#include "ticker/CodeEntry.h"

#include <string>

#include "platform/StrToInt.h"
#include "text/Cp932.h"
#include "text/Literals.h"

namespace {

// The ASCII form of a full-width character of code page 932, or 0.
char NarrowForm(unsigned char lead, unsigned char trail) {
  // Full-width digits have consecutive trail bytes, so the offset from 0x4F is the digit's value:
  // trail 0x52 gives '0' + 3, which is '3'.
  if (lead == 0x82 && trail >= 0x4F && trail <= 0x58) return static_cast<char>('0' + trail - 0x4F);
  if (lead != 0x81) return 0;
  switch (trail) {
    case 0x40:  // ideographic space
      return ' ';
    case 0x7B:  // ＋
      return '+';
    case 0x7C:  // －, and the minus sign, which converts to it
      return '-';
    default:
      return 0;
  }
}

std::string Narrowed(std::string_view typed) {
  std::string code;
  code.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const auto byte = static_cast<unsigned char>(typed[i]);
    // A lead byte that ends the text has no partner to read, so it takes the other branch and is
    // copied alone.
    if (IsLeadByte(byte) && i + 1 < typed.size()) {
      const char narrow = NarrowForm(byte, static_cast<unsigned char>(typed[i + 1]));
      if (narrow) {
        code += narrow;
      } else {
        code += typed.substr(i, 2);
      }
      // Steps over the trail byte, which would otherwise be examined as a character of its own.
      ++i;
    } else {
      code += typed[i];
    }
  }
  return code;
}

}  // namespace

InputVerdict CheckStockCode(std::string_view typed) {
  std::string code = Narrowed(typed);
  // What counts is whether a number was read, not its value, so 0 passes.
  if (code.empty() || TryStrToInt(code)) return {std::move(code), {}};
  const std::string_view format = cp932::kCodeRefused;
  const std::size_t at = format.find("%s");
  std::string refusal(format.substr(0, at));
  // Spliced in rather than formatted, so a percent sign in the typed text stays literal.
  refusal += typed;
  refusal += format.substr(at + 2);
  return {{}, std::move(refusal)};
}
