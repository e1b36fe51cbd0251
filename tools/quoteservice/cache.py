# SPDX-License-Identifier: MIT
"""One shared upstream answer per code and refresh, however many clients ask.

Fetching is lazy: a code is asked upstream only when a client asks for it and its refresh is
due, so a code nobody asks for costs nothing and is dropped after a while (and the least
recently asked go first beyond `max_codes`). The first ask that finds a code due starts one
upstream request on a thread of its own; every ask for that code meanwhile waits for it, each at
most `answer_within` seconds, and then takes what there is: the new quote, the last good one
(its time or date shows how old it is), or with nothing cached a page without a quote. Records
are kept, not pages: each answer is rendered as of its own day.

Upstream is asked only when a new answer can exist: during the Tokyo sessions and the source's
delay after each, or once after a daily source publishes; a code asked for the first time, and
one last answered before the latest session ended, is asked once at any hour. A source's
requests share one budget a minute across all codes; a 429 pauses the whole source for its
Retry-After, else a back-off that doubles up to `backoff_max`. A code that finds no budget or no
free thread is not fetched now: it is served from the cache, and asked when it can be."""

import collections
import datetime
import threading

from . import budget, market, notice, record, render
from . import clock as clocks
from .reply import Reply

# Upstream requests running at once; beyond them a due code waits for its next ask.
MAX_THREADS = 4


class Entry:
    """One code's state, all of it guarded by the cache's one lock."""

    def __init__(self, now):
        # The last good Record, or a Reply that stands for one (the not-found page, the words
        # of a fault the user must mend).
        self.shown = None
        self.fetching = False
        self.due = 0.0                # monotonic: when the next upstream request may go out
        self.failures = 0             # in a row, for the back-off
        self.last_success = None      # monotonic
        self.started = None           # wall time (JST) the running request went out
        self.answered = None          # wall time of the request that gave the last answer
        self.last_error = None        # (monotonic, text)
        self.failure = None           # the last request's Failure, None after a success
        self.asked = now
        self.requests = 0


