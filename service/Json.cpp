// SPDX-License-Identifier: MIT
#include "service/Json.h"

#include "service/Files.h"

namespace svc {
namespace {

// The longest number, in characters, that Number hands to Decimal::Parse. A longer one is still
// valid JSON, but is marked kOutOfRange instead of converted.
constexpr size_t kMaxNumberText = 40;
// Bounds the power of ten of a number's leading digit, both ways: 9e20 passes, 1e21 does not. With
// twelve decimals kept, that leaves at most 21 + 12 = 33 digits, which a 128-bit integer holds.
constexpr int kMaxExponent = 20;
// Value, Object and Array call each other, so this bounds the stack a document can use: 200 nested
// containers are read, a 201st fails the document.
constexpr size_t kMaxDepth = 200;

// Gives 1 for n of zero or less. 10^38 is the largest power a signed 128-bit integer holds.
Int128 Pow10(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// units / 10^drop, rounded half to even.
Int128 DropDigits(Int128 units, int drop) {
  // A negative drop adds digits and so is exact: 125 with drop -2 becomes 12500.
  if (drop <= 0) return units * Pow10(-drop);
  Int128 p = Pow10(drop);
  Int128 q = units / p, r = units % p;
  bool negative = units < 0;
  // Division truncates toward zero and the remainder takes the sign of units, so both are made
  // positive and one test serves either sign: with drop 1, 25 gives 2, 35 gives 4 and -35 gives
  // -4.
  if (negative) {
    q = -q;
    r = -r;
  }
  if (r * 2 > p || (r * 2 == p && (q % 2) != 0)) ++q;
  return negative ? -q : q;
}

}  // namespace

Decimal Decimal::Whole(long long value) {
  Decimal d;
  d.units = value;
  d.text = std::to_string(value);
  return d;
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  // -?digits(.digits)?([eE][+-]?digits)? as JSON writes numbers (checked by the parser).
  size_t at = 0;
  bool negative = at < text.size() && text[at] == '-';
  if (negative || (at < text.size() && text[at] == '+')) ++at;
  std::string digits;
  int exponent = 0;
  // Set by a digit on either side of the point, so "5." and ".5" pass here though the JSON reader
  // refuses them, while "-" and "." do not.
  bool any = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, any = true)
    digits += text[at];
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, any = true) {
      digits += text[at];
      // Each decimal moves into the digit string and lowers the exponent by one: 12.34 becomes
      // "1234" with exponent -2.
      --exponent;
    }
  }
  if (!any) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool minus = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    long long e = 0;
    bool seen = false;
    // Further exponent digits are consumed but no longer counted once e reaches 100000, so e stays
    // below a million and fits an int, yet is still far out of range.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, seen = true)
      if (e < 100000) e = e * 10 + (text[at] - '0');
    if (!seen) return std::nullopt;
    exponent += int(minus ? -e : e);
  }
  if (at != text.size()) return std::nullopt;
  // Leading zeros go first, so that the digit count below gives the true magnitude: 0.05 becomes
  // "5" with exponent -2.
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  // The power of ten of the first digit: 12.34 has four digits and exponent -2, so 1.
  int adjusted = exponent + int(digits.size()) - 1;
  if (adjusted > kMaxExponent || adjusted < -kMaxExponent) return std::nullopt;
  // digits * 10^exponent as units of 10^-scale: at most 40 digits, of which those past the
  // twelfth decimal are rounded away, so the rest fits.
  int scale = std::min(kMaxScale, std::max(0, -exponent));
  int drop = -exponent - scale;  // digits to round off the end
  // Rounding works on the text, before conversion, because the full digit string may be too long
  // for Int128.
  std::string kept = digits;
  bool half_up = false, sticky = false;
  if (drop > 0) {
    if (drop >= int(kept.size())) {
      // Every digit falls past the twelfth decimal, so zeros are put back in front to make lost[0]
      // the thirteenth: 5e-14 gives "05", which rounds to 0, and 5.1e-13 gives "51", which rounds
      // up to one unit.
      std::string lost = std::string(size_t(drop) - kept.size(), '0') + kept;
      half_up = lost[0] >= '5';
      sticky = lost[0] > '5' || lost.find_first_not_of('0', 1) != std::string::npos;
      kept = "0";
    } else {
      std::string lost = kept.substr(kept.size() - size_t(drop));
      kept.resize(kept.size() - size_t(drop));
      half_up = lost[0] >= '5';
      sticky = lost[0] > '5' || lost.find_first_not_of('0', 1) != std::string::npos;
    }
  }
  Int128 units = 0;
  for (char c : kept) units = units * 10 + (c - '0');
  // Without sticky the lost part is exactly a half, and goes to the even neighbour: 2.5e-12 stays
  // at 2 units, 3.5e-12 becomes 4.
  if (half_up && (sticky || units % 2 != 0)) ++units;
  int shift = exponent + scale;  // > 0: zeros to append
  units *= Pow10(std::max(0, shift));
  Decimal d;
  d.units = negative ? -units : units;
  d.scale = scale;
  d.text = std::string(text.substr(0, 24));
  return d;
}

