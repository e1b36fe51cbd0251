// SPDX-License-Identifier: MIT
#include "service/Cache.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "service/Notice.h"
#include "service/Render.h"

namespace svc {

using std::chrono::duration_cast;

// --- the budget ----------------------------------------------------------------------------

MonoTime Budget::FreeAtLocked(MonoTime now) {
  // Earliest moment the next request may go: `now`, the end of a pause, or the moment the
  // per-minute window has room, whichever is latest. The caller holds lock_. It relies on sent_
  // running from oldest to newest.
  MonoTime at = now;
  if (paused_until_ && *paused_until_ > now) at = *paused_until_;
  if (per_minute_) {
    while (!sent_.empty() && (now - sent_.front()).count() >= kWindow) sent_.pop_front();
    // The list can be longer than the limit, so the send that matters is counted from the end.
    // With a limit of 2 and sends at 1, 2, 3 and 4 s, index 2 picks the one at 3 s: once it leaves
    // the window, just one remains and a slot is free.
    if (int(sent_.size()) >= *per_minute_)
      at = std::max(at, sent_[sent_.size() - size_t(*per_minute_)] + Seconds(kWindow));
  }
  return at;
}

// Takes one slot if a request may go now. The check and the record share one hold of the lock, so
// two threads cannot both get the last slot.
bool Budget::Take() {
  {
    std::lock_guard guard(lock_);
    MonoTime now = clock_.Monotonic();
    if (FreeAtLocked(now) > now) return false;
    // Without a limit nothing is recorded, since FreeAtLocked prunes the list just when there is
    // one and it would otherwise grow with each request.
    if (per_minute_) sent_.push_back(now);
  }
  // Called after the lock is released: the callback KeepStateIn installs calls Saved, which takes
  // the same lock.
  if (changed) changed();
  return true;
}

// Undoes a Take whose request was not sent, as when Lookup cannot start a thread. The newest send
// is the one dropped.
void Budget::GiveBack() {
  std::lock_guard guard(lock_);
  if (!sent_.empty()) sent_.pop_back();
}

MonoTime Budget::FreeAt() {
  std::lock_guard guard(lock_);
  return FreeAtLocked(clock_.Monotonic());
}

// Judges by the caller's own `now`. A free budget then gives back exactly that value, so Lookup's
// test against `started` holds; a fresh clock reading would be slightly later and look not yet
// due.
MonoTime Budget::FreeAt(MonoTime now) {
  std::lock_guard guard(lock_);
  return FreeAtLocked(now);
}

void Budget::Pause(double seconds) {
  {
    std::lock_guard guard(lock_);
    // Negative waits become 0 and long ones are cut to kLongestPause, the same bound Restore
    // accepts.
    MonoTime until = clock_.Monotonic() + Seconds(std::min(std::max(seconds, 0.0), kLongestPause));
    // A pause can be lengthened but not shortened: asking for 60 s while 300 s remain leaves the
    // 300 s.
    if (!paused_until_ || until > *paused_until_) paused_until_ = until;
  }
  if (changed) changed();
}

// Reports a running pause alone; a spent per-minute window does not count as one.
std::optional<MonoTime> Budget::Paused() {
  std::lock_guard guard(lock_);
  if (!paused_until_ || *paused_until_ <= clock_.Monotonic()) return std::nullopt;
  return paused_until_;
}

// The budget as text, one "paused" or "sent" line per moment, in wall-clock milliseconds, because
// monotonic readings mean nothing to another run. A send 5 s ago, with the wall clock at 1000000
// ms, is written as "sent 995000".
std::string Budget::Saved() {
  std::lock_guard guard(lock_);
  MonoTime now = clock_.Monotonic();
  WallTime wall = clock_.Now();
  auto seconds = [&](MonoTime at) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              Add(wall, at - now).time_since_epoch())
                              .count());
  };
  std::string text;
  if (paused_until_ && *paused_until_ > now) text += "paused " + seconds(*paused_until_) + "\n";
  for (MonoTime at : sent_)
    if ((now - at).count() < kWindow) text += "sent " + seconds(at) + "\n";
  return text;
}

