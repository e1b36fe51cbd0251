// SPDX-License-Identifier: MIT
#pragma once

// The Tokyo market's calendar: the exchange is closed on weekends, national holidays and
// Dec 31 - Jan 3, plus any date the user adds. The holidays follow the law as it has stood
// since 2020 (the Emperor's birthday on Feb 23; Sports Day in October); the equinox days come
// from the usual formula, good for 1980-2099, and a year whose equinox strays can be mended with
// an added date. Regular sessions, JST: 9:00-11:30 and 12:30-15:30.

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "service/Time.h"

namespace svc {

std::set<Day> NationalHolidays(int year);

class Calendar {
 public:
  explicit Calendar(std::set<Day> closed_on = {}) : closed_on_(std::move(closed_on)) {}
  bool IsTradingDay(Day day);
  std::vector<std::pair<WallTime, WallTime>> Sessions(Day day);
  bool InSession(WallTime at);
  // The start of the first session after `at` (or `at` itself inside one).
  std::optional<WallTime> NextOpen(WallTime at);

 private:
  std::set<Day> closed_on_;
  std::map<int, std::set<Day>> years_;
};

// When one source can have a new answer: during each session until `lag` after its end, or,
// with `published` set (minutes after midnight JST), once a trading day at that time.
class Schedule {
 public:
  Schedule(Calendar& calendar, Seconds lag, std::optional<int> published_minute)
      : calendar_(calendar), lag_(lag), published_(published_minute) {}
  std::vector<std::pair<WallTime, WallTime>> Windows(Day day);
  bool Live(WallTime at);
  // The end of the last window at or before `at`.
  std::optional<WallTime> LastChange(WallTime at);
  // The first window's start after `at`.
  std::optional<WallTime> NextChange(WallTime at);
  // How recent an answer got after the change at `change` should be: the bar of that day
  // (stamped at its close), or the end of the session before it, a few minutes allowed.
  WallTime Expected(WallTime change);

 private:
  Calendar& calendar_;
  Seconds lag_;
  std::optional<int> published_;
};

}  // namespace svc
