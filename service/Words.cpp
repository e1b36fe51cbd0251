// SPDX-License-Identifier: MIT
#include "service/Words.h"

#include "text/Cp932.h"

namespace svc {

std::string Utf8Of(std::string_view literal) { return Cp932ToUtf8(literal); }

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  // In UTF-8 no byte of a Japanese character is ASCII, so "%s" is only ever a placeholder.
  const std::string text = Utf8Of(pattern);
  std::string out;
  const std::string_view* next = args.begin();
  size_t at = 0;
  for (size_t mark; (mark = text.find("%s", at)) != std::string::npos && next != args.end();) {
    out.append(text, at, mark - at);
    out += *next++;
    at = mark + 2;
  }
  out.append(text, at);
  return out;
}

}  // namespace svc
