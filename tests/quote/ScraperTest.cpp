// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "tests/CaseName.h"

#include <string>

#include "quote/QuoteRecord.h"
#include "quote/Yahoo.h"
#include "tests/quote/RecordingUi.h"
#include "text/Literals.h"

using namespace std::string_literals;

namespace {

// Makes an owning string of a marker view, so each + chain below has a std::string operand to join
// literals to.
std::string S(std::string_view v) { return std::string(v); }

// The cells of a quote page in the order the service lays them out, with `time` in the place
// of the update time and `change` as the change cell's content after "前日比<br".
std::string Page(const std::string& time = "15:00",
                 const std::string& change = "><font>+116.48 (+0.87%)</font></td>") {
  using namespace cp932;
  // A change argument has to start with the '>' that closes the "<br" tag left open by its marker,
  // as the default does. In the escaped names a hex escape ends at the first character that is not
  // a hex digit, so "\x8co" is the two bytes 8C 6F.
  return S("<html><table><tr><td align=right>&nbsp;<b>") +
         "\x93\xfa\x8co\x95\xbd\x8b\xcf</b>" +  // 日経平均
         "<b>" + S(kMarketStart) + "\x93\x8c\x8f\xd8" + S(kMarketEnd) +
         ">998407</b></td></tr>" +  // 東証
         "<tr><td>" + S(kPriceCell) + time + " <b>13,500.25</b></td>" + "<td>" + S(kChangeCell) +
         change + "<td>" + S(kPrevCloseCell) + "13,383.77</td>" + "<td>" + S(kOpenCell) +
         "13,400.00</td>" + "<td>" + S(kHighCell) + "13,550.10</td>" + "<td>" + S(kLowCell) +
         "13,380.02</td>" + "<td>" + S(kVolumeCell) + "1,234,000</td>" + "<td>" +
         S(kTradingUnitCell) + "1,000" + S(kShares) + "</td></tr></table></html>";
}

// gtest builds a new fixture for each test, so every test starts with no messages, empty slots and
// the fixed date 2008/6/4 unless it sets them itself.
class Scraper : public testing::Test {
 protected:
  RecordingUi ui;
  QuoteRecord record;
};

}  // namespace

TEST_F(Scraper, FillsEverySlotFromAFullPage) {
  EXPECT_TRUE(ParseQuotePage(Page(), ui, record));
  // 13,500.25 stands twice because the one price cell fills both the close and the price slot. The
  // whole record is compared, so a value landing in a neighbouring slot fails too.
  const QuoteRecord expected = {"2008/6/4",
                                "13,400.00",
                                "13,550.10",
                                "13,380.02",
                                "13,500.25",
                                "1,234,000",
                                "13,500.25",
                                "+116.48 (+0.87%)",
                                "13,383.77",
                                "15:00",
                                "\x93\xfa\x8co\x95\xbd\x8b\xcf",
                                "\x93\x8c\x8f\xd8",
                                "1,000"};
  EXPECT_EQ(record, expected);
  EXPECT_TRUE(ui.messages.empty());
}

// The page carries every normal cell as well as the not-found text, so the test shows that the
// text wins over cells that could be read. The "kept" name would reveal a record that was cleared
// as well as one that was overwritten.
TEST_F(Scraper, NotFoundPageShowsItsTextAndWritesNothing) {
  record[qfName] = "kept";
  const std::string page = Page() + "<p>" + S(cp932::kNotFound) + "</p>";
  EXPECT_FALSE(ParseQuotePage(page, ui, record));
  // Stops the test here if there is no message, since the next line indexes the first one.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], cp932::kNotFound);
  QuoteRecord untouched;
  untouched[qfName] = "kept";
  EXPECT_EQ(record, untouched);
}

TEST_F(Scraper, DateInTheTimePlaceWritesPlaceholdersAndKeepsNameMarketUnit) {
  // The second parse runs on the record this one fills, so a failure here ends the test.
  ASSERT_TRUE(ParseQuotePage(Page(), ui, record));
  // Moving the date between the two parses shows that the placeholder page writes the date slot
  // anew.
  ui.today = {2008, 12, 31};
  EXPECT_TRUE(ParseQuotePage(Page("6/3"), ui, record));
  EXPECT_EQ(record[qfDate], "2008/12/31");
  // The loop relies on the slots from qfOpen to qfUpdateTime being consecutive, with name, market
  // and trading unit after them.
  for (int f = qfOpen; f <= qfUpdateTime; ++f) EXPECT_EQ(record[f], "---") << f;
  EXPECT_EQ(record[qfName], "\x93\xfa\x8co\x95\xbd\x8b\xcf");
  EXPECT_EQ(record[qfMarket], "\x93\x8c\x8f\xd8");
  EXPECT_EQ(record[qfTradingUnit], "1,000");
}