// Turns the lines of Saved back into monotonic times, by their distance from the present wall
// time. Reading ends at the first line that does not parse; what came before it is kept.
void Budget::Restore(const std::string& saved) {
  std::lock_guard guard(lock_);
  MonoTime now = clock_.Monotonic();
  WallTime wall = clock_.Now();
  std::istringstream lines(saved);
  std::string word;
  long long ms = 0;
  while (lines >> word >> ms) {
    WallTime at{std::chrono::milliseconds(ms)};
    Seconds from_now = Since(at, wall);
    // Drops sends that have left the window, and moments further ahead than a pause can reach,
    // which a wall clock set back in between would produce.
    if (from_now.count() > kLongestPause || from_now.count() < -kWindow) continue;
    MonoTime mono = now + from_now;
    // A pause already over and a send in the future are both ignored.
    if (word == "paused" && mono > now) paused_until_ = mono;
    if (word == "sent" && mono <= now) sent_.push_back(mono);
  }
  // FreeAtLocked takes the front as the oldest and counts from the back, so the order must hold
  // whatever the text's order was.
  std::sort(sent_.begin(), sent_.end());
}

// Waits up to `within` seconds for a slot and takes it. It gives up at once when the slot comes
// too late: with 5 s left and a slot free in 8 s it returns false without sleeping.
bool Budget::Acquire(double within) {
  MonoTime deadline = clock_.Monotonic() + Seconds(within);
  while (true) {
    if (Take()) return true;
    double wait = (FreeAt() - clock_.Monotonic()).count();
    double left = (deadline - clock_.Monotonic()).count();
    if (left <= 0 || wait > left) return false;
    // At least 10 ms, so that a slot freed between Take and FreeAt does not make the loop spin; at
    // most 1 s, so that a pause or another thread's send in the meantime is noticed.
    clock_.Sleep(Seconds(std::min(std::max(wait, 0.01), 1.0)));
  }
}

// --- replies -------------------------------------------------------------------------------

Reply ErrorAnswer(std::string_view message) {
  // The header marks the body as a message for the user; FetchQuotePage returns bodies whatever
  // their status, so the 503 alone would not.
  return {
      503, "text/plain; charset=utf-8", MessageLine(message), {{"Kabu-Quote-Service-Error", "1"}}};
}

// --- the cache -----------------------------------------------------------------------------

Cache::Cache(Source& source, const CacheSettings& settings, Clock& clock,
             std::function<void(const std::string&)> log)
    : source_(source),
      settings_(settings),
      clock_(clock),
      log_(std::move(log)),
      budget_(settings.rate_limit ? settings.rate_limit : source.rate_limit, clock),
      calendar_(settings.closed_on),
      schedule_(calendar_, Seconds(source.market_lag), source.published),
      always_(!settings.tokyo_hours || !source.follows_market) {
  // A code asked once per refresh must not be dropped between two asks: with a refresh of 60 s, a
  // drop_after of 30 s becomes 120 s.
  settings_.drop_after = std::max(settings.drop_after, settings.refresh * 2);
  // At least one, since EntryFor does not evict the code just asked for.
  settings_.max_codes = std::max(1, settings.max_codes);
  // The same fallback budget_ was built with, so that failure lines and Status report the limit in
  // force.
  if (!settings_.rate_limit) settings_.rate_limit = source.rate_limit;
  // The source now points into this object and must not use its budget after the cache is gone.
  source.budget = &budget_;
}

Cache::~Cache() {
  std::unique_lock guard(lock_);
  stopping_ = true;
}

