// SPDX-License-Identifier: MIT
#include "quote/TickerLine.h"

#include "quote/TextSearch.h"
#include "text/Literals.h"

// Joins the price, change and update-time slots into one line, taking the arrow from the sign that
// leads the change.
std::string ComposeTickerText(const QuoteRecord& record, std::string previous) {
  const std::string& price = record[qfPrice];
  if (price.empty()) return previous;

  const std::string& change = record[qfChange];
  const int p = TextPos(" (", change);
  // `p` is 1-based: "+116.48 (+0.87%)" gives 8, which keeps 7 bytes.
  const std::string_view change_part =
      p > 1 ? std::string_view(change).substr(0, static_cast<std::size_t>(p - 1))
            : std::string_view{};
  // An empty part gets the up arrow; front() must not be called on it.
  const bool down = !change_part.empty() && change_part.front() == '-';

  std::string line;
  line.reserve(price.size() + change_part.size() + record[qfUpdateTime].size() + 8);
  line += down ? cp932::kDownArrow : cp932::kUpArrow;
  line += price;
  line += '(';
  line += change_part;
  line += ") ";
  line += record[qfUpdateTime];
  return line;
}
