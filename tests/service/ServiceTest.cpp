// SPDX-License-Identifier: MIT
// The service's parts on a fake clock: the calendar, the request budget, the figures of a page,
// and the cache (when it asks upstream, what it keeps and tells, its threads).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <variant>

#include "service/Cache.h"
#include "service/Json.h"
#include "service/Market.h"
#include "service/Render.h"
#include "service/Settings.h"
#include "service/Sources.h"
#include "service/Upstream.h"

namespace svc {
namespace {

using namespace std::chrono_literals;

// The offset is appended here, so the tests write plain Tokyo times. Text that cannot be parsed
// fails the test at once, but a default WallTime is still returned: the empty optional is not
// dereferenced and the rest of the test runs on.
WallTime At(const std::string& text) {
  auto at = ParseInstant(text + "+09:00");
  EXPECT_TRUE(at) << text;
  return at.value_or(WallTime{});
}

// The casts are needed because std::chrono::month and day are built from unsigned. Nothing checks
// the date, so the caller must pass one that exists.
Day Date(int y, int m, int d) {
  return Day(std::chrono::year(y) / std::chrono::month(unsigned(m)) /
             std::chrono::day(unsigned(d)));
}

// The service's clock for these tests: it moves only when told (or slept on).
class FakeClock : public Clock {
 public:
  explicit FakeClock(WallTime start) : start_(start) {}
  // Both readings come from the same offset, so monotonic and wall time move together. The base of
  // 1000 s is the same for each FakeClock, whatever its start, and the restart test of the budget
  // relies on that.
  MonoTime Monotonic() override { return MonoTime(Seconds(1000.0 + offset)); }
  WallTime Now() override { return Add(start_, Seconds(offset.load())); }
  // Sleeping moves the clock and returns at once, so code that waits a minute on this clock costs
  // a test no real time.
  void Sleep(Seconds seconds) override { offset = offset + seconds.count(); }
  void Advance(double seconds) { offset = offset + seconds; }
  // This replaces the offset instead of adding to it, so the time given is absolute. Monotonic
  // time jumps by the same amount, as it would if the service had simply been left running until
  // then.
  void Set(WallTime when) { offset = Since(when, start_).count(); }
  // Seconds since start_. It is atomic because a fetch thread may read the clock through StandIn
  // while the test moves it.
  std::atomic<double> offset{0.0};

 private:
  WallTime start_;
};

// --- the calendar --------------------------------------------------------------------------

TEST(Calendar, TheWeekdayClosuresOfThreeYears) {
  // Month-day pairs, listing just the closures that fall on Monday to Friday. A holiday on a
  // Sunday therefore appears as its substitute: 3 May 2026 is a Sunday, and 6 May is listed. 22
  // September 2026 is there because it lies between two holidays.
  const std::map<int, std::string> closed = {
      {2025,
       "1-1 1-2 1-3 1-13 2-11 2-24 3-20 4-29 5-5 5-6 7-21 8-11 9-15 9-23 10-13 11-3 11-24 12-31"},
      {2026,
       "1-1 1-2 1-12 2-11 2-23 3-20 4-29 5-4 5-5 5-6 7-20 8-11 9-21 9-22 9-23 10-12 11-3 11-23 "
       "12-31"},
      {2027,
       "1-1 1-11 2-11 2-23 3-22 4-29 5-3 5-4 5-5 7-19 8-11 9-20 9-23 10-11 11-3 11-23 12-31"}};
  Calendar calendar;
  for (auto& [year, listed] : closed) {
    std::set<Day> expected;
    std::regex day(R"((\d+)-(\d+))");
    for (std::sregex_iterator it(listed.begin(), listed.end(), day), end; it != end; ++it)
      expected.insert(Date(year, std::stoi((*it)[1]), std::stoi((*it)[2])));
    std::set<Day> found;
    // Weekday numbers below 5 are Monday to Friday. Walking the whole year and comparing sets
    // catches both a closure the calendar does not know and a trading day it wrongly closes.
    for (Day d = Date(year, 1, 1); d < Date(year + 1, 1, 1); d += std::chrono::days(1))
      if (JstOfDay(d).weekday < 5 && !calendar.IsTradingDay(d)) found.insert(d);
    EXPECT_EQ(found, expected) << year;
  }
}

TEST(Calendar, WeekendsAndAddedDates) {
  // 18 December 2026 is an ordinary Friday, closed here only because it was handed to the
  // constructor. The Thursday before it must stay open, so an added date closes itself and not its
  // neighbours.
  Calendar calendar({Date(2026, 12, 18)});
  EXPECT_FALSE(calendar.IsTradingDay(Date(2026, 12, 19)));
  EXPECT_FALSE(calendar.IsTradingDay(Date(2026, 12, 20)));
  EXPECT_FALSE(calendar.IsTradingDay(Date(2026, 12, 18)));
  EXPECT_TRUE(calendar.IsTradingDay(Date(2026, 12, 17)));
}

TEST(Calendar, TheSessionsEdges) {
  Calendar calendar;
  // Each session includes its first second and excludes its closing one: 09:00:00 is in and
  // 11:30:00 is out, and likewise 12:30:00 and 15:30:00. The last three rows put the same hour on
  // a Saturday, an ordinary Monday and a holiday Monday.
  for (auto [when, open] :
       std::vector<std::pair<const char*, bool>>{{"2026-12-18T08:59:59", false},
                                                 {"2026-12-18T09:00:00", true},
                                                 {"2026-12-18T11:29:59", true},
                                                 {"2026-12-18T11:30:00", false},
                                                 {"2026-12-18T12:30:00", true},
                                                 {"2026-12-18T15:29:59", true},
                                                 {"2026-12-18T15:30:00", false},
                                                 {"2026-12-19T10:00:00", false},
                                                 {"2027-01-04T10:00:00", true},
                                                 {"2027-01-11T10:00:00", false}})
    EXPECT_EQ(calendar.InSession(At(when)), open) << when;
}

TEST(Calendar, TheNextOpen) {
  Calendar calendar;
  // An instant inside a session is its own next open, as the 10:00 row shows. The close does not
  // belong to the session, so 15:30 on 30 December already looks past 31 December, New Year's Day
  // and a weekend to Monday the 4th.
  for (auto [when, opens] : std::vector<std::pair<const char*, const char*>>{
           {"2026-12-18T08:00:00", "2026-12-18T09:00:00"},
           {"2026-12-18T11:45:00", "2026-12-18T12:30:00"},
           {"2026-12-18T10:00:00", "2026-12-18T10:00:00"},
           {"2026-12-30T15:30:00", "2027-01-04T09:00:00"},   // the New Year
           {"2027-01-08T16:00:00", "2027-01-12T09:00:00"}})  // Coming of Age Day
    EXPECT_EQ(calendar.NextOpen(At(when)), At(opens)) << when;
}

TEST(Schedule, ADelayedSource) {
  Calendar calendar;
  // With a delay of 30 minutes the figures go on changing for that long after a session ends: the
  // morning is over at 12:00 and the day at 16:00. No publication time is given, so the sessions
  // alone decide.
  Schedule schedule(calendar, 30min, std::nullopt);
  struct Row {
    const char* when;
    bool live;
    const char *last, *next;
  };
  // LastChange is the end of the latest finished session plus the delay, so at 11:59 it is still
  // 16:00 of the day before. NextChange is the plain opening time without the delay: 12:30, not
  // 13:00.
  for (const Row& r :
       {Row{"2026-12-18T08:59:00", false, "2026-12-17T16:00:00", "2026-12-18T09:00:00"},
        Row{"2026-12-18T11:59:00", true, "2026-12-17T16:00:00", "2026-12-18T12:30:00"},
        Row{"2026-12-18T12:10:00", false, "2026-12-18T12:00:00", "2026-12-18T12:30:00"},
        Row{"2026-12-18T15:59:00", true, "2026-12-18T12:00:00", "2026-12-21T09:00:00"},
        Row{"2026-12-18T16:00:00", false, "2026-12-18T16:00:00", "2026-12-21T09:00:00"},
        Row{"2026-12-20T12:00:00", false, "2026-12-18T16:00:00", "2026-12-21T09:00:00"},
        Row{"2027-01-03T12:00:00", false, "2026-12-30T16:00:00", "2027-01-04T09:00:00"}}) {
    EXPECT_EQ(schedule.Live(At(r.when)), r.live) << r.when;
    EXPECT_EQ(schedule.LastChange(At(r.when)), At(r.last)) << r.when;
    EXPECT_EQ(schedule.NextChange(At(r.when)), At(r.next)) << r.when;
  }
}

TEST(Schedule, AnEndOfDaySource) {
  Calendar calendar;
  // The publication time is in minutes after midnight in Tokyo: 16 * 60 + 30 = 990 is 16:30. Such
  // a source has one change on a trading day and is not live at any time in the table.
  Schedule schedule(calendar, 0s, 16 * 60 + 30);
  // The publication minute itself counts as already changed: at 16:30:00 on Friday the last change
  // is that instant and the next one is Monday's.
  for (auto [when, last, next] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"2026-12-18T12:00:00", "2026-12-17T16:30:00", "2026-12-18T16:30:00"},
           {"2026-12-18T16:30:00", "2026-12-18T16:30:00", "2026-12-21T16:30:00"},
           {"2026-12-21T09:00:00", "2026-12-18T16:30:00", "2026-12-21T16:30:00"}}) {
    EXPECT_FALSE(schedule.Live(At(when)));
    EXPECT_EQ(schedule.LastChange(At(when)), At(last)) << when;
    EXPECT_EQ(schedule.NextChange(At(when)), At(next)) << when;
  }
}