// Restores the budget saved at `path` and from then on rewrites the file at each Take or Pause
// that changes it. Call it before requests begin, as the callback is set without a lock.
void Cache::KeepStateIn(const std::string& path) {
  // The file's first line. State saved for another source or address does not match it and is
  // ignored.
  std::string key = "source " + source_.name + " " + source_.Redact(source_.address) + "\n";
  // O_NOFOLLOW refuses a symbolic link; O_NONBLOCK keeps the open from hanging on a FIFO, which
  // the S_ISREG test then rejects.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat info = {};
    char buffer[65536];
    ssize_t n = 0;
    // Read only if it is a regular file of our own that gives group and others no rights: 0600
    // passes, 0644 leaves 044 under the mask and is skipped.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        !(info.st_mode & 077))
      n = read(fd, buffer, sizeof buffer);
    close(fd);
    // A failed read gives -1, taken here as an empty text.
    std::string text(buffer, size_t(std::max<ssize_t>(n, 0)));
    if (text.rfind(key, 0) == 0) budget_.Restore(text.substr(key.size()));
  }
  // Runs with the cache's lock_ held when Lookup takes a slot or Fetch pauses the budget, so it
  // must not take lock_ itself.
  budget_.changed = [this, path, key] {
    std::string text = key + budget_.Saved();
    // Writers share one temporary name, so they go one at a time.
    std::lock_guard guard(state_lock_);
    std::string temporary = path + ".new";
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return;
    bool whole = write(out, text.data(), text.size()) == ssize_t(text.size());
    close(out);
    // The rename swaps in a complete file; after a short write or a failed rename the earlier
    // state stays in place.
    if (!whole || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
  };
}

int Cache::threads() {
  std::lock_guard guard(lock_);
  return threads_;
}

int Cache::requests() {
  std::lock_guard guard(lock_);
  return requests_;
}

// Whether asking at `wall` could bring anything new, leaving due time and budget aside: both are
// set to the same `now`, so MayAsk answers `now` exactly when there can be news.
bool Cache::MayAskNews(const Facts& f, WallTime wall, Schedule& schedule) {
  Facts due = f;
  due.fetching = false;
  MonoTime now{};
  due.due = now;
  due.budget_free = now;
  auto at = MayAsk(due, now, wall, schedule);
  return at && *at <= now;
}

// Earliest moment a request is both allowed and useful; nullopt when the schedule knows no further
// change. `now` and `wall` must be readings of the same moment, as they convert between the two
// clocks.
std::optional<MonoTime> Cache::MayAsk(const Facts& f, MonoTime now, WallTime wall,
                                      Schedule& schedule) {
  // Whether an upstream request at `when` can bring anything the entry lacks.
  auto news = [&](WallTime when) {
    if (f.always || !f.answered || schedule.Live(when)) return true;
    auto last = schedule.LastChange(when);
    if (!last) return false;
    if (*f.answered < *last) return true;
    // Asked after the change, the provider still gave what it had before (J-Quants' bars
    // a little after 16:30, an index later than its stocks): asked again for a while.
    return f.quote_time && Since(when, *last).count() < kLateGrace &&
           *f.quote_time < schedule.Expected(*last);
  };
  // News is judged at the moment the request could go, not at the present: at 15:29:50 with 20 s
  // still to wait, the question is put for 15:30:10.
  MonoTime at = std::max({f.due, f.budget_free, now});
  WallTime then = Add(wall, at - now);
  if (!news(then)) {
    auto change = schedule.NextChange(then);
    if (!change) return std::nullopt;
    at = now + Since(*change, wall);
  }
  return at;
}

// Snapshot for MayAsk, taken with lock_ held. It takes the budget's lock inside the cache's, so
// code holding the budget's lock must not take lock_.
Cache::Facts Cache::FactsOf(const Entry& e, MonoTime now) {
  std::optional<WallTime> quote_time;
  if (auto* q = std::get_if<Quote>(&e.shown)) quote_time = q->time;
  return {e.fetching, e.due, budget_.FreeAt(now), always_, e.answered, quote_time};
}