// Decimals needed to write the value exactly, trailing zeros left out: 1.500 gives 1, and zero
// gives 0 at any scale.
int Decimal::Places() const {
  int places = scale;
  Int128 u = units;
  while (places > 0 && u % 10 == 0) {
    u /= 10;
    --places;
  }
  return places;
}

// The value as a whole number of 10^-decimals: 1.25 gives 12500 at four decimals and, by the tie
// rule, 12 at one.
Int128 Decimal::At(int decimals) const { return DropDigits(units, scale - decimals); }

Decimal Decimal::Quantize(int decimals) const {
  Decimal d;
  d.units = At(decimals);
  d.scale = decimals;
  // The text remains that of the source number, not of the rounded value.
  d.text = text;
  return d;
}

long long Decimal::Truncated() const { return (long long)(units / Pow10(scale)); }

bool Decimal::operator<(const Decimal& other) const {
  // At the larger of the two scales neither side loses a digit, so the comparison is exact and 1.5
  // equals 1.50.
  int s = std::max(scale, other.scale);
  return At(s) < other.At(s);
}

bool Decimal::operator==(const Decimal& other) const {
  int s = std::max(scale, other.scale);
  return At(s) == other.At(s);
}

Decimal Scaled(const Decimal& value, const Decimal& times, const Decimal& over) {
  // value * times / over at twelve places, rounded half to even.
  Decimal d;
  d.scale = Decimal::kMaxScale;
  // Twelve places times six, divided by six, leaves the quotient at twelve. times and over are
  // first rounded to six places, so an over of 0.0000004 counts as zero and value comes back
  // unchanged.
  Int128 numerator = value.At(Decimal::kMaxScale) * times.At(6);
  Int128 denominator = over.At(6);
  if (denominator == 0) return value;
  Int128 q = numerator / denominator, r = numerator % denominator;
  if (r < 0) r = -r;
  Int128 absden = denominator < 0 ? -denominator : denominator;
  // The step's direction comes from the operands' signs, since q may be 0 and carry no sign of its
  // own.
  if (r * 2 > absden || (r * 2 == absden && q % 2 != 0))
    q += (numerator < 0) != (denominator < 0) ? -1 : 1;
  d.units = q;
  d.text = "?";
  return d;
}

const Json* Json::Get(std::string_view key) const {
  if (kind != kObject) return nullptr;
  // Object keeps duplicate keys; searching from the end makes the last one win. The pointer is
  // into this object's values, so it holds until they change or go.
  for (size_t i = keys.size(); i-- > 0;)
    if (keys[i] == key) return &values[i];
  return nullptr;
}

std::string Json::KindName() const {
  switch (kind) {
    case kNull:
      return "null or missing";
    case kBool:
      return "bool";
    case kNumber:
    // Both number kinds share a name, so the result doesn't tell whether the number was converted.
    case kOutOfRange:
      return "Decimal";
    case kString:
      return "text";
    case kArray:
      return "list";
    case kObject:
      return "dict";
  }
  return "?";
}

// Takes what Get returns, so a missing key and an explicit null read the same.
std::string KindName(const Json* value) {
  return value == nullptr ? "null or missing" : value->KindName();
}

namespace {

// RFC 8259 JSON, read by hand rather than by a library: a library converts every number as it
// reads it (and refuses one beyond a double's range before any bound of ours can mark it), while
// here a number stays text until it is found short enough to convert.
class Reader {
 public:
  // Keeps a view, not a copy: the text must outlive the Reader.
  explicit Reader(std::string_view text) : t_(text) {}

  bool Document(Json& out) {
    Space();
    if (!Value(out, 0)) return false;
    Space();
    // Anything but white space after the one value fails the document.
    return at_ == t_.size();
  }

 private:
  std::string_view t_;
  // The cursor all the methods share; each reads from here and leaves it just past what it
  // accepted.
  size_t at_ = 0;