// --- the budget ----------------------------------------------------------------------------

TEST(Budget, SoManyAMinute) {
  FakeClock c(At("2026-12-18T10:00:00"));
  Budget b(3, c);
  EXPECT_TRUE(b.Take());
  EXPECT_TRUE(b.Take());
  EXPECT_TRUE(b.Take());
  EXPECT_FALSE(b.Take());
  // The window slides: a place comes free 60 s after the oldest request in it, not at the turn of
  // a clock minute. All three were taken at the same instant, so at 59.9 s nothing is free yet and
  // at 60 s there is room again.
  EXPECT_EQ(b.FreeAt(), c.Monotonic() + 60s);
  c.Advance(59.9);
  EXPECT_FALSE(b.Take());
  c.Advance(0.1);
  EXPECT_TRUE(b.Take());
  b.GiveBack();
  EXPECT_TRUE(b.Take());
}

TEST(Budget, APauseStopsEveryRequestAndIsBounded) {
  FakeClock c(At("2026-12-18T10:00:00"));
  // No limit per minute is set, so a refused Take can come only from the pause.
  Budget b(std::nullopt, c);
  b.Pause(90);
  EXPECT_FALSE(b.Take());
  EXPECT_EQ(b.Paused(), c.Monotonic() + 90s);
  b.Pause(10);  // a shorter pause does not end a longer one
  c.Advance(90);
  EXPECT_TRUE(b.Take());
  EXPECT_FALSE(b.Paused());
  // A source could name an absurd wait. The pause is cut to kLongestPause from now, so one bad
  // answer cannot silence the service for good.
  b.Pause(1e9);
  EXPECT_EQ(b.Paused(), c.Monotonic() + Seconds(Budget::kLongestPause));
}

TEST(Budget, AcquireWaitsForTheWindowWithinItsBound) {
  FakeClock c(At("2026-12-18T10:00:00"));
  Budget b(1, c);
  EXPECT_TRUE(b.Take());
  // The one request of the minute was just taken, so the next place is 60 s away. A bound of 30 s
  // cannot reach it and the call fails; a bound of exactly 60 s does. The wait goes through the
  // clock's Sleep, which is why the offset has moved afterwards.
  EXPECT_FALSE(b.Acquire(30));
  EXPECT_TRUE(b.Acquire(60));
  EXPECT_GE(c.offset.load(), 60);
}

// --- figures -------------------------------------------------------------------------------

Decimal D(const char* text) { return *Decimal::Parse(text); }

// The four figures the table below compares, as one value: a single EXPECT_EQ covers them, and the
// defaulted operator== leaves no field out.
struct Shown {
  std::string time, price, change, percent;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints the figures with it instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << s.time << " " << s.price << " " << s.change << " " << s.percent;
}

Shown Figures(const Quote& q, Day today) {
  PageFigures f = FiguresOf(q, today);
  return {f.time, f.price, f.change, f.percent};
}

// Prices come in as text and become Decimal without passing through a double, so 999.9 is exactly
// that. The time lies within Friday's afternoon session; rows that need another one change it.
Quote Q(long long code, const char* price, const char* previous) {
  Quote q;
  q.code = code;
  q.price = D(price);
  q.previous_close = D(previous);
  q.time = At("2026-12-18T15:05:00");
  return q;
}

TEST(Figures, TheLegacyForms) {
  Day today = Date(2026, 12, 18);
  // The quote is taken by value, so a row changes its own copy and can be written as one
  // expression.
  auto with = [](Quote q, auto change) {
    change(q);
    return q;
  };
  struct Row {
    const char* what;
    Quote q;
    Day today;
    Shown expected;
  };
  // The change is taken against the previous close and so is the percentage: 2750 - 2800 = -50,
  // and -50 / 2800 = -1.786 %, shown as -1.79. A zero change still carries its plus sign. In the
  // row before the opening the date shown is today's, 1/4, and not that of the quote, which is
  // from 18 December.
  std::vector<Row> rows = {
      {"a stock in whole yen", Q(7203, "2750", "2800"), today, {"15:05", "2,750", "-50", "-1.79"}},
      {"a stock with a tenth",
       Q(7203, "999.9", "1001"),
       today,
       {"15:05", "999.9", "-1.1", "-0.11"}},
      {"an index keeps two decimals",
       Q(998407, "38000", "37950.1"),
       today,
       {"15:05", "38,000.00", "+49.90", "+0.13"}},
      {"float noise beyond the source's precision",
       with(Q(998405, "2712.340088", "2720"), [](Quote& q) { q.max_decimals = 2; }),
       today,
       {"15:05", "2,712.34", "-7.66", "-0.28"}},
      {"no change is +0", Q(6758, "3240", "3240"), today, {"15:05", "3,240", "+0", "+0.00"}},
      {"a time in JST, without a leading zero",
       with(Q(6758, "1", "1"), [](Quote& q) { q.time = At("2026-12-18T09:00:00"); }),
       today,
       {"9:00", "1", "+0", "+0.00"}},
      {"a daily bar shows the session's close",
       with(Q(6758, "1", "1"), [](Quote& q) { q.daily = true; }),
       today,
       {"15:30", "1", "+0", "+0.00"}},
      {"millions",
       Q(9984, "1234567.5", "1234567"),
       today,
       {"15:05", "1,234,567.5", "+0.5", "+0.00"}},
      // An old quote shows its date, with no "/" that would blank the tray's figures.
      {"a quote of an earlier day",
       Q(7203, "2750", "2800"),
       Date(2026, 12, 27),
       {"12月18日", "2,750", "-50", "-1.79"}},
      {"the day is JST's: 15:00 UTC is the next day",
       with(Q(7203, "1", "1"), [](Quote& q) { q.time = *ParseInstant("2026-12-17T15:00:00Z"); }),
       today,
       {"0:00", "1", "+0", "+0.00"}},
      {"an old daily bar",
       with(Q(6758, "1", "1"), [](Quote& q) { q.daily = true; }),
       Date(2027, 3, 12),
       {"12月18日", "1", "+0", "+0.00"}},
      {"before the session opens",
       with(Q(6758, "1", "1"), [](Quote& q) { q.before_open = true; }),
       Date(2027, 1, 4),
       {"1/4", "1", "+0", "+0.00"}},
  };
  for (const Row& r : rows) EXPECT_EQ(Figures(r.q, r.today), r.expected) << r.what;
}

