// SPDX-License-Identifier: MIT
#include "service/Words.h"

#include "service/CharTables.h"
#include "service/Files.h"

namespace svc {

// By the tables made from ICU at build time, as text/ reads code page 932: the service maps no
// ICU. A byte that begins no character is one replacement character.
std::string Utf8Of(std::string_view literal) {
  namespace t = char_tables;
  std::string out;
  out.reserve(literal.size() * 3 / 2);
  for (size_t at = 0; at < literal.size();) {
    const auto lead = static_cast<unsigned char>(literal[at]);
    std::uint16_t unit = t::kUnread;
    size_t size = 1;
    if (!t::IsCp932Lead(lead)) {
      unit = t::kCp932Single[lead];
    } else if (at + 1 < literal.size()) {
      const auto trail = static_cast<unsigned char>(literal[at + 1]);
      if (trail >= 0x40 && trail <= 0xFC) unit = t::kCp932Pairs[t::Cp932PairIndex(lead, trail)];
      if (unit != t::kUnread) size = 2;
    }
    AppendUtf8(out, unit == t::kUnread ? 0xFFFDu : unit);
    at += size;
  }
  return out;
}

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
