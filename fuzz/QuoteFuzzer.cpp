// SPDX-License-Identifier: MIT
// Fuzzes the text search, the cut, the scraper and the ticker line, checking what must hold for
// any bytes. Input: one byte giving the marker's length, one giving the end marker's, then the
// marker, the end marker, and the rest as the text (also scraped as a page). Short inputs just
// give shorter pieces.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quote/QuoteRecord.h"
#include "quote/TextSearch.h"
#include "quote/TickerLine.h"
#include "quote/Yahoo.h"
#include "text/Cp932.h"
#include "text/Literals.h"

namespace {

// Aborting makes a broken invariant end the process, so a fuzzing run or a replay cannot pass over
// it.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Without a zero byte find gives npos, and substr then keeps the whole text.
std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

// The search done the plain way: mark second bytes by reading the text forwards (a lead byte
// takes the next byte with it), then take the first occurrence that is not on one.
int ReferenceTextPos(std::string_view marker, std::string_view text) {
  marker = UpToZero(marker);
  text = UpToZero(text);
  if (marker.empty() || text.empty()) return 0;
  std::vector<bool> second(text.size());
  // The inner ++i steps over the second byte, so one that itself looks like a lead byte opens no
  // new pair. For 0x81 0x81 0x41 only index 1 is marked, and 0x41 is a character of its own. A
  // lead byte at the very end pairs with nothing.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (IsLeadByte(static_cast<unsigned char>(text[i]))) second[++i] = true;
  // Retrying from at + 1 also finds an occurrence that overlaps a rejected one. The result counts
  // from 1, which leaves 0 free for "not found".
  for (std::size_t at = text.find(marker); at != std::string_view::npos;
       at = text.find(marker, at + 1))
    if (!second[at]) return static_cast<int>(at + 1);
  return 0;
}

void CheckTextPos(std::string_view marker, std::string_view text) {
  const int pos = TextPos(marker, text);
  Check(pos == ReferenceTextPos(marker, text), "TextPos agrees with the reference");
  if (pos == 0) return;
  const std::string_view m = UpToZero(marker);
  const std::string_view t = UpToZero(text);
  const auto at = static_cast<std::size_t>(pos - 1);
  Check(at + m.size() <= t.size() && t.compare(at, m.size(), m) == 0,
        "TextPos points at the marker's bytes before any zero byte");
  // A second test that needs no walk from the start: the byte before the run is no lead byte, so a
  // character ends there and the run pairs up from that point. Two lead bytes before the match
  // form one character; a single one would own the byte the match starts on.
  std::size_t run = 0;
  while (run < at && IsLeadByte(static_cast<unsigned char>(t[at - 1 - run]))) ++run;
  Check(run % 2 == 0, "TextPos never starts on a second byte");
}

void CheckExtractBetween(std::string_view source, std::string_view start, std::string_view end) {
  const std::string cut = ExtractBetween(source, start, end);
  const int p = ReferenceTextPos(start, source);
  if (p == 0) return Check(cut.empty(), "no start marker gives the empty text");
  // The search stops at a marker's zero byte, but the cut skips the marker's full length. With
  // source "ab" and start "ab\0c", p is 1 and from is 4, past the end, so the guard below must
  // give an empty rest instead of letting substr throw.
  const std::size_t from = static_cast<std::size_t>(p - 1) + start.size();
  const std::string_view rest = from < source.size() ? source.substr(from) : std::string_view{};
  const int q = ReferenceTextPos(end, rest);
  const std::string_view expected = q == 0 ? rest : rest.substr(0, static_cast<std::size_t>(q - 1));
  Check(cut == expected, "ExtractBetween cuts after the start marker up to the end marker");
  Check(cut.empty() || source.find(cut) != std::string_view::npos,
        "ExtractBetween returns a part of the source");
}

// The fixed date makes the same input give the same record on every run, and the collected
// messages let CheckParse count what was shown.
class FixedUi : public QuotePageUi {
 public:
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  CivilDate Today() override { return {2008, 6, 4}; }
  std::vector<std::string> messages;
};

void CheckTickerLine(const QuoteRecord& record) {
  const std::string previous = "previous";
  const std::string line = ComposeTickerText(record, previous);
  const std::string& price = record[qfPrice];
  if (price.empty()) return Check(line == previous, "no price keeps the previous line");

  const std::string_view change = record[qfChange];
  // For "-12 (-1.5%)" p is 4, the part is "-12" and the arrow points down. With no " (" (p is 0)
  // or one at the very start (p is 1) the part is empty, and an empty part takes the up arrow.
  const int p = ReferenceTextPos(" (", change);
  const std::string_view part = p > 1 ? change.substr(0, static_cast<std::size_t>(p - 1)) : "";
  const std::string_view arrow =
      !part.empty() && part.front() == '-' ? cp932::kDownArrow : cp932::kUpArrow;
  const std::string expected =
      std::string(arrow) + price + "(" + std::string(part) + ") " + record[qfUpdateTime];
  Check(line.starts_with(arrow), "the line starts with its arrow");
  Check(line == expected, "the line is arrow, price, (change), blank, time");
}

void CheckParse(std::string_view page) {
  QuoteRecord record;
  // A known value in every slot shows afterwards which ones the parser wrote and which it left
  // alone.
  for (int field = 0; field < kQuoteFieldCount; ++field) record[field] = "old";
  const QuoteRecord before = record;
  FixedUi ui;
  const bool filled = ParseQuotePage(page, ui, record);

  if (ReferenceTextPos(cp932::kNotFound, page) != 0) {
    Check(!filled, "the not-found page is refused");
    Check(record == before, "the not-found page leaves the record alone");
    Check(ui.messages.size() == 1 && ui.messages[0] == cp932::kNotFound,
          "the not-found page shows its text once");
    return;
  }
  Check(filled && ui.messages.empty(), "any other page fills the record without a message");
  Check(record[qfDate] == "2008/6/4", "the date is today's");
  Check(record[qfPrice] == record[qfClose], "price equals close");

  // The inner cut takes the price cell, the outer one the text between its first <br> and the next
  // " <b>". A slash in that text means a date stands where the time should be, which decides the
  // set of checks below.
  const std::string time_text =
      ExtractBetween(ExtractBetween(page, cp932::kPriceHead, "</td>"), "<br>", " <b>");
  if (ReferenceTextPos("/", time_text) != 0) {
    for (int field = qfOpen; field <= qfUpdateTime; ++field)
      Check(record[field] == "---", "a date for a time gives placeholders");
    for (int field = qfName; field <= qfTradingUnit; ++field)
      Check(record[field] == before[field], "a date for a time keeps name, market and unit");
  } else {
    Check(record[qfUpdateTime] == time_text, "the update time is the time text");
    Check(!record[qfChange].empty() && (record[qfChange][0] == '-' || record[qfChange][0] == '+'),
          "the change starts with its sign");
  }
  CheckTickerLine(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Asking for more than is left gives what is left. The prefix removed is the piece's real size,
  // since remove_prefix past the end is undefined. The bytes 3, 1, "abcde" give marker "abc", end
  // marker "d" and text "e".
  auto take = [&input](std::size_t n) {
    const std::string_view piece = input.substr(0, n);
    input.remove_prefix(piece.size());
    return piece;
  };
  const std::size_t marker_size = size > 0 ? data[0] : 0;
  const std::size_t end_size = size > 1 ? data[1] : 0;
  take(2);
  const std::string_view marker = take(marker_size);
  const std::string_view end = take(end_size);
  const std::string_view text = input;

  CheckTextPos(marker, text);
  CheckTextPos(end, text);
  CheckTextPos(marker, end);
  CheckExtractBetween(text, marker, end);
  CheckParse(text);

  // The ticker line on slots taken straight from the input, " (" and signs included.
  QuoteRecord record;
  // A marker length of zero leaves the price empty, which exercises the case where the previous
  // line is kept.
  record[qfPrice] = marker;
  record[qfChange] = text;
  record[qfUpdateTime] = end;
  CheckTickerLine(record);
  return 0;
}