// Finds or makes the entry of a code and marks it as the latest asked; the caller holds lock_.
// order_ runs from least to most recently asked, and entries_ maps each code to its place in it.
Cache::EntryPtr Cache::EntryFor(long long code, MonoTime now) {
  // Codes nobody asked for in drop_after go; but while no news can come for a code (the
  // market closed since its answer), its quote is kept: asked again, it would only go upstream
  // for what it has.
  WallTime wall = clock_.Now();
  for (auto it = order_.begin();
       it != order_.end() && (now - it->second->asked).count() > settings_.drop_after;) {
    Entry& e = *it->second;
    // A fetching entry stays, or the next ask would make a second entry and a second request for
    // the same code.
    bool keep = e.fetching || (std::holds_alternative<Quote>(e.shown) &&
                               !MayAskNews(FactsOf(e, now), wall, schedule_));
    if (keep) {
      ++it;
      continue;
    }
    // The map goes first, because the code is read through the list node that the next line
    // destroys.
    entries_.erase(it->first);
    it = order_.erase(it);
  }
  auto found = entries_.find(code);
  EntryPtr entry;
  if (found == entries_.end()) {
    entry = std::make_shared<Entry>();
    entry->asked = now;
    order_.emplace_back(code, entry);
    entries_[code] = std::prev(order_.end());
    // Beyond max_codes the least recently asked go, first those that were only ever asked
    // (never answered: a flood of new codes), then the rest; never one that is fetching, and
    // never the code just asked for.
    long long excess = (long long)order_.size() - settings_.max_codes;
    for (bool answered : {false, true}) {
      // Stopping before the last node spares the new entry. With max_codes 3 and a fourth code,
      // one entry goes; if the other three are all fetching, the list stays over the limit for
      // now.
      for (auto it = order_.begin(); excess > 0 && std::next(it) != order_.end();) {
        bool has = !std::holds_alternative<std::monostate>(it->second->shown);
        if (it->second->fetching || has != answered) {
          ++it;
          continue;
        }
        entries_.erase(it->first);
        it = order_.erase(it);
        --excess;
      }
    }
  } else {
    entry = found->second->second;
    // Splicing moves the node without invalidating the iterator kept in entries_.
    order_.splice(order_.end(), order_, found->second);
  }
  entry->asked = now;
  return entry;
}

// Turns what Lookup found into the HTTP answer: a ready reply as it is, a state answer when there
// is nothing to show, or else the quote's page, with at most one notice.
Reply Cache::Page(long long code) {
  Looked looked = Lookup(code);
  if (auto* reply = std::get_if<Reply>(&looked.shown)) return *reply;
  if (std::holds_alternative<std::monostate>(looked.shown)) {
    // Nothing shown and no failure recorded: the first request is still running or still waiting
    // its turn.
    if (!looked.told) return StateAnswer("pending", PendingLine(source_, code));
    return StateAnswer("unavailable", *looked.told);
  }
  // The page of a quote is the same for every ask of its day: rendered once, kept beside it.
  std::string body;
  {
    // A lock of its own, and none during rendering, so building a page does not hold up lookups.
    // Two threads may render the same page; the later one replaces the copy.
    std::lock_guard guard(memo_lock_);
    auto found = memo_.find(code);
    if (found != memo_.end() && found->second.version == looked.version &&
        found->second.day == looked.today)
      body = found->second.page;
  }
  if (body.empty()) {
    body = QuotePage(std::get<Quote>(looked.shown), looked.today);
    std::lock_guard guard(memo_lock_);
    // A few codes are asked again and again (a tray's, a status bar's); pages of the rest are
    // not worth their 60 KiB each.
    if (memo_.size() >= kMemoCodes) memo_.clear();
    memo_[code] = {looked.version, looked.today, body};
  }
  Reply page{200, std::string(kPageType), std::move(body), {}};
  // `told` is set whenever `stale` is, as Lookup sets both in the same branch.
  if (looked.stale) return WithNotice(std::move(page), *looked.told);
  if (source_.notice)
    return WithNotice(std::move(page), source_.notice->first + " / " + source_.notice->second);
  return page;
}

