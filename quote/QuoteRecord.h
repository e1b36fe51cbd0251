// SPDX-License-Identifier: MIT
#pragma once

// The quote record: the 13 fields the scraper cuts out of a quote page, in slot order, each as
// the page's code page 932 bytes.

#include <array>
#include <string>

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
