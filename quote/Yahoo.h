// SPDX-License-Identifier: MIT
#pragma once

// The scraper of a quote page, and what it asks of a user interface. Every text here is code
// page 932 bytes.

#include <string>
#include <string_view>

#include "quote/QuoteRecord.h"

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

// Scrapes one quote page into `record` (the program's own is QuoteValues). The date slot is the
// quote's day: the date its time place shows (12月30日, the latest such day not after today) for
// a quote of an earlier day, today's local date for every other page. Returns false, with
// the record untouched, for the service's not-found page (after ShowMessage); true otherwise.
bool ParseQuotePage(std::string_view page, QuotePageUi& ui, QuoteRecord& record);
