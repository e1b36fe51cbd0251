// SPDX-License-Identifier: MIT
#include "quote/TextSearch.h"

#include <cstring>

#include "text/Cp932.h"

namespace {

std::string_view UpToZero(std::string_view s) {
  if (s.empty()) return s;  // data() may be null, which memchr must not see
  const void* zero = std::memchr(s.data(), 0, s.size());
  return zero ? s.substr(0, static_cast<const char*>(zero) - s.data()) : s;
}

}  // namespace

// Each occurrence memmem finds is kept unless a zero byte comes before it or it starts on a second
// byte. The time is linear in the text's length: the zero scans and the walks back over lead
// bytes each cover the text once.
int TextPos(std::string_view marker, std::string_view text) {
  marker = UpToZero(marker);
  if (marker.empty() || text.empty()) return 0;

  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // The text ends at its first zero byte, but a scan for it up front would read the whole page
  // for a marker near its top: only the bytes before each hit are scanned.
  std::size_t zero_free = 0;  // no zero byte in [0, zero_free)
  // `boundary` is an offset known to start a character; it only moves forward.
  std::size_t boundary = 0;
  std::size_t from = 0;
  while (from + marker.size() <= text.size()) {
    const void* hit = memmem(text.data() + from, text.size() - from, marker.data(), marker.size());
    if (!hit) return 0;
    const std::size_t at = static_cast<const char*>(hit) - text.data();
    if (std::memchr(bytes + zero_free, 0, at - zero_free)) return 0;
    zero_free = at;
    // Walk back over lead bytes to the nearest offset that must start a character: one right
    // after a non-lead byte (which always ends a character), or the last known boundary.
    std::size_t start = at;
    while (start > boundary && IsLeadByte(bytes[start - 1])) --start;
    if ((at - start) % 2 == 0) return static_cast<int>(at + 1);
    boundary = at + 1;  // `at` is a second byte, so a character starts right after it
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
