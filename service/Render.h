// SPDX-License-Identifier: MIT
#pragma once

// The legacy quote page, the one renderer of it: the service's pages and the tests' fixtures
// (kabu-quote-service --render-page) are made here. A record becomes the page's figures as the
// legacy pages wrote them: thousands separators, the source's decimals (at least two for the
// indices), the change signed, the percent with two decimals, the time place holding the
// quote's time of day in JST, or its date when it is of an earlier day.

#include <string>
#include <string_view>

#include "service/Record.h"

namespace svc {

inline constexpr std::string_view kPageType = "text/html; charset=EUC-JP";

// The figures of one page as the page shows them (UTF-8 text).
struct PageFigures {
  long long code = 0;
  std::string name, market, price, change, percent, prev_close, open, high, low, volume, time, unit;
};

// The page as UTF-8 text; the caller encodes it (EUC-JP for the service, code page 932 for the
// fixtures).
std::string QuotePageText(const PageFigures& q, int news_rounds = 46);
std::string NotFoundPageText(std::string_view code_html);

PageFigures FiguresOf(const Quote& q, Day today);
std::string TimeText(const Quote& q, Day today);

// The service's pages, EUC-JP.
std::string QuotePage(const Quote& q, Day today);
std::string NotFoundPage(std::string_view code_text);

// UTF-8 to EUC-JP or code page 932, characters outside as &#N;.
std::string ToEucJp(std::string_view utf8);
std::string ToCp932Page(std::string_view utf8);

// `text` (UTF-8, bad bytes replaced) without characters that are not printable.
std::string Printable(std::string_view text);
// Each character that is not printable as `mark`.
std::string Marked(std::string_view text, std::string_view mark = "?");
std::string HtmlEscape(std::string_view text);
// The body of a 503 answer: one line of UTF-8, at most 400 bytes.
std::string MessageLine(std::string_view text);
// Bytes as Python's unicode_escape of their Latin-1 reading shows them (request lines).
std::string Escaped(std::string_view bytes);

}  // namespace svc
