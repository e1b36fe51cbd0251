// SPDX-License-Identifier: MIT
#pragma once

// The quote page's retrieval over HTTP. The bounds the build decides (origin, time-outs,
// redirects) are in quote/FetchSettings.h.

#include <cstddef>
#include <stdexcept>
#include <string>

// Raised by FetchQuotePage with the HTTP client's error text, or with the quote service's own
// words for the user.
class QuoteFetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most bytes a quote page may have: a fetched body beyond it fails the fetch, and a saved page
// beyond it is refused the same way.
inline constexpr std::size_t kMaxQuotePageBytes = 4 * 1024 * 1024;

// One GET of <origin>/q?s=<code>&d=c&k=c3&z=m&h=on, the origin taken from KABUTRAY_QUOTE_ORIGIN
// or else built in: http(s)://host[:port], or unix:PATH for HTTP over a unix socket (a relative
// PATH lies in $XDG_RUNTIME_DIR). Returns the body in code page 932, whatever the status, unless
// the answer carries Kabu-Quote-Service-Error: then the body's first line (controls made "?",
// at most 400 bytes) is the QuoteFetchError's text. Bounded in time and size; every other failure
// raises QuoteFetchError with the HTTP client's error text.
std::string FetchQuotePage(int code);
