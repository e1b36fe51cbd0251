// SPDX-License-Identifier: MIT
#pragma once

// The one interface between the service and its sources: a source's Fetch(code) gives back a
// Quote or throws a Failure. Caching, sharing and back-off live above it, in the cache.

#include <optional>
#include <stdexcept>
#include <string>

#include "service/Json.h"
#include "service/Time.h"

namespace svc {

// The codes kabutray names the two indices by, whatever a source calls them.
inline constexpr long long kNikkei225 = 998407;
inline constexpr long long kTopix = 998405;
// Their names, UTF-8; none for any other code.
std::optional<std::string> IndexName(long long code);

// One quote as a source reported it; numbers as the source wrote them, so that the page shows
// the source's own decimals.
struct Quote {
  long long code = 0;
  Decimal price, previous_close;
  WallTime time;
  std::optional<std::string> name;  // UTF-8
  std::optional<Decimal> open, high, low, volume;
  bool daily = false;    // an end-of-day bar: the page shows the session's close
  int max_decimals = 4;  // the source's precision: digits beyond it are noise
  std::optional<std::string> market;
  // The page of a session not yet open: today's date with "/" in the time place.
  bool before_open = false;
};

// Why a source has no quote. The text goes into the log and /_status: no secret in it.
struct Failure : std::runtime_error {
  enum Kind { kNotFound, kRateLimited, kTransient, kPermanent };
  // What a transient fault was, for the words a user reads: the source could not be reached,
  // its answer could not be read (a status, no JSON, a changed shape), or it gave a quote the
  // service refuses (a missing or implausible figure).
  enum Cause { kUnreadable, kUnreachable, kRefused };
  Kind kind;
  std::optional<double> wait;  // a 429's Retry-After in seconds
  std::string message;         // kPermanent: what the user reads, Japanese first, then English
  Cause cause = kUnreadable;
  std::string detail;  // the short cause a user reads in parentheses (the whole text by default)

  Failure(Kind k, std::string text, std::optional<double> w = std::nullopt, std::string m = {})
      : std::runtime_error(text), kind(k), wait(w), message(std::move(m)), detail(text) {}
};

inline Failure NotFound(std::string text) { return {Failure::kNotFound, std::move(text)}; }
inline Failure Transient(std::string text, Failure::Cause cause = Failure::kUnreadable,
                         std::optional<std::string> detail = std::nullopt) {
  Failure f(Failure::kTransient, std::move(text));
  f.cause = cause;
  if (detail) f.detail = *detail;
  return f;
}

// `q` when its figures are plausible at `now`; else a Transient failure naming the field.
const Quote& Check(const Quote& q, WallTime now);

}  // namespace svc
