# SPDX-License-Identifier: MIT
"""One shared upstream answer per code and refresh, however many clients ask.

Fetching is lazy: a code is asked upstream only when a client asks for it and its refresh is
due, so a code nobody asks for costs nothing and is dropped after a while. The first ask that
finds a code due starts one upstream request on a thread of its own; every ask for that code
meanwhile waits for it, each at most `answer_within` seconds, and then takes what there is: the
new page, the last good page (unchanged, so its time shows how old it is), or with nothing
cached a page without a quote. A 429 or 5xx backs off: Retry-After when given, else a wait that
doubles up to `backoff_max`."""

import datetime
import threading
import time

from . import record, render
from .reply import Reply


def _wall(monotonic_time):
    """A monotonic instant as an ISO 8601 wall-clock time in JST, for the status."""
    if monotonic_time is None:
        return None
    when = time.time() + (monotonic_time - time.monotonic())
    return datetime.datetime.fromtimestamp(round(when), record.JST).isoformat()


class Entry:
    def __init__(self):
        self.page = None              # the Reply last made from an upstream answer
        self.fetching = False
        self.done = threading.Condition()
        self.due = 0.0                # monotonic: when the next upstream request may go out
        self.failures = 0             # in a row, for the back-off
        self.last_success = None      # monotonic
        self.last_error = None        # (monotonic, text)
        self.asked = time.monotonic()
        self.requests = 0


class Cache:
    def __init__(self, source, refresh, log, answer_within=2.0, backoff=10.0, backoff_max=600.0,
                 drop_after=600.0):
        self.source, self.refresh, self.log = source, refresh, log
        self.answer_within, self.backoff, self.backoff_max = answer_within, backoff, backoff_max
        self.drop_after = max(drop_after, refresh * 2)
        self.entries = {}
        self.lock = threading.Lock()
        self.requests = 0
        # Any local program may ask for any code: however many codes are due at once, only a
        # few upstream requests run at a time.
        self.running = threading.BoundedSemaphore(4)

    # --- asking -------------------------------------------------------------------------------

    def page(self, code):
        """The Reply for `code`, within answer_within."""
        started = time.monotonic()
        with self.lock:
            self._drop_idle(started)
            entry = self.entries.setdefault(code, Entry())
            entry.asked = started
            start = not entry.fetching and started >= entry.due
            if start:
                entry.fetching = True
                entry.due = started + self.refresh
                entry.requests += 1
                self.requests += 1
        if start:
            if self.source.instant:
                self._fetch(code, entry)
            else:
                threading.Thread(target=self._fetch, args=(code, entry), daemon=True,
                                 name=f"fetch {code}").start()
        with entry.done:
            entry.done.wait_for(lambda: not entry.fetching,
                                timeout=max(0.0, started + self.answer_within - time.monotonic()))
            page = entry.page
        if page is None:
            return Reply(200, render.CONTENT_TYPE, render.no_quote_page(str(code)))
        return page

    def _drop_idle(self, now):
        for code in [c for c, e in self.entries.items()
                     if not e.fetching and now - e.asked > self.drop_after]:
            del self.entries[code]

    # --- one upstream request -----------------------------------------------------------------

    def _fetch(self, code, entry):
        page, failure = None, None
        try:
            with self.running:
                result = self.source.fetch(code)
            page = Reply(200, render.CONTENT_TYPE, render.page_of(result))
        except record.NotFound as error:
            page = Reply(200, render.CONTENT_TYPE, render.not_found_page(str(code)))
            failure = error
        except record.Failure as error:
            failure = error
        except Exception as error:  # a fault of ours must cost one line, not the service
            failure = record.Transient(f"{type(error).__name__}: {error}")
        now = time.monotonic()
        with entry.done:
            if page is not None:
                entry.page = page
            if failure is None or isinstance(failure, record.NotFound):
                entry.failures = 0
                entry.last_success = now
                if failure is not None:
                    entry.last_error = (now, self.source.redact(str(failure)))
            else:
                entry.failures += 1
                text = self.source.redact(str(failure))
                entry.last_error = (now, text)
                wait = self._wait(failure, entry.failures)
                entry.due = max(entry.due, now + wait)
                if isinstance(failure, record.Permanent) and (entry.page is None
                                                              or entry.page.is_error):
                    entry.page = error_answer(self.source.redact(failure.message))
                self.log(f"{code}: {self.source.name}: {text}; next try in {wait:.0f} s")
            entry.fetching = False
            entry.done.notify_all()

    def _wait(self, failure, failures):
        if isinstance(failure, record.RateLimited) and failure.wait is not None:
            return min(max(failure.wait, 1.0), 3600.0)
        if isinstance(failure, record.Permanent):
            return self.backoff_max
        return min(self.backoff * 2 ** (failures - 1), self.backoff_max)

    # --- the status ---------------------------------------------------------------------------

    def status(self):
        with self.lock:
            entries = dict(self.entries)
        codes = {}
        now = time.monotonic()
        for code, e in sorted(entries.items()):
            with e.done:
                codes[str(code)] = {
                    "source": self.source.name,
                    "last_success": _wall(e.last_success),
                    "last_error": None if e.last_error is None else
                    {"time": _wall(e.last_error[0]), "text": e.last_error[1]},
                    "next_request": "running" if e.fetching else _wall(max(e.due, now)),
                    "upstream_requests": e.requests,
                }
        return {"upstream_requests": self.requests, "codes": codes}


def error_answer(message):
    """The answer for a fault the user must mend: the tray and kabuquote show its words."""
    return Reply(503, "text/plain; charset=utf-8", render.message_line(message),
                 (("Kabu-Quote-Service-Error", "1"),))