// Starts a request if one is due and allowed, waits for it up to answer_within, then returns a
// copy of what the entry shows. One fetch serves all who ask for the code meanwhile.
Cache::Looked Cache::Lookup(long long code) {
  if (source_.problem)
    return {ErrorAnswer(source_.Redact(source_.problem->message)), {}, false, {}};
  // Answered before an entry exists, so unknown codes cost neither a place in the cache nor a slot
  // of the budget.
  if (source_.Unknown(code))
    return {
        Reply{200, std::string(kPageType), NotFoundPage(std::to_string(code)), {}}, {}, false, {}};
  MonoTime started = clock_.Monotonic();
  bool start = false;
  EntryPtr entry;
  {
    std::unique_lock guard(lock_);
    entry = EntryFor(code, started);
    WallTime wall = clock_.Now();
    if (!entry->fetching) {
      auto at = MayAsk(FactsOf(*entry, started), started, wall, schedule_);
      // A code's first ask waits while a code shown is owed its refresh (it came due and found
      // the budget spent): a client asking many new codes does not starve the tray's.
      bool first = std::holds_alternative<std::monostate>(entry->shown) && !entry->answered;
      // So does a code shown that is not owed, while another is: the refreshes left waiting go
      // first, in turn.
      bool owed = false;
      if (first || !entry->owed)
        for (auto& [c, e] : order_) owed = owed || (e != entry && e->owed && !e->fetching);
      bool due = at && *at <= started;
      // Take comes last because it spends a slot: the tests before it must already have passed.
      start = due && !owed && (source_.instant || threads_ < kMaxThreads) && budget_.Take();
      if (!start && !first && std::holds_alternative<Quote>(entry->shown) &&
          entry->due <= started && MayAskNews(FactsOf(*entry, started), wall, schedule_))
        entry->owed = true;
    }
    // Marked under the same hold of the lock as the decision, so a second asker sees `fetching`
    // and waits instead of starting another request.
    if (start) {
      entry->owed = false;
      entry->fetching = true;
      entry->started = wall;
      // Counted from the start of the request, so a slow answer does not stretch the refresh.
      entry->due = started + Seconds(settings_.refresh);
      entry->requests += 1;
      requests_ += 1;
      if (!source_.instant) threads_ += 1;
    }
  }
  if (start) {
    if (source_.instant) {
      // Runs on this thread with lock_ released, since Fetch takes it to record the result.
      Fetch(code, entry);
    } else {
      try {
        spawn([this, code, entry] { Fetch(code, entry); });
      } catch (const std::system_error& error) {
        // No request went out, so the slot and the counts are taken back. `due` stays a refresh
        // ahead, which keeps each new ask from trying again at once.
        budget_.GiveBack();
        std::lock_guard guard(lock_);
        threads_ -= 1;
        requests_ -= 1;
        entry->requests -= 1;
        entry->fetching = false;
        // Others may already be waiting on this entry; without the wake-up they would sit out
        // their whole time.
        changed_.notify_all();
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", settings_.refresh);
        log_(std::to_string(code) + ": " + source_.name + ": cannot start a fetch thread (" +
             error.what() + "); next try in " + text + " s");
      }
    }
  }
  std::unique_lock guard(lock_);
  double left = (started + Seconds(settings_.answer_within) - clock_.Monotonic()).count();
  // On time-out the fetch goes on by itself, and this ask gets the earlier quote or the pending
  // answer.
  changed_.wait_for(guard, Seconds(std::max(0.0, left)), [&] { return !entry->fetching; });
  auto shown = entry->shown;
  // Both clocks are read again, as the wait may have taken seconds.
  MonoTime now = clock_.Monotonic();
  WallTime wall = clock_.Now();
  std::optional<std::string> told;
  bool stale = false;
  if (entry->failure) {
    auto at = MayAsk(FactsOf(*entry, now), now, wall, schedule_);
    std::optional<WallTime> at_wall;
    if (at) at_wall = Add(wall, *at - now);
    told = FailureLine(source_, *entry->failure, settings_.rate_limit, at_wall, wall);
    stale = Stale(*entry, now, wall);
  }
  return {shown, told, stale, JstDay(wall), entry->version};
}

