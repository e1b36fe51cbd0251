// SPDX-License-Identifier: MIT
#pragma once

// kabu-quote-service --status: asks the running service for GET /_status over its socket or
// origin and prints the source (its delay and terms), whether the market is closed, and per code
// the last success, the last error and when the next upstream request is due. Whatever answers,
// it prints a report or one line: the answer is bounded in time and size, and fields of the
// wrong kind show as "?".

#include "service/Json.h"
#include "service/Settings.h"

namespace svc {

int RunStatus(const Settings& settings);
std::string StatusReport(const std::string& shown, const Json& status, bool japanese = false);

}  // namespace svc
