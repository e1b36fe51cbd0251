// SPDX-License-Identifier: MIT
#include "quote/TextSearch.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// KABU_PORTABLE_TEXT_SEARCH forces the plain span scan, so that it is tested on x86 too.
#if defined(__SSE2__) && !defined(KABU_PORTABLE_TEXT_SEARCH)
#define KABU_SSE2_TEXT_SEARCH 1
#include <emmintrin.h>
#endif

#include "text/Cp932.h"

namespace {

std::string_view UpToZero(std::string_view s) {
  if (s.empty()) return s;  // data() may be null, which memchr must not see
  const void* zero = std::memchr(s.data(), 0, s.size());
  return zero ? s.substr(0, static_cast<const char*>(zero) - s.data()) : s;
}

// Bytes that are everywhere in a quote page: markup, digits, kana and symbols. Kanji and other
// punctuation are much rarer, so they make better probes. Only steers which bytes filter
// candidates, never what is found.
constexpr auto kCommon = [] {
  std::array<bool, 256> table{};
  for (int b = 'a'; b <= 'z'; ++b) table[b] = true;
  for (int b = '0'; b <= '9'; ++b) table[b] = true;
  for (int b = 0x81; b <= 0x83; ++b) table[b] = true;
  for (unsigned char b : std::string_view(" <>/=\"\n")) table[b] = true;
  return table;
}();

// Two offsets in the marker whose bytes are tested ahead of a full compare: the first rare byte
// and the last other rare one, falling back to the marker's ends.
struct Probes {
  std::size_t first;
  std::size_t second;
};

Probes PickProbes(std::string_view marker) {
  const auto* m = reinterpret_cast<const unsigned char*>(marker.data());
  const std::size_t last = marker.size() - 1;
  Probes p{0, last};
  for (std::size_t i = 0; i <= last; ++i)
    if (!kCommon[m[i]]) {
      p.first = i;
      break;
    }
  if (p.first == last) p.second = 0;
  for (std::size_t i = last; i > p.first; --i)
    if (!kCommon[m[i]]) {
      p.second = i;
      break;
    }
  return p;
}

constexpr std::size_t kSpan = 64;  // offsets tested at once

// For the kSpan offsets from `at` on: bit k of `zeros` is set when byte at + k is zero, bit k of
// `candidates` when both probe bytes sit where they would for an occurrence at at + k.
struct SpanMasks {
  std::uint64_t zeros;
  std::uint64_t candidates;
};

#ifdef KABU_SSE2_TEXT_SEARCH
// Written out block by block: compilers keep the vectors in registers only then.
SpanMasks ScanSpan(const unsigned char* at, Probes probe, unsigned char first,
                   unsigned char second) {
  const __m128i first_byte = _mm_set1_epi8(static_cast<char>(first));
  const __m128i second_byte = _mm_set1_epi8(static_cast<char>(second));
  auto load = [at](std::size_t offset) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
  };
  auto zeros = [&](std::size_t k) { return _mm_cmpeq_epi8(load(k), _mm_setzero_si128()); };
  auto candidates = [&](std::size_t k) {
    return _mm_and_si128(_mm_cmpeq_epi8(load(k + probe.first), first_byte),
                         _mm_cmpeq_epi8(load(k + probe.second), second_byte));
  };
  const __m128i z0 = zeros(0), z1 = zeros(16), z2 = zeros(32), z3 = zeros(48);
  const __m128i c0 = candidates(0), c1 = candidates(16), c2 = candidates(32), c3 = candidates(48);
  // Most spans hold neither: one test tells.
  const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(z0, z1), _mm_or_si128(z2, z3)),
                                   _mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3)));
  if (_mm_movemask_epi8(any) == 0) return {0, 0};
  auto bits = [](__m128i v, int shift) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << shift;
  };
  return {bits(z0, 0) | bits(z1, 16) | bits(z2, 32) | bits(z3, 48),
          bits(c0, 0) | bits(c1, 16) | bits(c2, 32) | bits(c3, 48)};
}
#else
SpanMasks ScanSpan(const unsigned char* at, Probes probe, unsigned char first,
                   unsigned char second) {
  SpanMasks masks{0, 0};
  for (std::size_t k = 0; k < kSpan; ++k) {
    masks.zeros |= std::uint64_t{at[k] == 0} << k;
    masks.candidates |=
        std::uint64_t{at[k + probe.first] == first && at[k + probe.second] == second} << k;
  }
  return masks;
}
#endif

}  // namespace

// One forward pass: spans of the text are tested at once for zero bytes and for two probe bytes
// of the marker; only offsets where both probes fit are compared in full. Offsets are visited in
// order, so a zero byte before an occurrence is always seen first. The time is linear in the
// text's length for a given marker: each offset costs at most one compare of the marker, and
// the character-boundary walks together cover the text once.
int TextPos(std::string_view marker, std::string_view text) {
  marker = UpToZero(marker);
  if (marker.empty() || text.empty() || marker.size() > text.size()) return 0;

  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto* wanted = reinterpret_cast<const unsigned char*>(marker.data());
  const std::size_t length = marker.size();
  const std::size_t last_start = text.size() - length;  // the last offset an occurrence fits at
  const Probes probe = PickProbes(marker);

  // `boundary` is an offset known to start a character; it only moves forward, so telling a
  // candidate's first byte from a second byte costs, over the whole search, one pass at most.
  std::size_t boundary = 0;
  // Whether the marker occurs at `at` other than from a second byte. Called with growing `at`.
  auto accepted = [&](std::size_t at) {
    // Up to two bytes long, the marker is all probes, so it has been compared already.
    if (length > 2 && std::memcmp(bytes + at, wanted, length) != 0) return false;
    // Walk back over lead bytes to the nearest offset that must start a character: one right
    // after a non-lead byte (which always ends a character), or the last known boundary.
    std::size_t start = at;
    while (start > boundary && IsLeadByte(bytes[start - 1])) --start;
    if ((at - start) % 2 == 0) return true;
    boundary = at + 1;  // `at` is a second byte, so a character starts right after it
    return false;
  };

  std::size_t at = 0;
  // Whole spans while the span's last offset still leaves room for an occurrence; the probes
  // then read no further than the text goes.
  for (; at + kSpan - 1 <= last_start; at += kSpan) {
    SpanMasks masks = ScanSpan(bytes + at, probe, wanted[probe.first], wanted[probe.second]);
    // An occurrence holds no zero byte, so offsets from the first zero on need no look.
    if (masks.zeros) masks.candidates &= (std::uint64_t{1} << std::countr_zero(masks.zeros)) - 1;
    for (std::uint64_t c = masks.candidates; c; c &= c - 1) {
      const std::size_t offset = at + static_cast<std::size_t>(std::countr_zero(c));
      if (accepted(offset)) return static_cast<int>(offset + 1);
    }
    if (masks.zeros) return 0;
  }
  for (; at <= last_start; ++at) {
    if (bytes[at] == 0) return 0;
    if (bytes[at + probe.first] == wanted[probe.first] &&
        bytes[at + probe.second] == wanted[probe.second] && accepted(at))
      return static_cast<int>(at + 1);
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
