// SPDX-License-Identifier: MIT
#pragma once

// JSON as the service reads it from untrusted peers (a provider's answer, a program's output):
// numbers kept as exact decimals, and a number whose text is longer than 40 characters or whose
// exponent is beyond 20 is marked out of range before anything converts it (converting or
// formatting one such as 1e600000 would take long). Nesting is bounded.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svc {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// An exact decimal: units of 10^-scale (scale 0..12; digits beyond the twelfth decimal are
// rounded half to even). What a quote's figures need, bounded as above.
struct Decimal {
  Int128 units = 0;
  int scale = 0;
  std::string text;  // as the source wrote it (shortened), for messages

  static constexpr int kMaxScale = 12;
  static Decimal Whole(long long value);
  static std::optional<Decimal> Parse(std::string_view text);  // a JSON number's text

  int Sign() const { return units > 0 ? 1 : units < 0 ? -1 : 0; }
  // Decimals once trailing zeros are gone.
  int Places() const;
  // Rounded half to even to `decimals` places.
  Decimal Quantize(int decimals) const;
  // units at `decimals` places (a value quantized there).
  Int128 At(int decimals) const;
  long long Truncated() const;
  bool operator<(const Decimal& other) const;
  bool operator==(const Decimal& other) const;
  std::string Text() const { return text; }
};

Decimal Scaled(const Decimal& value, const Decimal& times, const Decimal& over);

struct Json {
  enum Kind { kNull, kBool, kNumber, kOutOfRange, kString, kArray, kObject };
  Kind kind = kNull;
  bool boolean = false;
  Decimal number;
  std::string string;  // a string's UTF-8, or an out-of-range number's text
  std::vector<Json> items;
  // An object's members in order: keys[i] names values[i] (a vector of pairs of an incomplete
  // type would not do).
  std::vector<std::string> keys;
  std::vector<Json> values;

  // The member `key` (the last one, as a duplicate key replaces), or nullptr.
  const Json* Get(std::string_view key) const;
  bool IsNumber() const { return kind == kNumber; }
  // What a message calls its kind: "null or missing", "text", "bool", "list", "dict".
  std::string KindName() const;
};

// The document, or nullopt for anything but one JSON value in UTF-8.
std::optional<Json> ParseJson(std::string_view bytes);

std::string KindName(const Json* value);

}  // namespace svc