// With a refresh of 60 s and a market_lag of 1200 s, a quote stays unmarked until more than 1260 s
// have passed since the last success. An entry that never succeeded has nothing to call stale.
bool Cache::Stale(const Entry& e, MonoTime now, WallTime wall) {
  // The shown quote has aged past what the source's delay and the refresh explain while new
  // answers should be coming: then its failure is told beside it.
  if (!e.last_success || (now - *e.last_success).count() <= settings_.refresh + source_.market_lag)
    return false;
  return always_ || calendar_.InSession(wall);
}

std::string Cache::Text(const std::string& failure) { return Printable(source_.Redact(failure)); }

// Seconds until the next try after a failure; the caller holds lock_. A wait named by the source
// wins, within 1 s and kLongestPause, and a permanent failure goes straight to the longest
// backoff.
double Cache::Wait(const Failure& failure, int failures) {
  if (failure.kind == Failure::kRateLimited && failure.wait)
    return std::min(std::max(*failure.wait, 1.0), Budget::kLongestPause);
  if (failure.kind == Failure::kPermanent) return settings_.backoff_max;
  // A 429 without Retry-After is the source's limit, not the code's: its pause doubles with
  // each 429 in a row across all codes.
  if (failure.kind == Failure::kRateLimited) failures = rate_limited_in_row_;
  // Doubles from `backoff`: with 30 s and a maximum of 600 s, the tries wait 30, 60, 120, 240,
  // 480, then 600 s. The exponent is capped so that a long row of failures keeps the power finite.
  return std::min(settings_.backoff * std::pow(2.0, std::min(failures - 1, 60)),
                  settings_.backoff_max);
}

// Asks the source without holding lock_, then records the outcome under it and wakes the waiting
// lookups. Runs on a thread of its own, or on the asker's for an instant source.
void Cache::Fetch(long long code, EntryPtr entry) {
  std::optional<Quote> result;
  std::optional<Failure> failure;
  try {
    result = Check(source_.Fetch(code), clock_.Now());
  } catch (const Failure& error) {
    failure = error;
  } catch (const std::exception& error) {
    // A fault of ours, in our words: its text may quote what upstream sent.
    int status = 0;
    // The demangled name is malloc'ed and must be freed; it is null when demangling fails, hence
    // the "?".
    char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    failure = Transient(std::string("an internal fault (") + (name ? name : "?") + ")");
    std::free(name);
  }
  MonoTime now = clock_.Monotonic();
  std::string line;
  {
    std::lock_guard guard(lock_);
    if (!source_.instant) threads_ -= 1;
    // A not-found answer is an answer: it replaces the quote, ends the row of failures and counts
    // as a success.
    if (!failure || failure->kind == Failure::kNotFound) {
      if (failure)
        entry->shown = Reply{200, std::string(kPageType), NotFoundPage(std::to_string(code)), {}};
      else
        entry->shown = *result;
      // Numbered across all codes, so an entry dropped and made anew cannot match a page still in
      // memo_ from its earlier life.
      entry->version = ++versions_;
      entry->failures = 0;
      entry->failure.reset();
      rate_limited_in_row_ = 0;
      entry->last_success = now;
      // The time the request started, not ended: a change published while it ran may be missing
      // from the answer and still counts as news.
      entry->answered = entry->started;
      if (failure) entry->last_error = {{now, Text(failure->what())}};
    } else {
      entry->failures += 1;
      entry->failure = *failure;
      // Raised before Wait is called, which reads it as the number of failures: the first 429 must
      // count as 1.
      if (failure->kind == Failure::kRateLimited) rate_limited_in_row_ += 1;
      std::string text = Text(failure->what());
      entry->last_error = {{now, text}};
      double wait = Wait(*failure, entry->failures);
      // A rate limit concerns the whole source, so the pause holds back every code, not this one
      // alone.
      if (failure->kind == Failure::kRateLimited) budget_.Pause(wait);
      // A failure cannot bring the next try forward: failing after 2 s with a wait of 30 s still
      // leaves a 60 s refresh counted from the start.
      entry->due = std::max(entry->due, now + Seconds(wait));
      if (failure->kind == Failure::kPermanent) {
        auto* reply = std::get_if<Reply>(&entry->shown);
        // A quote or a not-found page already held stays in view; the error takes the place of
        // nothing or of an earlier error.
        if (std::holds_alternative<std::monostate>(entry->shown) || (reply && reply->IsError()))
          entry->shown = ErrorAnswer(source_.Redact(failure->message));
      }
      // Taken after the due time and the pause are set, so the logged next try accounts for both.
      Facts facts = FactsOf(*entry, now);
      facts.fetching = false;
      auto at = MayAsk(facts, now, clock_.Now(), schedule_);
      char in[32] = "";
      if (at) std::snprintf(in, sizeof in, "in %.0f s", (*at - now).count());
      line = std::to_string(code) + ": " + source_.name + ": " + text + "; next try " +
             (at ? std::string(in) : "not before the market opens");
    }
    entry->fetching = false;
    changed_.notify_all();
  }
  // Logged after the lock is released, so a slow log does not hold up lookups.
  if (!line.empty()) log_(line);
}

