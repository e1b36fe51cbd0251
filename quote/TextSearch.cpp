// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>

#include "quote/Yahoo.h"

namespace {

constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

std::string_view UpToZero(std::string_view s) {
  if (s.empty()) return s;  // data() may be null, which memchr must not see
  const void* zero = std::memchr(s.data(), 0, s.size());
  return zero ? s.substr(0, static_cast<const char*>(zero) - s.data()) : s;
}

}  // namespace

int TextPos(std::string_view marker, std::string_view text) {
  marker = UpToZero(marker);
  if (marker.empty() || text.empty()) return 0;

  // The text counts only up to its first zero byte, but scanning it for one up front would read
  // the whole page for a marker near its top. The marker holds no zero byte, so a hit counts
  // exactly when no zero byte comes before it: the zero scan runs just ahead of the hits, in
  // steps of at least kZeroScanStep bytes so that close hits do not each pay for a call.
  constexpr std::size_t kZeroScanStep = 256;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t zero_free = 0;  // no zero byte in [0, zero_free)
  // `boundary` is an offset known to start a character; it only moves forward, so telling a
  // candidate's first byte from a second byte costs, over the whole search, one pass at most.
  std::size_t boundary = 0;
  std::size_t from = 0;
  while (from + marker.size() <= text.size()) {
    const void* hit = memmem(text.data() + from, text.size() - from, marker.data(), marker.size());
    if (!hit) return 0;
    const std::size_t at = static_cast<const char*>(hit) - text.data();
    if (at > zero_free) {
      const std::size_t ahead = std::min(text.size(), std::max(at, zero_free + kZeroScanStep));
      const void* zero = std::memchr(text.data() + zero_free, 0, ahead - zero_free);
      if (zero) {
        const std::size_t zero_at = static_cast<const char*>(zero) - text.data();
        if (zero_at < at) return 0;
        text = text.substr(0, zero_at);  // past the hit, so the hit itself still counts
      }
      zero_free = zero ? text.size() : ahead;
    }

    // Walk back over lead bytes to the nearest offset that must start a character: one right
    // after a non-lead byte (which always ends a character), or the last known boundary.
    std::size_t start = at;
    while (start > boundary && IsLeadByte(bytes[start - 1])) --start;
    const bool second_byte = (at - start) % 2 == 1;
    if (!second_byte) return static_cast<int>(at + 1);
    boundary = at + 1;
    from = at + 1;
  }
  return 0;
}

std::string ExtractBetween(std::string_view source, std::string_view start, std::string_view end) {
  const int p = TextPos(start, source);
  if (p == 0) return {};
  const std::size_t rest_from = static_cast<std::size_t>(p - 1) + start.size();
  const std::string_view rest =
      rest_from < source.size() ? source.substr(rest_from) : std::string_view{};
  const int q = TextPos(end, rest);
  return std::string(q == 0 ? rest : rest.substr(0, static_cast<std::size_t>(q - 1)));
}
