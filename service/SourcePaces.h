// SPDX-License-Identifier: MIT
#pragma once

// How often each source asks upstream for one code by default, and its minute's budget across
// all codes: the sources take them from here, and --help and the manual pages state them from
// here.

#include <string_view>

namespace svc {

struct SourcePace {
  std::string_view source;
  double refresh;  // seconds
  int rate_limit;  // requests a minute
};

// yahoo: one client's worth of requests, since the provider answers floods with 429s.
inline constexpr SourcePace kYahooPace{"yahoo", 60.0, 30};
inline constexpr SourcePace kJQuantsPace{"jquants", 1800.0, 5};
inline constexpr SourcePace kCommandPace{"command", 10.0, 60};
inline constexpr SourcePace kPaces[] = {kYahooPace, kJQuantsPace, kCommandPace};

}  // namespace svc