TEST(Figures, PageTextIsData) {
  Quote q = Q(7203, "1", "1");
  // Markup must arrive escaped and the escape character must be gone. Only the control character
  // itself is dropped: the harmless "[2J" after it stays as text, which the expected string below
  // includes.
  q.name = "<b>x</b>\x1b[2J&";
  std::string page = QuotePageText(FiguresOf(q, Date(2026, 12, 18)));
  EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;[2J&amp;"), std::string::npos);
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
}

TEST(Figures, TheErrorAnswerIsOneBoundedLine) {
  std::string many;
  // Seven bytes a turn, two characters of three bytes and a space, so 2100 bytes in all. The cut
  // to 400 bytes has every chance to fall inside a character, and the Printable comparison below
  // would show it.
  for (int i = 0; i < 300; ++i) many += "相場 ";
  std::string body = MessageLine(many + "\nsecond line");
  EXPECT_LE(body.size(), 400u);
  EXPECT_EQ(body.find('\n'), std::string::npos);
  EXPECT_EQ(Printable(body), body);  // whole UTF-8 characters
  EXPECT_EQ(MessageLine("bad\x1b[2J key\x07"), "bad[2J key");
  std::string page = NotFoundPageText(HtmlEscape(Printable("12\x1b[31m3")));
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
}

TEST(Figures, GiantNumbersAreMarkedBeforeAnyConversion) {
  // The numbers are judged by their written form. Expanding an exponent such as 999999999 into
  // digits could eat memory and time, so they are marked out of range while the document around
  // them still parses.
  for (const char* text : {"1e600000", "-1E+999999999", "1e-600000", "1e21",
                           "9999999999999999999999999999999999999999999"}) {
    auto json = ParseJson(std::string("{\"n\": ") + text + "}");
    ASSERT_TRUE(json) << text;
    EXPECT_EQ(json->Get("n")->kind, Json::kOutOfRange) << text;
  }
  auto json = ParseJson("{\"n\": 2712.340088}");
  ASSERT_TRUE(json);
  // At(2) gives the value as a whole number of hundredths: 2712.340088 is rounded to 2712.34 and
  // read as 271234.
  EXPECT_EQ(json->Get("n")->number.Quantize(2).At(2), 271234);
  // A hundred thousand open brackets would take a recursive parser as many levels deep, so the
  // text must be refused and not followed to its end. The next line holds the byte FF, which
  // occurs nowhere in valid UTF-8.
  EXPECT_FALSE(ParseJson(std::string(100000, '[')));
  EXPECT_FALSE(ParseJson("{\"a\": \"\xff\"}"));
}

TEST(RetryAfter, SecondsOrADate) {
  Answer a;
  a.headers["retry-after"] = "30";
  EXPECT_EQ(a.RetryAfter(), 30.0);
  // Text that is neither a number nor a date gives no value, which differs from 0: the caller can
  // then apply its own back-off.
  for (const char* none : {"soon", ""}) {
    a.headers["retry-after"] = none;
    EXPECT_FALSE(a.RetryAfter()) << none;
  }
  // A date that has passed means no wait, so the result is 0 and not a negative number of seconds.
  a.headers["retry-after"] = "Wed, 21 Oct 2015 07:28:00 GMT";
  EXPECT_EQ(a.RetryAfter(), 0.0);
}

// --- the cache -----------------------------------------------------------------------------

const char* kFriday1400 = "2026-12-18T14:00:00";
const char* kSaturday1000 = "2026-12-19T10:00:00";

// Answers a quote of the clock's time; `answers` maps a code to a failure to throw or a change
// to make to the quote.
class StandIn : public Source {
 public:
  // With instant set, Page has the answer by the time it returns, which keeps most of these tests
  // free of threads and waiting. The tests about threads switch it off after Make. Without a
  // rate_limit of its own, the source leaves the budget to the settings of the test.
  explicit StandIn(Clock& clock) : clock_(clock) {
    name = "stand-in";
    instant = true;
    rate_limit = std::nullopt;
  }
  Quote Fetch(long long code) override {
    {
      // The call is noted before the gate, so a test can count fetches that have begun but are
      // still held.
      std::lock_guard guard(lock);
      calls.push_back(code);
    }
    if (gated) {
      std::unique_lock guard(lock);
      // Waiting gives up the lock, so other fetches and Calls() go on meanwhile. The bound of 10 s
      // keeps a test that forgets to open the gate from hanging.
      open.wait_for(guard, 10s, [&] { return !gated; });
    }
    Quote q;
    q.code = code;
    q.price = D("100");
    q.previous_close = D("99");
    q.time = std::chrono::floor<std::chrono::seconds>(clock_.Now());
    std::variant<std::monostate, Failure, std::function<void(Quote&)>> answer;
    {
      // The planned answer is copied under the lock and used after it is released, so a change
      // function or a throw does not run with the lock held.
      std::lock_guard guard(lock);
      if (answers.count(code)) answer = answers.at(code);
    }
    if (auto* f = std::get_if<Failure>(&answer)) throw *f;
    if (auto* change = std::get_if<std::function<void(Quote&)>>(&answer)) (*change)(q);
    // One code stands for a fault that is no Failure: a standard exception whose text holds a
    // control sequence and the word "upstream". AFaultOfOursIsToldInOurWords looks for traces of
    // that text.
    if (code == 9999) throw std::out_of_range("invalid '\x1b]0;upstream'");
    return q;
  }
  // The flag is cleared under the lock that the waiting fetches use for their test, so a fetch
  // about to wait cannot miss the notification.
  void Open() {
    std::lock_guard guard(lock);
    gated = false;
    open.notify_all();
  }
  size_t Calls() {
    std::lock_guard guard(lock);
    return calls.size();
  }
  // Guards calls and answers, which fetch threads and the test both use. It is public so that a
  // test can hold it while walking through calls.
  std::mutex lock;
  std::condition_variable open;
  bool gated = false;
  std::vector<long long> calls;
  // A code without an entry gets the plain quote of 100 against 99. An entry may be replaced or
  // erased between asks, which is how the tests let a source fail and recover.
  std::map<long long, std::variant<std::monostate, Failure, std::function<void(Quote&)>>> answers;

 private:
  Clock& clock_;
};

class CacheTest : public ::testing::Test {
 protected:
  // Builds a fresh set and may be called several times in one test. The old cache goes first, then
  // the source, then the clock, because each refers to the ones after it. Settings of the source
  // that tests change later take effect since the cache refers to the source and holds no copy.
  Cache& Make(const char* start = kFriday1400, CacheSettings settings = {}) {
    cache.reset();
    source.reset();
    clock = std::make_unique<FakeClock>(At(start));
    source = std::make_unique<StandIn>(*clock);
    lines.clear();
    cache = std::make_unique<Cache>(*source, settings, *clock, [this](const std::string& line) {
      // A line may be told from a fetch thread while the test's own thread is running, hence the
      // lock.
      std::lock_guard guard(lines_lock);
      lines.push_back(line);
    });
    return *cache;
  }
  // Asks each code every `every` seconds for `seconds`: the upstream requests made.
  size_t AskFor(double seconds, std::vector<long long> codes = {7203}, double every = 1.0) {
    // The result is a difference, so successive calls count separate stretches of time. The clock
    // moves after each round: the first ask is made now, the last one `every` seconds before the
    // end, and the next call to AskFor starts exactly where this one stopped. With 3600 s and 10 s
    // that is 360 rounds.
    size_t before = source->Calls();
    for (int i = 0; i < int(seconds / every); ++i) {
      for (long long code : codes) cache->Page(code);
      clock->Advance(every);
    }
    return source->Calls() - before;
  }
  nlohmann::ordered_json Status() { return cache->Status(); }
  // A header that is absent and one that is empty both give "", so the tests that expect no notice
  // accept either.
  std::string Header(const Reply& r, const std::string& name) {
    for (auto& [n, v] : r.headers)
      if (n == name) return v;
    return "";
  }
  // Undoes percent-encoding, which carries the Japanese notices through a header. A "%" with fewer
  // than two characters after it is copied as it stands, so the substring never runs past the end.
  static std::string Unquote(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  // The gate is opened first, or held fetches would keep their threads alive. Then it waits up to
  // 5 s for the thread count to reach zero, because a thread still running would use the source
  // and the clock after the fixture has destroyed them.
  void TearDown() override {
    if (source) source->Open();
    if (cache) {
      for (int i = 0; i < 500 && cache->threads() > 0; ++i) std::this_thread::sleep_for(10ms);
    }
  }

  // Declared in the order they depend on each other, so destruction in reverse takes the cache
  // before the source and the source before the clock.
  std::unique_ptr<FakeClock> clock;
  std::unique_ptr<StandIn> source;
  std::unique_ptr<Cache> cache;
  std::mutex lines_lock;
  std::vector<std::string> lines;
};

// Starts from the default settings, so a test names just the ones it is about.
CacheSettings With(std::function<void(CacheSettings&)> change) {
  CacheSettings s;
  change(s);
  return s;
}

TEST_F(CacheTest, AClosedMarketAsksOnlyForWhatMayBeNew) {
  Make(kSaturday1000);
  // 3600 asks lead to one request: on a Saturday the first answer cannot be outdated before
  // Monday's opening.
  EXPECT_EQ(AskFor(3600), 1u) << "a code asked for the first time, once";
  auto market = Status()["market"];
  EXPECT_EQ(market["open"], false);
  EXPECT_EQ(market["closed_until"], "2026-12-21T09:00:00+09:00");
  EXPECT_EQ(Status()["codes"]["7203"]["next_request"], "2026-12-21T09:00:00+09:00");
  // A quote fetched during Friday's session (the machine slept since) is asked once more.
  Make(kFriday1400);
  AskFor(10);
  // The quote was fetched at 14:00 on Friday, and the figures went on changing until 16:00. It is
  // older than the last change, so it is fetched once more, and after that nothing is due until
  // Monday.
  clock->Set(At(kSaturday1000));
  EXPECT_EQ(AskFor(3600), 1u);
}

TEST_F(CacheTest, DuringTheSessionAndTheDelayAfterIt) {
  Make("2026-12-18T15:00:00");
  // With the default refresh of 60 s this is one request a minute from 15:00 to 16:00, the last
  // half hour of it being the source's delay. The last of them, at 15:59, came before the final
  // change at 16:00, so the next hour needs exactly one more and the hour after it none.
  EXPECT_EQ(AskFor(3600), 60u);
  EXPECT_EQ(AskFor(3600), 1u);
  EXPECT_EQ(AskFor(3600), 0u);
  EXPECT_EQ(
      Status()["codes"]["7203"]["next_request"].get<std::string>().rfind("2026-12-21T09:00", 0),
      0u);
}

TEST_F(CacheTest, AnEndOfDaySourceAsksOnceAfterPublication) {
  Make("2026-12-18T12:00:00");
  source->published = 16 * 60 + 30;
  // The publication time is set on the source first and the cache is built anew on it, so that its
  // schedule knows that time from the start. By the refresh of 1800 s alone the four hours that
  // follow would cost eight requests instead of one.
  cache = std::make_unique<Cache>(*source, With([](CacheSettings& s) { s.refresh = 1800; }), *clock,
                                  [](const std::string&) {});
  EXPECT_EQ(AskFor(4 * 3600, {7203}, 10), 1u);   // 12:00-16:00
  EXPECT_EQ(AskFor(3600, {7203}, 10), 1u);       // after 16:30
  EXPECT_EQ(AskFor(2 * 86400, {7203}, 60), 0u);  // the weekend
}

TEST_F(CacheTest, AlwaysAsksWheneverTheRefreshIsDue) {
  Make(kSaturday1000, With([](CacheSettings& s) { s.tokyo_hours = false; }));
  // With the trading hours switched off the refresh alone decides: 600 s at one request each 60 s
  // make ten, although it is Saturday.
  EXPECT_EQ(AskFor(600), 10u);
}

TEST_F(CacheTest, AFloodOfCodesStaysWithinTheBudget) {
  Make(kFriday1400, With([](CacheSettings& s) { s.rate_limit = 5; }));
  std::vector<long long> codes;
  for (long long c = 1000; c < 1100; ++c) codes.push_back(c);
  // A hundred codes compete for five requests. The first round uses them up, the next 59 s find
  // nothing free, and when the window has passed at 60 s exactly five more go out.
  EXPECT_EQ(AskFor(1, codes), 5u);
  EXPECT_EQ(AskFor(59, codes), 0u);
  EXPECT_EQ(AskFor(1, codes), 5u);
}

TEST_F(CacheTest, A429PausesTheWholeSource) {
  Cache& c = Make(kFriday1400, With([](CacheSettings& s) { s.refresh = 10; }));
  c.Page(7203);
  // The third argument is the wait the source asked for, in seconds. The failure comes at
  // 14:00:10, so the pause lasts until 14:02:10 and outweighs the refresh of 10 s.
  source->answers[7203] = Failure(Failure::kRateLimited, "HTTP 429", 120.0);
  clock->Advance(10);
  c.Page(7203);
  EXPECT_EQ(lines, std::vector<std::string>{"7203: stand-in: HTTP 429; next try in 120 s"});
  auto status = Status();
  EXPECT_EQ(status["codes"]["7203"]["next_request"], status["paused_until"]);
  EXPECT_EQ(status["paused_until"], "2026-12-18T14:02:10+09:00");
  source->answers.erase(7203);
  // These rounds end at 14:02:09, one second before the pause does. The code 6758 was not asked
  // before, so it has no older quote to fall back on and gets a 503. One second later both codes
  // are fetched again.
  EXPECT_EQ(AskFor(119, {7203, 6758}), 0u) << "no code asks meanwhile";
  EXPECT_EQ(c.Page(6758).status, 503) << "nothing cached: no quote";
  clock->Advance(1);
  EXPECT_EQ(AskFor(1, {7203, 6758}), 2u);
}

TEST_F(CacheTest, TheLeastRecentlyAskedGoFirst) {
  Cache& c = Make(kFriday1400, With([](CacheSettings& s) { s.max_codes = 3; }));
  // Asking for 1001 again makes it more recent than 1002, so when 1004 needs a place it is 1002
  // that goes, although 1001 came in first.
  for (long long code : {1001, 1002, 1003, 1001, 1004}) c.Page(code);
  std::vector<std::string> codes;
  auto status = Status();
  for (auto& [code, _] : status["codes"].items()) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<std::string>{"1001", "1003", "1004"}));
  // Quote pages are written in EUC-JP while this source text is UTF-8, so the words looked for
  // must be converted first.
  EXPECT_NE(c.Page(1001).body.find(ToEucJp("取引値")), std::string::npos);
}

