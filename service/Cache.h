// SPDX-License-Identifier: MIT
#pragma once

// One shared upstream answer per code and refresh, however many clients ask.
//
// Fetching is lazy: a code is asked upstream only when a client asks for it and its refresh is
// due, so a code nobody asks for costs nothing and is dropped after a while (the least recently
// asked first beyond max_codes). The first ask that finds a code due starts one upstream
// request on a thread of its own; every ask for that code meanwhile waits for it, each at most
// answer_within, and then takes what there is. Records are kept, not pages: the front end renders
// each answer as of its own day. Whether a code may go upstream now is one function, MayAsk(),
// which /_status's next request is computed by too.

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "service/Market.h"
#include "service/Record.h"
#include "service/Time.h"

namespace svc {

// The upstream requests one source may make across all its codes: at most per_minute in any
// 60 seconds, and none while the provider asked for a pause.
class Budget {
 public:
  static constexpr double kWindow = 60.0;
  static constexpr double kLongestPause = 3600.0;

  Budget(std::optional<int> per_minute, Clock& clock) : per_minute_(per_minute), clock_(clock) {}
  // One request now: false when none is left (or the source is paused).
  bool Take();
  void GiveBack();
  MonoTime FreeAt();
  MonoTime FreeAt(MonoTime now);
  void Pause(double seconds);
  std::optional<MonoTime> Paused();
  // Waits (at most `within` seconds) for a request: for the further pages of one answer.
  bool Acquire(double within = kWindow);
  // What outlives a restart, as wall times (the monotonic clock starts anew): the requests of
  // the last minute and the provider's pause. Restore() takes them back.
  std::string Saved();
  void Restore(const std::string& saved);
  // Called (outside the budget's lock) whenever what Saved() gives has changed.
  std::function<void()> changed;

 private:
  MonoTime FreeAtLocked(MonoTime now);
  std::optional<int> per_minute_;
  Clock& clock_;
  std::deque<MonoTime> sent_;
  std::optional<MonoTime> paused_until_;
  std::mutex lock_;
};

class Source {
 public:
  virtual ~Source() = default;
  std::string name = "?";
  std::string address;
  std::string delay, terms;
  double refresh = 60.0;
  std::optional<int> rate_limit = 60;
  bool instant = false;  // answers at once: fetched on the asking thread
  bool follows_market = true;
  double market_lag = 30 * 60.0;
  std::optional<int> published;  // minutes after midnight JST of a daily source's new bar
  // A fault only the user can mend, known before any request.
  std::optional<Failure> problem;
  Budget* budget = nullptr;
  // A line every page of this source carries beside its quote: Japanese, English.
  std::optional<std::pair<std::string, std::string>> notice;

  virtual Quote Fetch(long long code) = 0;
  // Whether the source answers `code` as not found without asking anyone: then no request is
  // taken from the budget, and none is counted as sent.
  virtual bool Unknown(long long) { return false; }
  virtual std::string Redact(std::string text) { return text; }
};

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool IsError() const { return status == 503; }
};

Reply ErrorAnswer(std::string_view message);

struct CacheSettings {
  double refresh = 60.0;
  std::optional<int> rate_limit;
  int max_codes = 500;
  bool tokyo_hours = true;
  std::set<Day> closed_on;
  double answer_within = 2.0;
  double backoff = 10.0;
  double backoff_max = 600.0;
  double drop_after = 600.0;
};

class Cache {
 public:
  static constexpr int kMaxThreads = 4;

  Cache(Source& source, const CacheSettings& settings, Clock& clock,
        std::function<void(const std::string&)> log);
  ~Cache();

  // What there is for `code` within answer_within: the quote (or the reply that stands for
  // one), the words of its last failure, whether the quote is old enough to tell them beside it.
  struct Looked {
    std::variant<std::monostate, Quote, Reply> shown;
    std::optional<std::string> told;
    bool stale = false;
    Day today;
    unsigned long long version = 0;  // of the shown quote: a new one gets a new version
  };
  Looked Lookup(long long code);
  // The reply for `code`, within answer_within: Lookup() rendered.
  Reply Page(long long code);
  // /_status's members for the source and its codes.
  nlohmann::ordered_json Status();
  Source& source() { return source_; }
  // How a fetch is started on a thread of its own (a test's may fail as the system can).
  std::function<void(std::function<void()>)> spawn = [](std::function<void()> run) {
    std::thread(std::move(run)).detach();
  };
  int threads();
  // Keeps the source's budget and pause in `path` (a file only the user may read), so that a
  // restart (after a configuration edit) forgets neither; takes back what it holds.
  void KeepStateIn(const std::string& path);
  int requests();

  // When an entry may next go upstream, all rules in one place: `now` when it may at once,
  // nullopt when no request can bring news until the market opens. The budget, the back-off and
  // the calendar are its inputs; a free fetch slot is the caller's to check.
  struct Facts {
    bool fetching;
    MonoTime due;
    MonoTime budget_free;
    bool always;  // market hours "always", or the source does not follow the market
    std::optional<WallTime> answered;
    std::optional<WallTime> quote_time;  // of the quote shown
  };
  // How long after a window's end a provider a little late is asked again (within the budget
  // and the refresh) until its answer is of that window.
  static constexpr double kLateGrace = 3 * 3600.0;
  static std::optional<MonoTime> MayAsk(const Facts& facts, MonoTime now, WallTime wall,
                                        Schedule& schedule);
  // Whether a request at `wall` could bring the entry anything new, its refresh and the budget
  // left aside: MayAsk() of a code due now.
  static bool MayAskNews(const Facts& facts, WallTime wall, Schedule& schedule);

 private:
  struct Entry {
    // The last good quote, or a reply standing for one (not found, a fault to mend).
    std::variant<std::monostate, Quote, Reply> shown;
    bool fetching = false;
    MonoTime due{};
    int failures = 0;
    std::optional<MonoTime> last_success;
    std::optional<WallTime> started, answered;
    std::optional<std::pair<MonoTime, std::string>> last_error;
    std::optional<Failure> failure;  // the last request's, none after a success
    MonoTime asked{};
    int requests = 0;
    unsigned long long version = 0;
    bool owed = false;  // came due and found no request left: before any code's first ask
  };
  using EntryPtr = std::shared_ptr<Entry>;

  EntryPtr EntryFor(long long code, MonoTime now);
  Facts FactsOf(const Entry& e, MonoTime now);
  void Fetch(long long code, EntryPtr entry);
  double Wait(const Failure& failure, int failures);
  std::string Text(const std::string& failure);

  bool Stale(const Entry& e, MonoTime now, WallTime wall);

  Source& source_;
  CacheSettings settings_;
  Clock& clock_;
  std::function<void(const std::string&)> log_;
  Budget budget_;
  Calendar calendar_;
  Schedule schedule_;
  bool always_;
  // Least recently asked first.
  std::list<std::pair<long long, EntryPtr>> order_;
  std::unordered_map<long long, std::list<std::pair<long long, EntryPtr>>::iterator> entries_;
  std::mutex lock_;
  std::condition_variable changed_;
  int threads_ = 0;
  unsigned long long versions_ = 0;
  // The rendered page of each code's shown quote, by its version and day.
  struct Memo {
    unsigned long long version;
    Day day;
    std::string page;
  };
  static constexpr size_t kMemoCodes = 16;
  std::mutex memo_lock_;
  std::mutex state_lock_;
  std::unordered_map<long long, Memo> memo_;
  int rate_limited_in_row_ = 0;  // the source's 429s in a row, across codes
  int requests_ = 0;
  bool stopping_ = false;
};

}  // namespace svc
