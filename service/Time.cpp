// SPDX-License-Identifier: MIT
#include "service/Time.h"

#include <cmath>
#include <cstdio>
#include <thread>

namespace svc {

using std::chrono::duration_cast;
using std::chrono::microseconds;

// Reads the machine's steady and system clocks and turns wall instants into JST dates and times of
// day and back. JST is a fixed nine hours, so the code adds kJstOffset and then reads the sum as
// if it were UTC. Jst builds on JstDay and JstOfDay, and the Iso functions print the fields these
// give.
MonoTime SystemClock::Monotonic() {
  return std::chrono::time_point_cast<Seconds>(std::chrono::steady_clock::now());
}

WallTime SystemClock::Now() {
  return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
}

void SystemClock::Sleep(Seconds seconds) { std::this_thread::sleep_for(seconds); }

OffsetClock::OffsetClock(WallTime start) : offset_(start - SystemClock::Now()) {}

WallTime OffsetClock::Now() { return SystemClock::Now() + offset_; }

WallTime ToWall(Seconds since_epoch) { return WallTime(duration_cast<microseconds>(since_epoch)); }

Seconds Since(WallTime later, WallTime earlier) { return duration_cast<Seconds>(later - earlier); }

WallTime Add(WallTime at, Seconds seconds) { return at + duration_cast<microseconds>(seconds); }

Day JstDay(WallTime at) { return std::chrono::floor<std::chrono::days>(at + kJstOffset); }

// Day counts as midnight UTC, so taking the offset away gives midnight in Tokyo, which is 15:00
// UTC the day before.
WallTime JstAt(Day day, int hour, int minute, int second) {
  return WallTime(day) - kJstOffset + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

JstFields JstOfDay(Day day) {
  std::chrono::year_month_day ymd{day};
  std::chrono::weekday wd{day};
  // c_encoding counts from Sunday 0, so adding 6 modulo 7 makes Monday (1) 0 and Sunday (0) 6.
  return {int(ymd.year()),
          int(unsigned(ymd.month())),
          int(unsigned(ymd.day())),
          0,
          0,
          0,
          int((wd.c_encoding() + 6) % 7)};
}

JstFields Jst(WallTime at) {
  Day day = JstDay(at);
  JstFields f = JstOfDay(day);
  auto in_day = std::chrono::floor<std::chrono::seconds>(at + kJstOffset - WallTime(day));
  long long s = in_day.count();
  f.hour = int(s / 3600);
  f.minute = int(s / 60 % 60);
  f.second = int(s % 60);
  return f;
}

std::string IsoJst(WallTime at) {
  double seconds = std::chrono::duration<double>(at.time_since_epoch()).count();
  // Rounded before the split into fields, so that 23:59:59.6 carries into the next date instead of
  // showing a second of 60.
  auto whole = WallTime(std::chrono::seconds((long long)std::nearbyint(seconds)));
  JstFields f = Jst(whole);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+09:00", f.year, f.month, f.day,
                f.hour, f.minute, f.second);
  return text;
}

std::string IsoDay(Day day) {
  JstFields f = JstOfDay(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.year, f.month, f.day);
  return text;
}

}  // namespace svc