TEST_F(CacheTest, ImplausibleFiguresAreRefusedByName) {
  Cache& c = Make(kFriday1400, With([](CacheSettings& s) { s.tokyo_hours = false; }));
  struct Row {
    std::function<void(Quote&)> change;
    const char* says;
  };
  // One bad figure a row. The quote time of 20 December is two days ahead of the clock, beyond the
  // one day allowed. Each row gets a code of its own, so no earlier quote or failure can answer in
  // its place.
  std::vector<Row> rows = {
      {[](Quote& q) { q.price = D("0"); }, "price 0"},
      {[](Quote& q) { q.previous_close = D("-1"); }, "previous_close -1"},
      {[](Quote& q) { q.volume = D("-5"); }, "volume -5"},
      {[](Quote& q) { q.time = At("1999-12-31T00:00:00"); }, "before 2000"},
      {[](Quote& q) { q.time = At("2026-12-20T14:00:00"); }, "more than a day ahead"}};
  long long code = 2000;
  for (const Row& r : rows) {
    source->answers[++code] = r.change;
    Reply reply = c.Page(code);
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body.rfind("stand-in の相場を退けました (", 0), 0u) << reply.body;
    // The offending field and value must reach both the reader of the page and the status, since a
    // bare refusal would not tell which figure was wrong.
    EXPECT_NE(reply.body.find(r.says), std::string::npos) << reply.body;
    std::string text = Status()["codes"][std::to_string(code)]["last_error"]["text"];
    EXPECT_NE(text.find(r.says), std::string::npos) << text;
  }
}

