// SPDX-License-Identifier: MIT
#include "quote/Yahoo.h"

#include <cstdio>

#include "quote/TextSearch.h"
#include "text/Literals.h"

std::string FormatQuoteDate(CivilDate date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%d/%d", date.year, date.month, date.day);
  return text;
}

bool ParseQuotePage(std::string_view page, QuotePageUi& ui, QuoteRecord& record) {
  using namespace cp932;
  if (TextPos(kNotFound, page) != 0) {
    ui.ShowMessage(kNotFound);
    return false;
  }

  record[qfDate] = FormatQuoteDate(ui.Today());
  const std::string price_head = ExtractBetween(page, kPriceHead, "</td>");
  const std::string time_text = ExtractBetween(price_head, "<br>", " <b>");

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
