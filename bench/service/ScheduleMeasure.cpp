// SPDX-License-Identifier: MIT
// How often the quote service's cache asks upstream, in-process on a fake clock (no real
// minutes pass, nothing leaves the process):
//
// - a simulated week, Monday 00:00 to Sunday 24:00 JST, one client asking for one code every
//   second with refresh 60: upstream requests with the Tokyo calendar beside the old
//   round-the-clock figure (market hours "always"), for a delayed intraday source and an
//   end-of-day one (the pages are not rendered here: only the requests are counted);
// - a flood of distinct codes, one every --flood-step seconds for --flood-minutes minutes, under
//   the yahoo budget (30 a minute): the most upstream requests in any minute;
// - the resident memory after --codes distinct codes were asked, with max_codes 500 and
//   without a bound.
//
// usage: service_schedule [--days N] [--flood-minutes N] [--flood-step S] [--codes N]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "service/Cache.h"
#include "service/Settings.h"

namespace {

using namespace svc;

class FakeClock : public Clock {
 public:
  explicit FakeClock(WallTime start) : start_(start) {}
  MonoTime Monotonic() override { return MonoTime(Seconds(1000.0 + offset)); }
  WallTime Now() override { return Add(start_, Seconds(offset)); }
  void Sleep(Seconds seconds) override { offset += seconds.count(); }
  double offset = 0.0;

 private:
  WallTime start_;
};

// Answers at once with a quote of the clock's time; counts the requests.
class StandIn : public Source {
 public:
  StandIn(Clock& clock, std::optional<int> limit, std::optional<int> publish) : clock_(clock) {
    name = "stand-in";
    instant = true;
    rate_limit = limit;
    published = publish;
  }
  Quote Fetch(long long code) override {
    ++calls;
    Quote q;
    q.code = code;
    q.price = *Decimal::Parse("100");
    q.previous_close = *Decimal::Parse("99");
    q.time = std::chrono::floor<std::chrono::seconds>(clock_.Now());
    return q;
  }
  long calls = 0;

 private:
  Clock& clock_;
};

long RssKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

const WallTime kMonday = *ParseInstant("2026-12-14T00:00:00+09:00");  // a full trading week

long Week(int days, bool tokyo, std::optional<int> published, double refresh) {
  FakeClock clock(kMonday);
  StandIn source(clock, std::nullopt, published);
  CacheSettings s;
  s.refresh = refresh;
  s.tokyo_hours = tokyo;
  Cache cache(source, s, clock, [](const std::string&) {});
  for (long i = 0; i < days * 86400L; ++i) {
    cache.Lookup(7203);
    clock.offset += 1.0;
  }
  return source.calls;
}

}  // namespace

int main(int argc, char** argv) {
  int days = 7, flood_minutes = 5, codes = 10000;
  double flood_step = 0.01;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--days")) days = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--flood-minutes")) flood_minutes = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--flood-step")) flood_step = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--codes")) codes = std::atoi(argv[i + 1]);
  }
  auto started = std::chrono::steady_clock::now();
  struct Kind {
    const char* what;
    std::optional<int> published;
    double refresh;
  };
  for (const Kind& k : {Kind{"intraday, 30 min delay", std::nullopt, 60.0},
                        Kind{"end of day (16:30)", 16 * 60 + 30, 1800.0}}) {
    long tokyo = Week(days, true, k.published, k.refresh);
    long always = Week(days, false, k.published, k.refresh);
    std::printf(
        "week, one code asked every second, refresh %g s, %s: %ld upstream requests with the "
        "calendar, %ld round the clock (%.2fx)\n",
        k.refresh, k.what, tokyo, always, double(tokyo) / double(always));
  }
  {
    FakeClock clock(Add(kMonday, Seconds(10 * 3600)));
    StandIn source(clock, 30, std::nullopt);
    Cache cache(source, CacheSettings{}, clock, [](const std::string&) {});
    std::string per_minute;
    long code = 10000;
    for (int minute = 0; minute < flood_minutes; ++minute) {
      long before = source.calls;
      for (int i = 0; i < int(60 / flood_step); ++i) {
        cache.Lookup(code++);
        clock.offset += flood_step;
      }
      per_minute += (per_minute.empty() ? "" : ", ") + std::to_string(source.calls - before);
    }
    std::printf("flood of %d distinct codes a minute, budget 30: upstream requests a minute [%s]\n",
                int(60 / flood_step), per_minute.c_str());
  }
  for (int bound : {500, 1000000000}) {
    long base = RssKib();
    FakeClock clock(Add(kMonday, Seconds(10 * 3600)));
    StandIn source(clock, std::nullopt, std::nullopt);
    CacheSettings s;
    s.max_codes = bound;
    {
      Cache cache(source, s, clock, [](const std::string&) {});
      for (int n = 0; n < codes; ++n) {
        cache.Page(100000 + n);
        clock.offset += 0.001;
      }
      auto status = cache.Status();
      std::printf("%d distinct codes asked, max_codes %s: %zu kept, RSS %ld KiB (%+ld KiB)\n",
                  codes, bound < 1000000000 ? std::to_string(bound).c_str() : "none",
                  status["codes"].size(), RssKib(), RssKib() - base);
    }
  }
  std::printf("(%.0f s)\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}