TEST_F(CacheTest, TheStatusAndTheAnswersHoldNoControlCharacters) {
  Cache& c = Make();
  source->answers[7203] = Transient("bad\x1b[2J\x07 answer");
  c.Page(7203);
  EXPECT_EQ(Status()["codes"]["7203"]["last_error"]["text"], "bad[2J answer");
  // A problem of the source as a whole is answered at once, without asking it for the code. The
  // reply uses the fourth argument, the words meant for the reader, cleaned of control characters,
  // and not the second.
  source->problem = Failure(Failure::kPermanent, "no key", std::nullopt, "no\x1b[31m key");
  Reply reply = c.Page(7203);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "no[31m key");
}

TEST_F(CacheTest, AFaultOfOursIsToldInOurWords) {
  Cache& c = Make();
  c.Page(9999);
  std::string text = Status()["codes"]["9999"]["last_error"]["text"];
  // An exception that is not a Failure is told by its type alone. Its own text may quote anything,
  // so it must reach neither the status nor the log line checked below.
  EXPECT_EQ(text, "an internal fault (std::out_of_range)");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().find("upstream"), std::string::npos);
}

TEST_F(CacheTest, NoQuoteIsToldWhyAndWhenTheNextTryIs) {
  struct Row {
    Failure failure;
    const char* words;
  };
  // Each text has a Japanese half and an English one. The first row shows that the short reason is
  // used and the address is left out. The next try is 14:00 plus the back-off of 60 s, but the 120
  // s of the third row come from its Retry-After.
  std::vector<Row> rows = {
      {Transient("cannot reach http://x: Connection refused", Failure::kUnreachable,
                 "Connection refused"),
       "stand-in に接続できません (Connection refused)。次は 14:01 / cannot reach stand-in "
       "(Connection "
       "refused); next try 14:01"},
      {Transient("HTTP 500 Internal Server Error"),
       "stand-in の答えを読めません (HTTP 500 Internal Server Error)。次は 14:01 / cannot read the "
       "answer "
       "of stand-in (HTTP 500 Internal Server Error); next try 14:01"},
      {Failure(Failure::kRateLimited, "HTTP 429 Too Many Requests", 120.0),
       "stand-in が要求の多すぎを告げました (HTTP 429、Retry-After 120 秒)。次は 14:02 / stand-in "
       "answered too many requests (HTTP 429, Retry-After 120 s); next try 14:02"}};
  for (const Row& r : rows) {
    // A fresh cache for each row, so that the back-off starts at its first step and no earlier
    // failure counts.
    Cache& c = Make(kFriday1400, With([](CacheSettings& s) { s.backoff = 60; }));
    source->answers[7203] = r.failure;
    Reply reply = c.Page(7203);
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(Header(reply, "Kabu-Quote-Service-State"), "unavailable");
    EXPECT_EQ(Header(reply, "Kabu-Quote-Service-Notice"), "");
    EXPECT_EQ(reply.body, r.words);
  }
}

TEST_F(CacheTest, A429NamesTheBudget) {
  Cache& c = Make(kSaturday1000, With([](CacheSettings& s) { s.rate_limit = 30; }));
  // No Retry-After is given here, so instead of a wait the text names the limit the user can
  // lower, in both languages.
  source->answers[7203] = Failure(Failure::kRateLimited, "HTTP 429 Too Many Requests");
  std::string words = c.Page(7203).body;
  EXPECT_NE(words.find("1 分に 30 回まで"), std::string::npos) << words;
  EXPECT_NE(words.find("at most 30 times a minute"), std::string::npos) << words;
}

TEST_F(CacheTest, AnOldQuoteGetsItsFailureBesideItAndANewOneNone) {
  Cache& c = Make();  // the stand-in is 30 minutes late
  Reply first = c.Page(7203);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(Header(first, "Kabu-Quote-Service-Notice"), "");
  source->answers[7203] = Transient("down", Failure::kUnreachable, "timed out");
  // At 14:01:01 the refresh fails, but the quote is just 61 s old and the page stays free of
  // notices. Thirty rounds of a minute later, at 14:31:01, the same quote is old enough for its
  // failure to be told, still with status 200 and its figures.
  clock->Advance(61);
  EXPECT_EQ(Header(c.Page(7203), "Kabu-Quote-Service-Notice"), "") << "late, but not yet old";
  AskFor(30 * 60, {7203}, 60);
  Reply old = c.Page(7203);
  EXPECT_EQ(old.status, 200);
  EXPECT_NE(old.body.find(ToEucJp("取引値")), std::string::npos);
  std::string told = Unquote(Header(old, "Kabu-Quote-Service-Notice"));
  // The minutes of the next try are left open, because they depend on how far the back-off has
  // grown by then.
  EXPECT_TRUE(std::regex_search(
      told, std::regex("^stand-in に接続できません \\(timed out\\)。次は 14:\\d\\d / ")))
      << told;
  source->answers.erase(7203);
  // The source answers again, but the next try may still lie some minutes ahead; ten minutes of
  // asking reach it.
  AskFor(600, {7203}, 60);
  EXPECT_EQ(Header(c.Page(7203), "Kabu-Quote-Service-Notice"), "")
      << "told no more once it answers";
}

TEST_F(CacheTest, TheFirstAskThatFindsNoAnswerInTimeIsPending) {
  Cache& c = Make(kFriday1400, With([](CacheSettings& s) { s.answer_within = 0.2; }));
  source->instant = false;
  // The fetch is held at the gate, so Page runs out its 0.2 s without an answer. That is "pending"
  // and not "unavailable": nothing has failed yet.
  source->gated = true;
  Reply reply = c.Page(7203);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(Header(reply, "Kabu-Quote-Service-State"), "pending");
  EXPECT_EQ(
      reply.body,
      "7203 の最初の相場を stand-in に尋ねています / asking stand-in for the first quote of 7203");
}

TEST_F(CacheTest, ASourceWithANoticeSaysItOnEveryPage) {
  Cache& c = Make();
  source->notice = {{"見本です", "a sample"}};
  EXPECT_EQ(Unquote(Header(c.Page(7203), "Kabu-Quote-Service-Notice")), "見本です / a sample");
}

