// SPDX-License-Identifier: MIT
#pragma once

// The HTTP client of the web sources, bounded as a polite guest of a public service must be:
// one deadline for the whole request, the name lookup included (libcurl's threaded resolver),
// 4 MiB of body, redirects not followed (a source that moves is a fault to log, not a path to
// take), TLS verified, proxies from the settings or else from the environment.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/Json.h"
#include "service/Record.h"

namespace svc {

struct Answer {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& lower_name) const;
  // Retry-After in seconds (a number or an HTTP date), or nullopt.
  std::optional<double> RetryAfter() const;
  // The body as JSON; a Transient failure for anything else.
  Json ToJson() const;
  // One line for the log: the status and its reason, and where a redirect went.
  std::string Describe() const;
};

class Client {
 public:
  static constexpr size_t kMaxBody = 4 * 1024 * 1024;
  Client(std::string user_agent, std::optional<std::string> proxy, double total_seconds);
  virtual ~Client() = default;
  // An Answer for any HTTP status; Transient when none came within the bounds.
  virtual Answer Get(const std::string& url, const std::vector<std::string>& headers = {});

 private:
  std::string user_agent_;
  std::optional<std::string> proxy_;
  double total_;
};

// `address` with the scheme, host and port of `origin`; the path stays.
std::string ReplaceOrigin(const std::string& address, const std::string& origin);
std::string PercentEncode(std::string_view text, std::string_view safe = "");

// A JSON number, or Transient naming `what`.
Decimal Number(const Json* value, const std::string& what);
// The number, or nullopt for anything else; Transient for one out of range.
std::optional<Decimal> OptionalNumber(const Json* value, const std::string& what = "a number");

void InitUpstream();

}  // namespace svc