TEST_F(Scraper, PlaceholderPageBeforeAnyFullPageLeavesTheLastSlotsEmpty) {
  // The page does hold a name and a trading unit; the slots stay empty because a placeholder page
  // leaves them as they were. That is also why the test above finds the values of its first parse.
  EXPECT_TRUE(ParseQuotePage(Page("6/3"), ui, record));
  EXPECT_EQ(record[qfName], "");
  EXPECT_EQ(record[qfTradingUnit], "");
}

TEST_F(Scraper, PageWithoutMarkersGivesEmptySlotsAndAPlusSign) {
  for (const std::string& page : {""s, "<html>nothing here</html>"s}) {
    // Stale text in every slot shows that a page without markers overwrites them all, with empty
    // strings where nothing was found.
    record.fill("old");
    EXPECT_TRUE(ParseQuotePage(page, ui, record));
    QuoteRecord expected;
    expected[qfDate] = "2008/6/4";
    // The plus sign is put in even when there is no change cell, so this slot is not empty like
    // the others.
    expected[qfChange] = "+";
    EXPECT_EQ(record, expected);
  }
}

struct ChangeCase {
  const char* what;
  // Follows the "<br" of the change marker, so each value begins with '>'.
  std::string cell;
  std::string expected;
};

class ChangeCell : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeCell, SignRule) {
  RecordingUi ui;
  QuoteRecord record;
  ParseQuotePage(Page("15:00", GetParam().cell), ui, record);
  EXPECT_EQ(record[qfChange], GetParam().expected);
}

// A minus anywhere in the cell, even inside markup or the percentage, is taken first, and the text
// runs from it to the next '<': ">+1 (-0.0%)</td>" gives "-0.0%)". With no minus the text starts
// at the plus, and with neither sign only "+" is left.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeCell,
    testing::Values(ChangeCase{"minus", ">-116.48 (-0.84%)</td>", "-116.48 (-0.84%)"},
                    ChangeCase{"plus", ">+116.48 (+0.84%)</td>", "+116.48 (+0.84%)"},
                    ChangeCase{"no sign", ">0</td>", "+"},
                    ChangeCase{"minus only in the percentage", ">+1 (-0.0%)</td>", "-0.0%)"},
                    ChangeCase{"minus only in markup", "><font color=a-b>+5</font></td>", "-b>+5"},
                    ChangeCase{"value running to the cell end", ">+3</td>", "+3"}),
    CaseName());

// The page has no "</td>" after the value, so the slot takes everything up to the end, markup
// included.
TEST_F(Scraper, MissingEndMarkerTakesTheRestOfThePage) {
  const std::string page = S(cp932::kOpenCell) + "13,400.00<p>tail";
  ParseQuotePage(page, ui, record);
  EXPECT_EQ(record[qfOpen], "13,400.00<p>tail");
}

TEST_F(Scraper, TimeComesFromTheFirstTradePriceEvenWithoutBr) {
  // A first "取引値" outside the price cell: the time is cut from there, the price is not.
  const std::string page = S(cp932::kPriceHead) + " note<br>09:01 <b>x</b></td>" + Page("15:00");
  // The time is cut between "<br>" and " <b>" of the first cell, giving "09:01", while the price
  // comes from the full page behind it.
  ParseQuotePage(page, ui, record);
  EXPECT_EQ(record[qfUpdateTime], "09:01");
  EXPECT_EQ(record[qfClose], "13,500.25");
  EXPECT_EQ(record[qfPrice], record[qfClose]);
}

TEST_F(Scraper, TimeWithoutBoldRunsToTheEndOfThePriceHead) {
  // There is a "<b>" here but no space before it, and the time ends only at " <b>"; so it runs on
  // to "</td>" and keeps the tag.
  const std::string page = S(cp932::kPriceCell) + "15:00<b>1</td>";
  ParseQuotePage(page, ui, record);
  EXPECT_EQ(record[qfUpdateTime], "15:00<b>1");
}

TEST_F(Scraper, MarketClosedByAnAsciiColonRunsOn) {
  // Neither the ASCII colon nor the "<b>" after it ends the market name. It runs to kMarketEnd,
  // and the "z" behind that is left out.
  const std::string page = S(cp932::kMarketStart) + "X:<b>y" + S(cp932::kMarketEnd) + "z";
  ParseQuotePage(page, ui, record);
  EXPECT_EQ(record[qfMarket], "X:<b>y");
}

