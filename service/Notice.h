// SPDX-License-Identifier: MIT
#pragma once

// What a client is told about a code beside, or instead of, its quote: one line, Japanese
// first, then English, naming the source, the cause and when the service asks again.
//
// GET /q answers with a quote page as ever; where there is none to give it answers 503 with
// Kabu-Quote-Service-State (unavailable: the last request failed; pending: the first request
// has not come back yet) and the line as its body. A quote page carries the line in
// Kabu-Quote-Service-Notice (percent-encoded UTF-8) when it stands beside the quote: a quote left
// old by failing requests, or the sample's made-up prices.

#include <optional>
#include <string>
#include <utility>

#include "service/Cache.h"

namespace svc {

// (Japanese, English) of when the next request goes out: `at` its wall time, or none due before
// the market opens again.
std::pair<std::string, std::string> NextTry(std::optional<WallTime> at, WallTime wall);
std::pair<std::string, std::string> FailureWords(Source& source, const Failure& failure,
                                                 std::optional<int> rate_limit);
std::string FailureLine(Source& source, const Failure& failure, std::optional<int> rate_limit,
                        std::optional<WallTime> at, WallTime wall);
std::string PendingLine(Source& source, long long code);
Reply StateAnswer(const std::string& state, const std::string& line);
Reply WithNotice(Reply reply, const std::string& line);

}  // namespace svc
