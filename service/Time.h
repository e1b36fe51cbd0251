// SPDX-License-Identifier: MIT
#pragma once

// The two times the service goes by, kept apart by their types: monotonic time for waits,
// intervals, the budget and the back-off; wall time (as JST) for the calendar and what the
// pages and the status show. Nothing converts one into the other but through a Clock's pair of
// readings taken together.

#include <chrono>
#include <string>

namespace svc {

using Seconds = std::chrono::duration<double>;
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, Seconds>;
using WallTime = std::chrono::sys_time<std::chrono::microseconds>;
using Day = std::chrono::sys_days;  // a date of the Tokyo calendar

inline constexpr std::chrono::hours kJstOffset{9};

// The machine's clocks, or a test's.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime Monotonic() = 0;
  virtual WallTime Now() = 0;
  virtual void Sleep(Seconds seconds) = 0;
};

class SystemClock : public Clock {
 public:
  MonoTime Monotonic() override;
  WallTime Now() override;
  void Sleep(Seconds seconds) override;
};

// The machine's clock, moved so that the calendar starts at `start` and goes on from there
// (--pretend-now); waits are the machine's own.
class OffsetClock : public SystemClock {
 public:
  explicit OffsetClock(WallTime start);
  WallTime Now() override;

 private:
  std::chrono::microseconds offset_;
};

WallTime ToWall(Seconds since_epoch);
Seconds Since(WallTime later, WallTime earlier);
WallTime Add(WallTime at, Seconds seconds);

// The JST date of an instant, and the instant of a JST date and time of day.
Day JstDay(WallTime at);
WallTime JstAt(Day day, int hour, int minute, int second = 0);

struct JstFields {
  int year, month, day, hour, minute, second, weekday;  // weekday: Monday 0 .. Sunday 6
};
JstFields Jst(WallTime at);
JstFields JstOfDay(Day day);

// 2026-12-18T15:30:00+09:00, whole seconds (rounded half to even as Python's round()).
std::string IsoJst(WallTime at);
std::string IsoDay(Day day);

}  // namespace svc