  void Space() {
    while (at_ < t_.size() &&
           (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r'))
      ++at_;
  }
  bool Literal(std::string_view word) {
    if (t_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // Expects a fresh `out`: the null and false branches leave the kind or the boolean at its
  // default.
  bool Value(Json& out, size_t depth) {
    if (at_ >= t_.size()) return false;
    char c = t_[at_];
    if (c == '{') return Object(out, depth + 1);
    if (c == '[') return Array(out, depth + 1);
    if (c == '"') {
      out.kind = Json::kString;
      return String(out.string);
    }
    if (c == 't' && Literal("true")) {
      out.kind = Json::kBool;
      out.boolean = true;
      return true;
    }
    if (c == 'f' && Literal("false")) {
      out.kind = Json::kBool;
      return true;
    }
    if (c == 'n' && Literal("null")) return true;
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    return false;
  }
  bool Object(Json& out, size_t depth) {
    if (depth > kMaxDepth) return false;
    out.kind = Json::kObject;
    ++at_;
    Space();
    if (at_ < t_.size() && t_[at_] == '}') {
      ++at_;
      return true;
    }
    while (true) {
      Space();
      std::string key;
      if (at_ >= t_.size() || t_[at_] != '"' || !String(key)) return false;
      Space();
      if (at_ >= t_.size() || t_[at_] != ':') return false;
      ++at_;
      Space();
      Json value;
      if (!Value(value, depth)) return false;
      // Both are pushed together, after the value has been read, so that keys[i] always belongs to
      // values[i].
      out.keys.push_back(std::move(key));
      out.values.push_back(std::move(value));
      Space();
      if (at_ < t_.size() && t_[at_] == ',') {
        ++at_;
        // Another key must follow, so a trailing comma as in {"a":1,} is refused.
        continue;
      }
      if (at_ < t_.size() && t_[at_] == '}') {
        ++at_;
        return true;
      }
      return false;
    }
  }
  bool Array(Json& out, size_t depth) {
    if (depth > kMaxDepth) return false;
    out.kind = Json::kArray;
    ++at_;
    Space();
    if (at_ < t_.size() && t_[at_] == ']') {
      ++at_;
      return true;
    }
    while (true) {
      Space();
      Json value;
      if (!Value(value, depth)) return false;
      out.items.push_back(std::move(value));
      Space();
      if (at_ < t_.size() && t_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < t_.size() && t_[at_] == ']') {
        ++at_;
        return true;
      }
      return false;
    }
  }

  // May stop partway through on a bad digit; the caller then fails or puts the cursor back.
  bool Hex4(uint32_t& u) {
    if (at_ + 4 > t_.size()) return false;
    u = 0;
    for (int i = 0; i < 4; ++i) {
      char c = t_[at_++];
      u <<= 4;
      if (c >= '0' && c <= '9')
        u |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f')
        u |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        u |= uint32_t(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool String(std::string& out) {
    ++at_;  // the opening quotation mark
    while (at_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at_ >= t_.size()) return false;
        char e = t_[at_++];
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            uint32_t u;
            if (!Hex4(u)) return false;
            if (u >= 0xD800 && u < 0xDC00 && t_.substr(at_, 2) == "\\u") {
              size_t back = at_;
              at_ += 2;
              uint32_t low;
              if (Hex4(low) && low >= 0xDC00 && low < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
              } else {
                at_ = back;
              }
            }
            if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;  // a lone surrogate
            AppendUtf8(out, u);
            break;
          }
          default:
            return false;
        }
        continue;
      }
      // A run of plain bytes, which must be UTF-8.
      size_t start = at_;
      // The checks above have ruled out a stop at the first byte, so each run makes progress. The
      // stop bytes are all ASCII and cannot cut a multi-byte character in two.
      while (at_ < t_.size() && t_[at_] != '"' && t_[at_] != '\\' &&
             static_cast<unsigned char>(t_[at_]) >= 0x20)
        ++at_;
      std::string_view run = t_.substr(start, at_ - start);
      if (!ValidUtf8(run)) return false;
      out += run;
    }
    return false;
  }
  bool Number(Json& out) {
    size_t start = at_;
    if (t_[at_] == '-') ++at_;
    if (at_ >= t_.size()) return false;
    if (t_[at_] == '0') {
      // A leading zero stands alone: in 012 the number ends at 0, and the caller then fails on the
      // 1.
      ++at_;
    } else if (t_[at_] >= '1' && t_[at_] <= '9') {
      while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
    } else {
      return false;
    }
    if (at_ < t_.size() && t_[at_] == '.') {
      ++at_;
      size_t digits = at_;
      while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
      if (at_ == digits) return false;
    }
    if (at_ < t_.size() && (t_[at_] == 'e' || t_[at_] == 'E')) {
      ++at_;
      if (at_ < t_.size() && (t_[at_] == '+' || t_[at_] == '-')) ++at_;
      size_t digits = at_;
      while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
      if (at_ == digits) return false;
    }
    std::string_view text = t_.substr(start, at_ - start);
    std::optional<Decimal> value;
    if (text.size() <= kMaxNumberText) value = Decimal::Parse(text);
    if (value) {
      out.kind = Json::kNumber;
      out.number = std::move(*value);
    } else {
      // The document still parses; the value keeps the first 24 characters of its text in place of
      // a number.
      out.kind = Json::kOutOfRange;
      out.string = std::string(text.substr(0, 24));
    }
    return true;
  }
};

}  // namespace

// Returns nullopt on any error, dropping what was read so far; a document that is just null gives
// a Json of kind kNull instead. The result holds copies, so bytes need not outlive the call.
std::optional<Json> ParseJson(std::string_view bytes) {
  Json root;
  if (!Reader(bytes).Document(root)) return std::nullopt;
  return root;
}

}  // namespace svc