TEST_F(Scraper, MarkersAreNotMatchedFromSecondBytes) {
  // ｱ is a single byte, but 0x81 0x8E starts a double-byte character; 8E 6E 92 6C would read as
  // 始値 from its second byte on.
  const std::string page = "\x81\x8en\x92l<br>bad</td>" + S(cp932::kOpenCell) + "good</td>";
  ParseQuotePage(page, ui, record);
  EXPECT_EQ(record[qfOpen], "good");
}

// The date slot tells the quote's day: the date of its time place for a quote of an earlier
// day, today for every other page.
struct DateCase {
  const char* what;
  std::string time;  // code page 932
  CivilDate today;
  std::string date;
};

// In the table below, literals are split before a digit because a hex escape would swallow it:
// "\x8e2" is not the byte 8E followed by '2'.
class QuoteDay : public testing::TestWithParam<DateCase> {};

TEST_P(QuoteDay, IsTheDayTheTimePlaceShows) {
  RecordingUi ui;
  ui.today = GetParam().today;
  QuoteRecord record;
  EXPECT_TRUE(ParseQuotePage(Page(GetParam().time), ui, record));
  EXPECT_EQ(record[qfDate], GetParam().date);
  // A time with a slash turns the page into a placeholder page, whose time and price slots hold
  // "---". In the other cases the time slot keeps the cell's text unchanged, even where it is no
  // valid date, such as month 13.
  if (GetParam().time.find('/') == std::string::npos) {
    EXPECT_EQ(record[qfUpdateTime], GetParam().time);
    EXPECT_EQ(record[qfPrice], "13,500.25");
  }
}

// 月 is 8C 8E and 日 is 93 FA in code page 932.
INSTANTIATE_TEST_SUITE_P(
    Table, QuoteDay,
    testing::Values(
        DateCase{"time_of_day_is_today", "15:00", {2027, 1, 3}, "2027/1/3"},
        DateCase{"earlier_day_this_year",
                 "1\x8c\x8e"
                 "2\x93\xfa",
                 {2027, 1, 3},
                 "2027/1/2"},
        DateCase{"day_of_last_year",
                 "12\x8c\x8e"
                 "30\x93\xfa",
                 {2027, 1, 3},
                 "2026/12/30"},
        DateCase{"todays_own_date",
                 "1\x8c\x8e"
                 "3\x93\xfa",
                 {2027, 1, 3},
                 "2027/1/3"},
        DateCase{"a_day_later_in_the_year_is_last_years",
                 "1\x8c\x8e"
                 "4\x93\xfa",
                 {2027, 1, 3},
                 "2026/1/4"},
        DateCase{"leap_day_reaches_the_last_leap_year",
                 "2\x8c\x8e"
                 "29\x93\xfa",
                 {2027, 3, 1},
                 "2024/2/29"},
        DateCase{"leap_day_of_this_year",
                 "2\x8c\x8e"
                 "29\x93\xfa",
                 {2028, 3, 1},
                 "2028/2/29"},
        DateCase{"no_such_day_is_today",
                 "2\x8c\x8e"
                 "30\x93\xfa",
                 {2027, 3, 1},
                 "2027/3/1"},
        DateCase{"no_such_month_is_today",
                 "13\x8c\x8e"
                 "1\x93\xfa",
                 {2027, 3, 1},
                 "2027/3/1"},
        DateCase{"three_digits_are_no_day",
                 "1\x8c\x8e"
                 "100\x93\xfa",
                 {2027, 3, 1},
                 "2027/3/1"},
        DateCase{"more_after_the_date_is_today",
                 "1\x8c\x8e"
                 "2\x93\xfa"
                 "x",
                 {2027, 3, 1},
                 "2027/3/1"},
        DateCase{"full_width_digits_are_no_day",
                 "\x82P\x8c\x8e"
                 "\x82Q\x93\xfa",
                 {2027, 3, 1},
                 "2027/3/1"},
        DateCase{"slash_date_of_the_placeholder_page_is_today", "6/3", {2027, 1, 3}, "2027/1/3"}),
    CaseName());

TEST(QuoteDate, NoLeadingZeros) {
  EXPECT_EQ(FormatQuoteDate({2008, 6, 4}), "2008/6/4");
  EXPECT_EQ(FormatQuoteDate({2008, 12, 31}), "2008/12/31");
  // Month and day are not padded, but the year is filled up to four digits.
  EXPECT_EQ(FormatQuoteDate({999, 1, 1}), "0999/1/1");
}

// QuoteValues is shared by the whole process, so this holds only while no test run before it
// writes there; the tests above parse into records of their own.
TEST(QuoteRecordGlobal, StartsEmpty) {
  for (const std::string& slot : QuoteValues) EXPECT_EQ(slot, "");
}