// A report for all held codes, taken under one hold of lock_ with one pair of clock readings, so
// its times agree with each other.
nlohmann::ordered_json Cache::Status() {
  using nlohmann::ordered_json;
  std::lock_guard guard(lock_);
  MonoTime now = clock_.Monotonic();
  WallTime wall = clock_.Now();
  auto shown = [&](std::optional<MonoTime> at) -> ordered_json {
    if (!at) return nullptr;
    return IsoJst(Add(wall, *at - now));
  };
  // order_ runs by last ask; the map puts the codes in numeric order, which ordered_json then
  // keeps.
  std::map<long long, EntryPtr> sorted;
  for (auto& [code, e] : order_) sorted[code] = e;
  ordered_json codes = ordered_json::object();
  for (auto& [code, e] : sorted) {
    ordered_json entry;
    entry["source"] = source_.name;
    entry["last_success"] = shown(e->last_success);
    if (e->last_error)
      entry["last_error"] = {{"time", shown(e->last_error->first)},
                             {"text", e->last_error->second}};
    else
      entry["last_error"] = nullptr;
    if (e->fetching)
      entry["next_request"] = "running";
    else
      entry["next_request"] = shown(MayAsk(FactsOf(*e, now), now, wall, schedule_));
    entry["upstream_requests"] = e->requests;
    codes[std::to_string(code)] = entry;
  }
  ordered_json out;
  out["upstream_requests"] = requests_;
  out["codes"] = codes;
  if (always_) {
    out["market"] = {{"hours", "always"}, {"open", true}, {"closed_until", nullptr}};
  } else {
    bool open = calendar_.InSession(wall);
    std::optional<WallTime> until;
    if (!open) until = calendar_.NextOpen(wall);
    out["market"] = {
        {"hours", "tokyo"},
        {"open", open},
        {"closed_until", until ? ordered_json(IsoJst(*until)) : ordered_json(nullptr)}};
  }
  // Null while requests are held back by the per-minute window alone.
  out["paused_until"] = shown(budget_.Paused());
  if (settings_.rate_limit)
    out["rate_limit"] = *settings_.rate_limit;
  else
    out["rate_limit"] = nullptr;
  return out;
}

}  // namespace svc
