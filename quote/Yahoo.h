// SPDX-License-Identifier: MIT
#pragma once

// The quote source: the quote record, the text search and cut it is filled with, the scraper of
// a quote page, and the page's retrieval over HTTP. Every text here is code page 932 bytes.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

enum QuoteField {
  qfDate = 0,
  qfOpen,
  qfHigh,
  qfLow,
  qfClose,
  qfVolume,
  qfPrice,
  qfChange,
  qfPrevClose,
  qfUpdateTime,
  qfName,
  qfMarket,
  qfTradingUnit,
};
inline constexpr int kQuoteFieldCount = qfTradingUnit + 1;

using QuoteRecord = std::array<std::string, kQuoteFieldCount>;

// The program's one quote record: the scraper writes it, the ticker line reads it.
extern QuoteRecord QuoteValues;

// 1-based byte position of the first occurrence of `marker` in `text` that does not start on the
// second byte of a double-byte character; 0 when there is none. Both are read up to their first
// zero byte.
int TextPos(std::string_view marker, std::string_view text);

// The bytes after the first occurrence of `start` up to the next `end` (or the end of `source`);
// empty when `start` is absent or empty.
std::string ExtractBetween(std::string_view source, std::string_view start, std::string_view end);

struct CivilDate {
  int year;
  int month;
  int day;
};

// What the scraper needs of a user interface, so that it stays free of one.
class QuotePageUi {
 public:
  virtual ~QuotePageUi() = default;
  // Shows the not-found text and returns once the user has dismissed it.
  virtual void ShowMessage(std::string_view text) = 0;
  // The local date at the moment of the scrape.
  virtual CivilDate Today() = 0;
};

// "yyyy/m/d": no leading zeros in month and day.
std::string FormatQuoteDate(CivilDate date);

// Scrapes one quote page into `record`. Returns false, with the record untouched, for the
// service's not-found page (after ShowMessage); true otherwise.
bool ParseQuotePage(std::string_view page, QuotePageUi& ui, QuoteRecord& record = QuoteValues);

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