TEST_F(CacheTest, AtMostAFewFetchThreads) {
  // With no time to wait, Page starts a fetch or leaves it and returns, so ten codes are asked for
  // while the first fetches are still held.
  Cache& c = Make(kFriday1400, With([](CacheSettings& s) { s.answer_within = 0; }));
  source->instant = false;
  source->gated = true;
  for (long long code = 1000; code < 1010; ++code) c.Page(code);
  // Threads need real time to reach the source, so the test polls for up to 2 s instead of
  // trusting a fixed sleep. The count compared next must be exact: more calls would mean the limit
  // was passed.
  for (int i = 0; i < 200 && source->Calls() < size_t(Cache::kMaxThreads); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(source->Calls(), size_t(Cache::kMaxThreads));
  int running = 0;
  auto status = Status();
  for (auto& [code, e] : status["codes"].items()) running += e["next_request"] == "running";
  EXPECT_EQ(running, Cache::kMaxThreads);
  source->Open();
  for (int i = 0; i < 500 && c.threads() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(c.threads(), 0);
  // 1009 was asked for when all the threads were taken and got none. Now that they are free,
  // asking again must start its fetch.
  c.Page(1009);
  for (int i = 0; i < 500 && source->Calls() < 5; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(source->calls.back(), 1009);
}

TEST_F(CacheTest, AThreadThatCannotStartFreesItsCode) {
  Cache& c = Make();
  source->instant = false;
  // Replaces the start of a thread by the error std::thread gives when the system has no resources
  // left for one.
  c.spawn = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Reply reply = c.Page(7203);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(Header(reply, "Kabu-Quote-Service-State"), "pending");
  // A code left marked as running would not be fetched again, since a fetch would seem to be under
  // way.
  EXPECT_NE(Status()["codes"]["7203"]["next_request"], "running");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot start a fetch thread"), std::string::npos);
  c.spawn = [](std::function<void()> run) { std::thread(std::move(run)).detach(); };
  clock->Advance(60);
  c.Page(7203);
  for (int i = 0; i < 500 && source->Calls() < 1; ++i) std::this_thread::sleep_for(10ms);
  // One call in all: the failed start did not reach the source, and the later ask did.
  EXPECT_EQ(source->calls, std::vector<long long>{7203});
}

// --- settings ------------------------------------------------------------------------------

TEST(Settings, TheFileFillsInWhatTheCommandLineLeavesAndTheTableTheRest) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/kabu-settings-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string path = std::string(folder) + "/quote-service.conf";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(
      "source = sample\nrefresh = 5\nclosed-on = 2026-12-30, 2027-01-04\nmarket-hours = "
      "always\nquiet = yes\n",
      f);
  std::fclose(f);
  // refresh stands in both places, 5 in the file and 7 here, and the command line wins. What
  // neither names, such as max_codes, keeps the default of the table.
  Parsed p = ParseSettings(
      {"--config", path, "--refresh", "7", "--pretend-now", "2026-12-18T09:00:00+09:00"});
  // The file and its folder are removed before the first expectation, so a failing check leaves
  // nothing behind in /tmp.
  std::remove(path.c_str());
  rmdir(folder);
  EXPECT_FALSE(p.problem);
  EXPECT_EQ(p.settings.source, "sample");
  EXPECT_EQ(p.settings.refresh, 7.0);
  EXPECT_EQ(p.settings.closed_on, (std::set<Day>{Date(2026, 12, 30), Date(2027, 1, 4)}));
  EXPECT_EQ(p.settings.market_hours, "always");
  EXPECT_TRUE(p.settings.quiet);
  EXPECT_EQ(p.settings.max_codes, 500);
  EXPECT_EQ(p.settings.answer_within, 2.0);
  EXPECT_EQ(p.settings.host, "127.0.0.1");
  EXPECT_EQ(p.settings.pretend_now, At("2026-12-18T09:00:00"));
  EXPECT_FALSE(p.settings.rate_limit);
}

TEST(Settings, ThePretendedClockStartsThereAndMovesOn) {
  WallTime start = At("2026-12-18T09:00:00");
  OffsetClock clock(start);
  WallTime first = clock.Now();
  // This clock runs on real time, so a few seconds are allowed for a slow machine. The sleep below
  // makes sure a later reading differs from the first.
  EXPECT_LT(std::chrono::abs(first - start), std::chrono::seconds(5));
  std::this_thread::sleep_for(20ms);
  EXPECT_GT(clock.Now(), first);
}

}  // namespace
}  // namespace svc

namespace svc {
namespace {

// A file that cannot be opened gives an empty string. The manual tests then find no entries and
// fail on the comparison of the option sets.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// {tag: (argument, text)} of a manual section's .TP paragraphs.
std::map<std::string, std::pair<std::string, std::string>> Entries(const std::string& body) {
  std::map<std::string, std::pair<std::string, std::string>> found;
  // Matches the paragraph mark and the tag line after it. The first group is the tag, the second
  // the argument in quotes without its leading blanks: .BI --port " number" gives "--port" and
  // "number". A plain .B line leaves the second group empty.
  std::regex tp(R"re(^\.TP\n\.BI? +(\S+)(?: +"\s*([^"]*)")?\n)re", std::regex::multiline);
  std::vector<std::pair<size_t, std::smatch>> heads;
  for (std::sregex_iterator it(body.begin(), body.end(), tp), end; it != end; ++it)
    heads.emplace_back(size_t(it->position()), *it);
  for (size_t i = 0; i < heads.size(); ++i) {
    // An entry's text runs from the end of its own tag line to the start of the next entry, or to
    // the end of the section for the last one.
    size_t start = heads[i].first + size_t(heads[i].second.length());
    size_t stop = i + 1 < heads.size() ? heads[i + 1].first : body.size();
    std::string text = body.substr(start, stop - start);
    // Takes the formatting macro off the front of a line but keeps its words. Runs of white space,
    // line breaks included, then become single blanks, so a phrase is found even where the manual
    // breaks it: ".B 60" followed by "(the default)" becomes "60 (the default)".
    text = std::regex_replace(text, std::regex(R"(^\.[A-Z]+ ?)", std::regex::multiline), "");
    std::string words, word;
    std::istringstream split(text);
    while (split >> word) words += (words.empty() ? "" : " ") + word;
    found[heads[i].second[1]] = {heads[i].second[2], words};
  }
  return found;
}

std::map<std::string, std::string> Sections(std::string text) {
  // The escapes are undone before anything is looked up, since the manual writes an option as
  // \-\-port while the table gives it as port. Taking text by value leaves the caller's string
  // alone.
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\&)"), "");
  std::map<std::string, std::string> sections;
  std::regex sh(R"(^\.SH +(.*)$)", std::regex::multiline);
  std::vector<std::pair<size_t, std::smatch>> heads;
  for (std::sregex_iterator it(text.begin(), text.end(), sh), end; it != end; ++it)
    heads.emplace_back(size_t(it->position()), *it);
  for (size_t i = 0; i < heads.size(); ++i) {
    size_t start = heads[i].first + size_t(heads[i].second.length());
    size_t stop = i + 1 < heads.size() ? heads[i + 1].first : text.size();
    // Stored without the heading line itself. Of two sections with the same title the later one
    // would replace the earlier.
    sections[heads[i].second[1]] = text.substr(start, stop - start);
  }
  return sections;
}

TEST(Manual, ItListsExactlyTheTablesOptionsWithTheirDefaultsAndBounds) {
  auto listed =
      Entries(Sections(ReadText(KABU_SOURCE_DIR "/tools/kabu-quote-service.1"))["OPTIONS"]);
  std::set<std::string> options, tags;
  for (auto& [tag, _] : listed) tags.insert(tag);
  for (const SettingFacts& s : SettingsTable()) {
    if (!s.option) continue;
    std::string option = "--" + s.name;
    options.insert(option);
    auto found = listed.find(option);
    // An option the manual lacks is not reported here: the comparison of the two sets at the end
    // names it, together with tags the table does not know.
    if (found == listed.end()) continue;
    auto& [argument, text] = found->second;
    EXPECT_EQ(argument, s.metavar) << option;
    if (s.default_text.rfind("default: the source's", 0) == 0) {
      EXPECT_NE(text.find("the source's"), std::string::npos) << option;
    } else if (s.default_text.rfind("default ", 0) == 0) {
      // Drops the word "default" and its blank, eight characters, so "default 60" leaves "60". The
      // manual may write either "default 60" or "60 (the default)".
      std::string value = s.default_text.substr(8);
      EXPECT_TRUE(text.find(s.default_text) != std::string::npos ||
                  text.find(value + " (the default)") != std::string::npos)
          << option << ": " << text;
    }
    std::smatch most;
    // Takes the number at the very end of the limits, which is the upper bound. Limits that do not
    // end in a digit are not checked.
    if (std::regex_search(s.limits, most, std::regex(R"(([0-9]+)$)"))) {
      EXPECT_NE(text.find(most[1].str()), std::string::npos) << option << ": " << text;
    }
  }
  EXPECT_EQ(tags, options);
}

TEST(Manual, EachSourcesDefaultsAreTheSourcesOwn) {
  auto listed =
      Entries(Sections(ReadText(KABU_SOURCE_DIR "/tools/kabu-quote-service.1"))["SOURCES"]);
  for (const char* name : {"yahoo", "jquants", "command", "sample"}) {
    Settings s;
    s.source = name;
    s.command = {"true"};
    s.api_key_file = "/nonexistent";
    SystemClock clock;
    auto source = MakeSource(s, clock);
    // A source the manual lacks gives an empty entry here, and the searches below then fail for it
    // by name.
    const std::string& text = listed[name].second;
    if (source->refresh > 0) {
      EXPECT_NE(text.find("Default refresh " + G(source->refresh) + " s"), std::string::npos)
          << name;
    }
    if (source->rate_limit) {
      EXPECT_NE(text.find("at most " + std::to_string(*source->rate_limit) + " requests a minute"),
                std::string::npos)
          << name;
    }
  }
}

}  // namespace
}  // namespace svc