class Cache:
    def __init__(self, source, refresh, log, *, clock=clocks.SYSTEM, rate_limit=None,
                 max_codes=500, market_hours="tokyo", closed_on=(), answer_within=2.0,
                 backoff=10.0, backoff_max=600.0, drop_after=600.0):
        if market_hours not in ("tokyo", "always"):
            raise ValueError(f"market_hours {market_hours!r} is neither tokyo nor always")
        self.source, self.refresh, self.log, self.clock = source, refresh, log, clock
        self.answer_within, self.backoff, self.backoff_max = answer_within, backoff, backoff_max
        self.drop_after = max(drop_after, refresh * 2)
        self.max_codes = max(1, max_codes)
        self.rate_limit = source.rate_limit if rate_limit is None else rate_limit
        self.budget = budget.Budget(self.rate_limit, clock)
        source.budget = self.budget
        self.calendar = market.Calendar(closed_on)
        self.schedule = market.Schedule(self.calendar,
                                        datetime.timedelta(seconds=source.market_lag),
                                        source.published)
        self.hours = market_hours if source.follows_market else "always"
        self.entries = collections.OrderedDict()   # least recently asked first
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)   # an entry's fetch ended
        self.threads = 0
        self.requests = 0

    # --- asking -------------------------------------------------------------------------------

    def page(self, code):
        """The Reply for `code`, within answer_within."""
        problem = self.source.problem
        if problem is not None:
            return error_answer(self.source.redact(problem.message))
        started = self.clock.monotonic()
        with self.lock:
            entry = self._entry(code, started)
            start = self._may_start(entry, started)
            if start:
                entry.fetching = True
                entry.started = self.clock.now()
                entry.due = started + self.refresh
                entry.requests += 1
                self.requests += 1
                if not self.source.instant:
                    self.threads += 1
        if start:
            if self.source.instant:
                self._fetch(code, entry)
            else:
                self._start_thread(code, entry)
        with self.lock:
            self.changed.wait_for(lambda: not entry.fetching, timeout=max(
                0.0, started + self.answer_within - self.clock.monotonic()))
            shown = entry.shown
            now, wall = self.clock.monotonic(), self.clock.now()
            failure = entry.failure
            told = None if failure is None else notice.failure_line(
                self.source, failure, self.rate_limit,
                notice.wall_of(self._next(entry, now, wall), now, wall), wall)
            stale = failure is not None and self._stale(entry, now, wall)
        if shown is None:
            if told is None:
                return notice.state_answer("pending", notice.pending_line(self.source, code))
            return notice.state_answer("unavailable", told)
        if isinstance(shown, Reply):
            return shown
        page = Reply(200, render.CONTENT_TYPE, render.quote_page(shown, wall.date()))
        if stale:
            return notice.with_notice(page, told)
        if self.source.notice is not None:
            return notice.with_notice(page, " / ".join(self.source.notice))
        return page

    def _stale(self, entry, now, wall):
        """Whether the shown quote has aged past what the source's delay and the refresh
        explain while new answers should be coming: then its failure is told beside it."""
        if entry.last_success is None or now - entry.last_success <= \
                self.refresh + self.source.market_lag:
            return False
        return self.hours == "always" or self.calendar.in_session(wall)

    def _entry(self, code, now):
        while self.entries:
            old, e = next(iter(self.entries.items()))
            if e.fetching or now - e.asked <= self.drop_after:
                break  # the rest were asked later; a running one is dropped after it ends
            del self.entries[old]
        entry = self.entries.get(code)
        if entry is None:
            entry = self.entries[code] = Entry(now)
            for old in [c for c, e in self.entries.items() if not e.fetching][
                    :max(0, len(self.entries) - self.max_codes)]:
                del self.entries[old]
        else:
            self.entries.move_to_end(code)
        entry.asked = now
        return entry

    def _may_start(self, entry, now):
        if entry.fetching or now < entry.due or not self._news_possible(entry, self.clock.now()):
            return False
        if not self.source.instant and self.threads >= MAX_THREADS:
            return False
        return self.budget.take()

    def _news_possible(self, entry, wall):
        """Whether an upstream request at `wall` can bring anything the entry lacks."""
        if self.hours == "always" or entry.answered is None or self.schedule.live(wall):
            return True
        last = self.schedule.last_change(wall)
        return last is not None and entry.answered < last

    def _next(self, entry, now, wall):
        """The monotonic time the entry's next upstream request may go out, or None."""
        at = max(entry.due, self.budget.free_at(), now)
        then = wall + datetime.timedelta(seconds=at - now)
        if not self._news_possible(entry, then):
            change = self.schedule.next_change(then)
            if change is None:
                return None
            at = now + (change - wall).total_seconds()
        return at

    def _start_thread(self, code, entry):
        try:
            threading.Thread(target=self._fetch, args=(code, entry), daemon=True,
                             name=f"fetch {code}").start()
        except RuntimeError as error:
            # No thread to be had (the process is at its limit): the code must not stay
            # "running" for ever; its next ask after the refresh tries again.
            self.budget.give_back()
            with self.lock:
                self.threads -= 1
                self.requests -= 1
                entry.requests -= 1
                entry.fetching = False
                self.changed.notify_all()
            self.log(f"{code}: {self.source.name}: cannot start a fetch thread ({error}); "
                     f"next try in {self.refresh:.0f} s")

    # --- one upstream request -----------------------------------------------------------------

    def _fetch(self, code, entry):
        result, failure, line = None, None, None
        try:
            result = record.check(self.source.fetch(code), self.clock.now())
        except record.Failure as error:
            failure = error
        except Exception as error:  # a fault of ours must cost one line, not the service
            failure = record.Transient(record.own_fault(error))
        now = self.clock.monotonic()
        with self.lock:
            if not self.source.instant:
                self.threads -= 1
            if failure is None or isinstance(failure, record.NotFound):
                entry.shown = result if failure is None else \
                    Reply(200, render.CONTENT_TYPE, render.not_found_page(str(code)))
                entry.failures = 0
                entry.failure = None
                entry.last_success = now
                entry.answered = entry.started
                if failure is not None:
                    entry.last_error = (now, self._text(failure))
            else:
                entry.failures += 1
                entry.failure = failure
                text = self._text(failure)
                entry.last_error = (now, text)
                wait = self._wait(failure, entry.failures)
                if isinstance(failure, record.RateLimited):
                    self.budget.pause(wait)  # the provider's limit is the source's, not the code's
                entry.due = max(entry.due, now + wait)
                if isinstance(failure, record.Permanent) and (
                        entry.shown is None or isinstance(entry.shown, Reply)
                        and entry.shown.is_error):
                    entry.shown = error_answer(self.source.redact(failure.message))
                at = self._next(entry, now, self.clock.now())
                line = f"{code}: {self.source.name}: {text}; next try " + (
                    "not before the market opens" if at is None else f"in {at - now:.0f} s")
            entry.fetching = False
            self.changed.notify_all()
        if line:
            self.log(line)

    def _text(self, failure):
        return render.printable(self.source.redact(str(failure)))

    def _wait(self, failure, failures):
        if isinstance(failure, record.RateLimited) and failure.wait is not None:
            return min(max(failure.wait, 1.0), budget.LONGEST_PAUSE)
        if isinstance(failure, record.Permanent):
            return self.backoff_max
        return min(self.backoff * 2 ** (failures - 1), self.backoff_max)

    # --- the status ---------------------------------------------------------------------------

    def status(self):
        with self.lock:
            now, wall = self.clock.monotonic(), self.clock.now()

            def shown(at):
                if at is None:
                    return None
                when = (wall + datetime.timedelta(seconds=at - now)).timestamp()
                return datetime.datetime.fromtimestamp(round(when), record.JST).isoformat()

            codes = {}
            for code, e in sorted(self.entries.items()):
                codes[str(code)] = {
                    "source": self.source.name,
                    "last_success": shown(e.last_success),
                    "last_error": None if e.last_error is None else
                    {"time": shown(e.last_error[0]), "text": e.last_error[1]},
                    "next_request": "running" if e.fetching else shown(self._next(e, now, wall)),
                    "upstream_requests": e.requests,
                }
            requests = self.requests
        if self.hours == "always":
            hours = {"hours": "always", "open": True, "closed_until": None}
        else:
            is_open = self.calendar.in_session(wall)
            until = None if is_open else self.calendar.next_open(wall)
            hours = {"hours": "tokyo", "open": is_open,
                     "closed_until": None if until is None else until.isoformat()}
        return {"upstream_requests": requests, "codes": codes, "market": hours,
                "paused_until": shown(self.budget.paused()), "rate_limit": self.rate_limit}


def error_answer(message):
    """The answer for a fault the user must mend: the tray and kabuquote show its words."""
    return Reply(503, "text/plain; charset=utf-8", render.message_line(message),
                 (("Kabu-Quote-Service-Error", "1"),))
