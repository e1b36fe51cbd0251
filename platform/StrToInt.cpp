// SPDX-License-Identifier: MIT
#include "platform/StrToInt.h"

#include <cstdint>
#include <limits>
#include <string>

#include "platform/Exception.h"
#include "text/Literals.h"

namespace {

// Splices the text in by hand instead of formatting it, so percent signs and zero bytes in it
// reach the message unchanged. The format must hold "%s".
[[noreturn]] void NotANumber(std::string_view text) {
  const std::string_view format = cp932::kNotANumber;
  const std::size_t at = format.find("%s");
  std::string message(format.substr(0, at));
  message += text;
  message += format.substr(at + 2);
  throw EConvertError(message);
}

int DigitValue(char ch, unsigned base) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (base == 16 && ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (base == 16 && ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> TryStrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  unsigned base = 10;
  // The prefix is looked for after the sign, so "-$10" gives -16.
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    i += 2;
  } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
    base = 16;
    i += 1;
  }
  // Without this, an empty text, a lone sign or a bare "$" would come out as 0.
  if (i == text.size()) return std::nullopt;

  // The magnitude is built in unsigned arithmetic against the limit of the sign, checked before
  // every step, so no value can wrap: INT_MIN is reachable, INT_MAX + 1 is not.
  const std::uint32_t limit = negative ? std::uint32_t{1} << 31 : std::numeric_limits<int>::max();
  std::uint32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<std::uint32_t>(digit);
    // For "2147483648" the last step has magnitude 214748364 and d 8: (2147483647 - 8) / 10 is
    // 214748363, so it is refused. After a "-" the quotient is 214748364 and it passes.
    if (magnitude > (limit - d) / base) return std::nullopt;
    magnitude = magnitude * base + d;
  }
  if (!negative) return static_cast<int>(magnitude);
  // Negated in 64 bits, since 2147483648 has no positive int.
  return static_cast<int>(std::int64_t{0} - std::int64_t{magnitude});
}

// A number out of range raises the same error as a text with stray characters.
int StrToInt(std::string_view text) {
  const std::optional<int> value = TryStrToInt(text);
  if (!value) NotANumber(text);
  return *value;
}