namespace svc {
namespace {

TEST(JQuants, TheKeyIsRedactedInAnyCaseAndEncoding) {
  const std::string key = "jq-TEST-KEY-0123456789abcdef";
  std::string upper = key;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The first copy differs from the key in case, the second went through percent-encoding.
  // Encoding does not alter the key's letters, digits and hyphens, so just the added slash becomes
  // %2F, and it must survive beside the redacted key.
  EXPECT_EQ(RedactKey(key, upper + " " + PercentEncode(key + "/")), "[key] [key]%2F");
}

}  // namespace
}  // namespace svc

namespace svc {
namespace {

// The faults a probe from outside found, each mended here.

TEST_F(CacheTest, CodesOnlyAskedNeverPushOutACodeShown) {
  Cache& c = Make(kFriday1400, With([](CacheSettings& s) {
                    s.max_codes = 3;
                    s.rate_limit = 1;
                  }));
  c.Page(7203);                                                   // the tray's code, answered
  for (long long code = 1000; code < 1010; ++code) c.Page(code);  // no budget left: never fetched
  auto status = Status();
  EXPECT_TRUE(status["codes"].contains("7203"));
  // 7203 stays with two of the ten others: codes that have nothing to show push out one another
  // and not the one that has a quote.
  EXPECT_EQ(status["codes"].size(), 3u);
}

TEST_F(CacheTest, ANewCodeDoesNotEvictItselfWhenEveryOtherIsFetching) {
  Cache& c = Make(kFriday1400, With([](CacheSettings& s) {
                    s.max_codes = 1;
                    s.answer_within = 0;
                  }));
  source->instant = false;
  source->gated = true;
  c.Page(1001);
  // Waits until 1001 has reached the gate, so that its fetch is truly running when 1002 comes and
  // the single place is taken by a code that cannot be dropped.
  for (int i = 0; i < 200 && source->Calls() < 1; ++i) std::this_thread::sleep_for(10ms);
  c.Page(1002);
  auto status = Status();
  EXPECT_TRUE(status["codes"].contains("1002"));
  source->Open();
}

class Unknowing : public StandIn {
 public:
  using StandIn::StandIn;
  bool Unknown(long long code) override { return code > 9999; }
};

TEST(Cache, ACodeTheSourceDoesNotKnowCostsNoRequest) {
  FakeClock clock(At(kFriday1400));
  Unknowing source(clock);
  CacheSettings s;
  // A budget of one makes any wasted request visible: had one of the ten unknown codes used it,
  // the last ask for 7203 would get no quote.
  s.rate_limit = 1;
  Cache cache(source, s, clock, [](const std::string&) {});
  for (long long code = 10000; code < 10010; ++code)
    EXPECT_NE(cache.Page(code).body.find(ToEucJp("に一致する銘柄は見つかりませんでした")),
              std::string::npos);
  EXPECT_EQ(cache.Status()["upstream_requests"], 0);
  EXPECT_EQ(cache.Page(7203).status, 200) << "the budget is whole";
}

TEST_F(CacheTest, A429WithoutRetryAfterDoublesTheSourcesPauseAcrossCodes) {
  Cache& c = Make(kFriday1400, With([](CacheSettings& s) {
                    s.backoff = 10;
                    s.backoff_max = 600;
                  }));
  std::vector<std::string> waits;
  long long code = 1000;
  for (int round = 0; round < 4; ++round) {
    source->answers[++code] = Failure(Failure::kRateLimited, "HTTP 429");
    c.Page(code);
    auto paused = Status()["paused_until"];
    ASSERT_FALSE(paused.is_null());
    waits.push_back(paused);
    // Longer than any pause reached here, so the next round starts unpaused and its own 429 sets
    // the next wait.
    clock->Advance(700);
  }
  // The waits are 10, 20, 40 and 80 s although each round uses a new code, so the doubling belongs
  // to the source. Rounds start 700 s apart: the second at 14:11:40 plus 20 s gives 14:12:00, the
  // fourth at 14:35:00 plus 80 s gives 14:36:20.
  EXPECT_EQ(waits,
            (std::vector<std::string>{"2026-12-18T14:00:10+09:00", "2026-12-18T14:12:00+09:00",
                                      "2026-12-18T14:24:00+09:00", "2026-12-18T14:36:20+09:00"}));
}

}  // namespace
}  // namespace svc

namespace svc {
namespace {

// Every figure of one page has the same decimals, the finest any of them needs: a tenth in the
// price gives the whole-yen close a ".0" too, and float noise in a source's figure does not
// reach the page beyond its precision.
TEST(Figures, OneQuoteOneDecimalConvention) {
  struct Row {
    const char* what;
    std::array<const char*, 5> figures;  // price, previous close, open, high, low
    int max_decimals;
    std::array<const char*, 6> expected;  // price, change, previous close, open, high, low
  };
  // In the third row 2900.000001 is first rounded to two decimals and then needs none, so the
  // tenth in the price decides and it is shown as 2,900.0. The index needs one decimal for 37950.1
  // but gets its minimum of two.
  for (const Row& r :
       {Row{"a tenth in the price",
            {"2950.5", "2900", "2900", "2960.5", "2890"},
            4,
            {"2,950.5", "+50.5", "2,900.0", "2,900.0", "2,960.5", "2,890.0"}},
        Row{"a tenth in the low only",
            {"2950", "2900", "2900", "2960", "2889.5"},
            4,
            {"2,950.0", "+50.0", "2,900.0", "2,900.0", "2,960.0", "2,889.5"}},
        Row{"float noise within two decimals",
            {"2950.5", "2900.000001", "2899.999999", "2960.5", "2890"},
            2,
            {"2,950.5", "+50.5", "2,900.0", "2,900.0", "2,960.5", "2,890.0"}},
        Row{"an index: two at least",
            {"38000", "37950.1", "38000", "38010", "37900"},
            4,
            {"38,000.00", "+49.90", "37,950.10", "38,000.00", "38,010.00", "37,900.00"}}}) {
    // The row's label chooses the code: one with "index" in it is tested under an index code, the
    // others as a stock. Rewording a label can therefore change what its row tests.
    Quote q = Q(std::string(r.what).find("index") != std::string::npos ? 998407 : 7203,
                r.figures[0], r.figures[1]);
    q.open = D(r.figures[2]);
    q.high = D(r.figures[3]);
    q.low = D(r.figures[4]);
    q.max_decimals = r.max_decimals;
    PageFigures f = FiguresOf(q, Date(2026, 12, 18));
    EXPECT_EQ((std::array<std::string, 6>{f.price, f.change, f.prev_close, f.open, f.high, f.low}),
              (std::array<std::string, 6>{r.expected[0], r.expected[1], r.expected[2],
                                          r.expected[3], r.expected[4], r.expected[5]}))
        << r.what;
  }
}

// `command =` of the file belongs to `source = command`: another source named on the command
// line (a source tried by hand) leaves it out; a file without that source is told, naming the
// file's setting, not a `--` that nobody typed.
TEST(Settings, TheFilesProgramAndItsSource) {
  struct Row {
    const char *what, *text;
    std::vector<std::string> argv;
    const char* source;
    std::vector<std::string> program;
    const char* says;
  };
  // In the last two rows the settings are still filled in although a problem is reported, so
  // source and program are compared there too. The program is split at blanks into its arguments.
  std::vector<Row> rows = {{"its own source",
                            "source = command\ncommand = prog x\n",
                            {},
                            "command",
                            {"prog", "x"},
                            nullptr},
                           {"another source tried by hand",
                            "source = command\ncommand = prog x\n",
                            {"--source", "yahoo", "--port", "0"},
                            "yahoo",
                            {},
                            nullptr},
                           {"no source in the file",
                            "command = prog x\n",
                            {},
                            "yahoo",
                            {"prog", "x"},
                            "command = is for source = command, and the file sets no source; set "
                            "source = command, or take "
                            "command out"},
                           {"another source in the file",
                            "source = sample\ncommand = prog\n",
                            {},
                            "sample",
                            {"prog"},
                            "command = is for source = command, not source = sample; set source = "
                            "command, or take command "
                            "out"}};
  for (const Row& r : rows) {
    char folder[] = "/tmp/kabu-settings-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string path = std::string(folder) + "/quote-service.conf";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(r.text, f);
    std::fclose(f);
    // Sets the mode outright, so the result does not depend on the umask the tests happen to run
    // under.
    chmod(path.c_str(), 0644);
    std::vector<std::string> argv = {"--config", path};
    argv.insert(argv.end(), r.argv.begin(), r.argv.end());
    Parsed p = ParseSettings(argv);
    std::remove(path.c_str());
    rmdir(folder);
    EXPECT_EQ(p.settings.source, r.source) << r.what;
    EXPECT_EQ(p.settings.command, r.program) << r.what;
    // A null pointer means the row expects no problem. Otherwise the whole message is compared,
    // with the path of the file in front.
    if (r.says) {
      EXPECT_EQ(p.problem, path + ": " + r.says) << r.what;
    } else {
      EXPECT_FALSE(p.problem) << r.what << ": " << p.problem.value_or("");
    }
  }
}

}  // namespace
}  // namespace svc

