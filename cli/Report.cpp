// SPDX-License-Identifier: MIT
#include "cli/Report.h"

#include <nlohmann/json.hpp>

#include "cli/TerminalText.h"
#include "text/Cp932.h"
#include "text/Literals.h"

namespace {

// Turns one quote record into the text of a cycle: a single line, a name-and-value table or a JSON
// object. Values stay in code page 932 until each formatter converts them to UTF-8. This table and
// kJsonKeys are both indexed by the record's field number, so their order must match it and each
// other.
constexpr std::string_view kFieldNames[kQuoteFieldCount] = {
    cp932::kDateName,       cp932::kOpenName,       cp932::kHighName,  cp932::kLowName,
    cp932::kCloseName,      cp932::kVolumeName,     cp932::kPriceName, cp932::kChangeName,
    cp932::kPrevCloseName,  cp932::kUpdateTimeName, cp932::kIssueName, cp932::kMarketName,
    cp932::kTradingUnitName};

// An entry left out would still compile, but leave a null key at the end.
constexpr const char* kJsonKeys[kQuoteFieldCount] = {
    "date",   "open",      "high",       "low",  "close",  "volume",     "price",
    "change", "prevClose", "updateTime", "name", "market", "tradingUnit"};

std::string Fields(const QuoteRecord& record) {
  std::string out;
  for (int f = 0; f < kQuoteFieldCount; ++f) {
    out += Cp932ToUtf8(kFieldNames[f]);
    out += '\t';
    // Controls go after the conversion, since ReplaceControls takes UTF-8; a tab or line feed in a
    // value then cannot split the row. Empty fields keep their row.
    out += ReplaceControls(Cp932ToUtf8(record[f]));
    out += '\n';
  }
  return out;
}

// A few lines a person can read at a glance: the issue, then every field that has a value.
std::string Tooltip(const QuoteRecord& record, const std::string& ticker_line) {
  std::string out;
  if (!record[qfName].empty()) {
    out += Cp932ToUtf8(record[qfName]);
    if (!record[qfMarket].empty()) out += " (" + Cp932ToUtf8(record[qfMarket]) + ")";
    out += '\n';
  }
  if (!ticker_line.empty()) out += ticker_line + '\n';
  for (int f = 0; f < kQuoteFieldCount; ++f) {
    // Name and market already stand in the heading.
    if (f == qfName || f == qfMarket || f == qfClose || record[f].empty()) continue;
    out += Cp932ToUtf8(kFieldNames[f]) + " " + Cp932ToUtf8(record[f]) + '\n';
  }
  // Each piece above ends in a line feed; dropping the last lets the caller join the notice with
  // exactly one.
  if (!out.empty()) out.pop_back();
  return out;
}

// Compares code page 932 bytes, so it needs the ticker text before conversion. No leading arrow
// gives an empty class.
std::string TrendClass(std::string_view ticker_text) {
  if (ticker_text.starts_with(cp932::kUpArrow)) return "up";
  if (ticker_text.starts_with(cp932::kDownArrow)) return "down";
  return "";
}

}  // namespace

std::string FormatReport(OutputFormat format, const QuoteRecord& record,
                         const std::string& ticker_text, const std::string& notice) {
  const std::string line = Cp932ToUtf8(ticker_text);
  switch (format) {
    case OutputFormat::Line:
      return ReplaceControls(line) + '\n';
    case OutputFormat::Fields:
      return Fields(record);
    case OutputFormat::Json: {
      nlohmann::ordered_json fields;
      // ordered_json keeps insertion order, so the keys come out as kJsonKeys lists them.
      for (int f = 0; f < kQuoteFieldCount; ++f) fields[kJsonKeys[f]] = Cp932ToUtf8(record[f]);
      const std::string said = Cp932ToUtf8(notice);
      std::string tooltip = Tooltip(record, line);
      if (!said.empty()) tooltip += (tooltip.empty() ? "" : "\n") + said;
      const nlohmann::ordered_json report = {{"text", line},
                                             {"tooltip", tooltip},
                                             {"class", TrendClass(ticker_text)},
                                             {"notice", said},
                                             {"fields", fields}};
      // Indent -1 keeps the object on one line; the replace handler writes U+FFFD for invalid
      // UTF-8 where the default would throw.
      return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    }
  }
  // Reached only by a value outside the enumerators.
  return {};
}
