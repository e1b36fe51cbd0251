// SPDX-License-Identifier: MIT
#include "service/Market.h"

namespace svc {
namespace {

using namespace std::chrono;

// A holiday a season away is found within this many days, whatever the closures.
constexpr int kSearchDays = 40;

Day Date(int y, int m, int d) { return Day(year(y) / month(unsigned(m)) / day(unsigned(d))); }

// Monday counts as 0 and Sunday as 6: c_encoding() has Sunday as 0, and (0 + 6) % 7 gives 6, the
// value the holiday rules below test for.
int Weekday(Day d) { return int((weekday(d).c_encoding() + 6) % 7); }

// With the 1st on a Wednesday (2), (7 - 2) % 7 = 5 days lead to Monday the 6th. The % 7 keeps a
// 1st that is itself a Monday from being skipped.
Day NthMonday(int y, int m, int nth) {
  Day first = Date(y, m, 1);
  return first + days((7 - Weekday(first)) % 7 + 7 * (nth - 1));
}

// For March 2024, 20.8431 + 0.242194 * 44 - 11 is about 20.5, so the 20th. The division by 4 is an
// integer one and takes off whole leap days.
int Equinox(int y, double base) { return int(base + 0.242194 * (y - 1980) - (y - 1980) / 4); }

}  // namespace

std::set<Day> NationalHolidays(int y) {
  std::set<Day> fixed = {Date(y, 1, 1),
                         Date(y, 2, 11),
                         Date(y, 2, 23),
                         Date(y, 4, 29),
                         Date(y, 5, 3),
                         Date(y, 5, 4),
                         Date(y, 5, 5),
                         Date(y, 8, 11),
                         Date(y, 11, 3),
                         Date(y, 11, 23),
                         NthMonday(y, 1, 2),
                         NthMonday(y, 7, 3),
                         NthMonday(y, 9, 3),
                         NthMonday(y, 10, 2),
                         Date(y, 3, Equinox(y, 20.8431)),
                         Date(y, 9, Equinox(y, 23.2488))};
  // Additions go to a copy, so a day added between two holidays cannot make a further day count as
  // lying between two.
  std::set<Day> all = fixed;
  // A day between two holidays is one.
  for (Day d : fixed) {
    Day between = d + days(1);
    if (!fixed.count(between) && fixed.count(between + days(1)) && Weekday(between) != 6)
      all.insert(between);
  }
  // A holiday on a Sunday moves to the next day that is no holiday.
  for (Day d : fixed) {
    if (Weekday(d) == 6) {
      // With May 3 on a Sunday, the 4th and 5th are holidays already, so the 6th becomes the
      // substitute.
      Day substitute = d + days(1);
      while (all.count(substitute)) substitute += days(1);
      all.insert(substitute);
    }
  }
  return all;
}

bool Calendar::IsTradingDay(Day d) {
  JstFields f = JstOfDay(d);
  auto found = years_.find(f.year);
  // A year's holidays are worked out once and kept, so even this question writes to years_:
  // threads sharing a Calendar need a lock around it.
  if (found == years_.end()) found = years_.emplace(f.year, NationalHolidays(f.year)).first;
  if (f.weekday >= 5 || found->second.count(d) || closed_on_.count(d)) return false;
  if ((f.month == 12 && f.day == 31) || (f.month == 1 && (f.day == 2 || f.day == 3))) return false;
  return true;
}

std::vector<std::pair<WallTime, WallTime>> Calendar::Sessions(Day d) {
  if (!IsTradingDay(d)) return {};
  return {{JstAt(d, 9, 0), JstAt(d, 11, 30)}, {JstAt(d, 12, 30), JstAt(d, 15, 30)}};
}

bool Calendar::InSession(WallTime at) {
  for (auto& [a, b] : Sessions(JstDay(at)))
    if (a <= at && at < b) return true;
  return false;
}

// Takes the first session that ends after `at`: on a trading day 10:00 gives 10:00, 12:00 gives
// 12:30, and 15:30 goes on to the next trading day.
std::optional<WallTime> Calendar::NextOpen(WallTime at) {
  Day today = JstDay(at);
  for (int n = 0; n < kSearchDays; ++n)
    for (auto& [a, b] : Sessions(today + days(n)))
      if (at < b) return std::max(a, at);
  return std::nullopt;
}

std::vector<std::pair<WallTime, WallTime>> Schedule::Windows(Day d) {
  if (published_) {
    if (!calendar_.IsTradingDay(d)) return {};
    WallTime at = JstAt(d, *published_ / 60, *published_ % 60);
    // An empty window: Live finds no moment inside it, while LastChange and NextChange still see
    // its time.
    return {{at, at}};
  }
  std::vector<std::pair<WallTime, WallTime>> out;
  for (auto& [a, b] : calendar_.Sessions(d)) out.emplace_back(a, Add(b, lag_));
  return out;
}

bool Schedule::Live(WallTime at) {
  for (auto& [a, b] : Windows(JstDay(at)))
    if (a <= at && at < b) return true;
  return false;
}

std::optional<WallTime> Schedule::LastChange(WallTime at) {
  Day today = JstDay(at);
  for (int n = 0; n < kSearchDays; ++n) {
    std::optional<WallTime> latest;
    for (auto& [a, b] : Windows(today - days(n)))
      if (b <= at && (!latest || b > *latest)) latest = b;
    if (latest) return latest;
  }
  return std::nullopt;
}

// `change` is a window's end, as LastChange gives it: with a lag of 20 minutes, 15:50 becomes
// 15:20.
WallTime Schedule::Expected(WallTime change) {
  if (published_) return JstAt(JstDay(change), 15, 30);
  return Add(change, -lag_ - std::chrono::minutes(10));
}

// Only a start strictly after `at` counts, so 10:00 on a trading day gives 12:30, not the window
// already open.
std::optional<WallTime> Schedule::NextChange(WallTime at) {
  Day today = JstDay(at);
  for (int n = 0; n < kSearchDays; ++n) {
    std::optional<WallTime> first;
    for (auto& [a, b] : Windows(today + days(n)))
      if (a > at && (!first || a < *first)) first = a;
    if (first) return first;
  }
  return std::nullopt;
}

}  // namespace svc