namespace svc {
namespace {

TEST(Budget, ItsRequestsAndPauseOutliveARestart) {
  FakeClock before(At("2026-12-18T10:00:00"));
  Budget b(2, before);
  EXPECT_TRUE(b.Take());
  EXPECT_TRUE(b.Take());
  b.Pause(30);
  std::string saved = b.Saved();
  // Another process, ten seconds on: its monotonic clock reads as the first one's did (it
  // starts anew), the wall clock went on.
  FakeClock after(At("2026-12-18T10:00:10"));
  Budget restored(2, after);
  // Both monotonic clocks read 1000 s at this point, so a state saved in monotonic time would look
  // brand new. The ten seconds in between can be known only from wall time: of the pause of 30 s,
  // 20 s are left.
  restored.Restore(saved);
  EXPECT_FALSE(restored.Take());
  ASSERT_TRUE(restored.Paused());
  EXPECT_NEAR((*restored.Paused() - after.Monotonic()).count(), 20.0, 0.01);
  // Now it is 10:01:00, a full minute after the two requests, and the pause ended at 10:00:30.
  after.Advance(50);
  EXPECT_TRUE(restored.Take()) << "the minute of the requests before is over";
}

}  // namespace
}  // namespace svc

namespace svc {
namespace {

TEST_F(CacheTest, ACodeAskedSeldomWhileTheMarketIsClosedGoesUpstreamOnce) {
  Make(kSaturday1000);  // drop_after 600
  // Asked every 20 minutes for three hours: beyond drop_after each time, and nothing new can
  // come before Monday.
  EXPECT_EQ(AskFor(3 * 3600, {7203}, 20 * 60), 1u);
}

TEST_F(CacheTest, AProviderALittleLateIsAskedAgainUntilItsNewAnswerComes) {
  Cache& c = Make("2026-12-18T16:00:00");
  source->published = 16 * 60 + 30;
  cache = std::make_unique<Cache>(*source, With([](CacheSettings& s) { s.refresh = 1800; }), *clock,
                                  [](const std::string&) {});
  (void)c;
  // The day's bar comes at 16:40, ten minutes after the publication the calendar knows.
  FakeClock* time = clock.get();
  // The function looks at the clock when the fetch is made, so the same entry gives the old bar
  // before 16:40 and the new one afterwards. The pointer stays valid, since the fixture keeps its
  // clock longer than the cache.
  source->answers[7203] = std::function<void(Quote&)>([time](Quote& q) {
    q.daily = true;
    q.time = time->Now() < At("2026-12-18T16:40:00") ? At("2026-12-17T15:30:00")
                                                     : At("2026-12-18T15:30:00");
  });
  EXPECT_EQ(AskFor(2 * 3600, {7203}, 10), 3u);  // 16:00, 16:30 (still the 17th's), 17:00
  // std::get throws if the cache shows something other than a quote, which would fail the test
  // here and not at a puzzling comparison.
  PageFigures shown = FiguresOf(std::get<Quote>(cache->Lookup(7203).shown), Date(2026, 12, 18));
  EXPECT_EQ(shown.time, "15:30") << "the day's bar, not the 17th's";
  EXPECT_EQ(AskFor(4 * 3600, {7203}, 60), 0u) << "and no more once it came";
}

}  // namespace
}  // namespace svc

namespace svc {
namespace {

TEST_F(CacheTest, ManyNewCodesDoNotStarveTheRefreshOfACodeShown) {
  Make(kFriday1400, With([](CacheSettings& s) { s.rate_limit = 10; }));
  cache->Page(7203);  // the tray's code, shown
  std::vector<long long> codes;
  for (long long code = 1000; code < 1100; ++code) codes.push_back(code);
  // Coming last in each round is the worst place: the hundred codes before it can take the free
  // requests first.
  codes.push_back(7203);  // asked after the flood each second
  AskFor(125, codes);
  long long refreshes = 0;
  {
    std::lock_guard guard(source->lock);
    for (long long code : source->calls) refreshes += code == 7203;
  }
  // The first ask; at 60 s the flood took the minute's requests before it came due, then it is
  // owed and goes before any other: at 120 s.
  EXPECT_GE(refreshes, 2);
  // The status keeps its own count for the code, which must agree with the calls the source really
  // received.
  EXPECT_EQ(Status()["codes"]["7203"]["upstream_requests"], refreshes);
}

}  // namespace
}  // namespace svc

namespace svc {
namespace {

// The Japanese manual restates every default and bound: checked against the same table.
TEST(Manual, TheJapanesePageStatesTheSameDefaultsAndBounds) {
  auto listed = Entries(
      Sections(ReadText(KABU_SOURCE_DIR "/man/ja/man1/kabu-quote-service.1"))["オプション"]);
  std::set<std::string> options, tags;
  for (auto& [tag, _] : listed) tags.insert(tag);
  for (const SettingFacts& s : SettingsTable()) {
    if (!s.option) continue;
    std::string option = "--" + s.name;
    options.insert(option);
    auto found = listed.find(option);
    if (found == listed.end()) continue;
    const std::string& text = found->second.second;
    if (s.default_text.rfind("default: the source's", 0) == 0) {
      // The words looked for say that the default depends on the source, the counterpart of "the
      // source's" in the English page.
      EXPECT_NE(text.find("既定は取得元ごと"), std::string::npos) << option << ": " << text;
    } else if (s.default_text.rfind("default ", 0) == 0 && s.default_text != "default none") {
      // Here too the eight characters of "default " are cut off, and the value may stand after the
      // Japanese word for default or before it in brackets. "default none" is left out of this
      // check, as it has no value to look for.
      std::string value = s.default_text.substr(8);
      EXPECT_TRUE(text.find("既定 " + value) != std::string::npos ||
                  text.find(value + " (既定)") != std::string::npos)
          << option << ": " << text;
    }
    std::smatch most;
    if (std::regex_search(s.limits, most, std::regex(R"(([0-9]+)$)"))) {
      EXPECT_NE(text.find(most[1].str()), std::string::npos) << option << ": " << text;
    }
  }
  // Compares in both directions: an option the page does not describe and an entry the table does
  // not know each make the sets differ.
  EXPECT_EQ(tags, options);
}

}  // namespace
}  // namespace svc
