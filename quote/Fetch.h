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

// The quote service has no quote of the code to give now, and says why in a line for the user:
// its source cannot answer (it failed, and the service says when it tries next), or its first
// request for the code has not come back yet.
class QuoteUnavailable : public QuoteFetchError {
 public:
  enum class Reason { SourceFailing, NotYetAnswered };
  QuoteUnavailable(Reason reason, const std::string& line)
      : QuoteFetchError(line), reason_(reason) {}
  Reason WhyNot() const { return reason_; }

 private:
  Reason reason_;
};

// The most bytes a quote page may have: a fetched body beyond it fails the fetch, and a saved page
// beyond it is refused the same way.
inline constexpr std::size_t kMaxQuotePageBytes = 4 * 1024 * 1024;

// One GET of <origin>/q?s=<code>&d=c&k=c3&z=m&h=on, the origin taken from KABUTRAY_QUOTE_ORIGIN
// or else built in: http(s)://host[:port], or unix:PATH for HTTP over a unix socket (a relative
// PATH lies in $XDG_RUNTIME_DIR). Returns the body in code page 932, whatever the status, unless
// the answer carries Kabu-Quote-Service-Error: then the body's first line (controls made "?",
// at most 400 bytes) is the QuoteFetchError's text; with Kabu-Quote-Service-State (unavailable,
// pending) it is a QuoteUnavailable's. Bounded in time and size; every other failure raises
// QuoteFetchError with the HTTP client's error text. `notice`, when given, gets the line the
// service sends beside a page (Kabu-Quote-Service-Notice: a quote left old by failing requests,
// made-up sample prices), bounded the same way, or the empty text.
std::string FetchQuotePage(int code, std::string* notice = nullptr);
