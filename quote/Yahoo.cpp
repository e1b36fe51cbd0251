// SPDX-License-Identifier: MIT
#include "quote/Yahoo.h"

#include <cstdio>
#include <optional>

#include "quote/TextSearch.h"
#include "text/Literals.h"

std::string FormatQuoteDate(CivilDate date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%d/%d", date.year, date.month, date.day);
  return text;
}

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// One or two ASCII digits at `at`, advancing it; nullopt for anything else.
std::optional<int> SmallNumber(std::string_view text, std::size_t& at) {
  int value = 0;
  std::size_t digits = 0;
  while (at < text.size() && digits < 3 && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at++] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 2) return std::nullopt;
  return value;
}

// The day a time place such as 12月30日 names: a quote of an earlier day shows its date there.
// It carries no year, so the year is that of the latest such day not after today (a 2月29日
// reaches back to the last leap year). nullopt for a time place that is no such date.
std::optional<CivilDate> DayOfTheTimePlace(std::string_view time_text, CivilDate today) {
  using namespace cp932;
  std::size_t at = 0;
  const std::optional<int> month = SmallNumber(time_text, at);
  if (!month || time_text.substr(at, kMonthMark.size()) != kMonthMark) return std::nullopt;
  at += kMonthMark.size();
  const std::optional<int> day = SmallNumber(time_text, at);
  if (!day || time_text.substr(at) != kDayMark) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  const bool after_today = *month > today.month || (*month == today.month && *day > today.day);
  for (int year = today.year - (after_today ? 1 : 0); year > today.year - 9; --year)
    if (*day <= DaysInMonth(year, *month)) return CivilDate{year, *month, *day};
  return std::nullopt;
}

}  // namespace

bool ParseQuotePage(std::string_view page, QuotePageUi& ui, QuoteRecord& record) {
  using namespace cp932;
  if (TextPos(kNotFound, page) != 0) {
    ui.ShowMessage(kNotFound);
    return false;
  }

  const CivilDate today = ui.Today();
  const std::string price_head = ExtractBetween(page, kPriceHead, "</td>");
  const std::string time_text = ExtractBetween(price_head, "<br>", " <b>");
  // The quote's own day: the date in its time place when it is of an earlier day, else today.
  record[qfDate] = FormatQuoteDate(DayOfTheTimePlace(time_text, today).value_or(today));

  // A date in the place of the time: the service shows the last session's page before the
  // market opens. Name, market and unit are left as they were.
  if (TextPos("/", time_text) != 0) {
    for (int field = qfOpen; field <= qfUpdateTime; ++field) record[field] = "---";
    return true;
  }

  record[qfOpen] = ExtractBetween(page, kOpenCell, "</td>");
  record[qfHigh] = ExtractBetween(page, kHighCell, "</td>");
  record[qfLow] = ExtractBetween(page, kLowCell, "</td>");
  const std::string price_cell = ExtractBetween(page, kPriceCell, "</td>");
  record[qfClose] = ExtractBetween(price_cell, "<b>", "</b>");
  record[qfVolume] = ExtractBetween(page, kVolumeCell, "</td>");
  record[qfPrice] = record[qfClose];
  // The cell stops before "/td>", so a change that runs to the end of its cell still ends at "<".
  const std::string change_cell = ExtractBetween(page, kChangeCell, "/td>");
  const char* sign = TextPos("-", change_cell) != 0 ? "-" : "+";
  record[qfChange] = sign + ExtractBetween(change_cell, sign, "<");
  record[qfPrevClose] = ExtractBetween(page, kPrevCloseCell, "</td>");
  record[qfUpdateTime] = time_text;
  record[qfName] = ExtractBetween(page, "<td align=right>&nbsp;<b>", "</b>");
  record[qfMarket] = ExtractBetween(page, kMarketStart, kMarketEnd);
  record[qfTradingUnit] = ExtractBetween(page, kTradingUnitCell, kShares);
  return true;
}
