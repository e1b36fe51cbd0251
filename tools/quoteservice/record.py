# SPDX-License-Identifier: MIT
"""The one interface between the service and its sources: fetch(code) gives back a Record or
raises one of the failures below. Caching, sharing and back-off live above it, in cache.py."""

import datetime
import decimal

Decimal = decimal.Decimal
JST = datetime.timezone(datetime.timedelta(hours=9), "JST")

# The codes kabutray names the two indices by, whatever a source calls them.
NIKKEI_225 = 998407
TOPIX = 998405
INDEX_NAMES = {NIKKEI_225: "日経平均株価", TOPIX: "ＴＯＰＩＸ"}


class Record:
    """One quote as a source reported it. Numbers are Decimals as the source wrote them, so that
    the page shows the source's own decimals. (A plain class: dataclasses, and the inspect it
    loads, would cost the service about a MiB of resident memory.)"""

    __slots__ = ("code", "price", "previous_close", "time", "name", "open", "high", "low",
                 "volume", "daily", "max_decimals", "market", "before_open")

    def __init__(self, code, price, previous_close, time, name=None, open=None, high=None,
                 low=None, volume=None, daily=False, max_decimals=4, market=None,
                 before_open=False):
        self.code, self.price, self.previous_close = code, price, previous_close
        self.time = time                  # aware; the page shows its time of day in JST
        self.name, self.open, self.high, self.low, self.volume = name, open, high, low, volume
        self.daily = daily                # an end-of-day bar: the page shows the session's close
        self.max_decimals = max_decimals  # the source's precision: digits beyond it are noise
        self.market = market              # the page's market name, when the source names one
        # The legacy page of a session not yet open: today's date with "/" in the time place,
        # which the tray shows as "---" placeholders (the sample's before-open mode).
        self.before_open = before_open


# Figures no exchange can show: a source that gives them has failed, whatever it says.
EARLIEST = datetime.datetime(2000, 1, 1, tzinfo=JST)
AHEAD = datetime.timedelta(days=1)


def check(r, now):
    """`r` when its figures are plausible at `now`; else Transient naming the field."""
    for value, what in ((r.price, "price"), (r.previous_close, "previous_close")):
        if not value > 0:
            raise Transient(f"{what} {value} is not above 0", kind=REFUSED)
    if r.volume is not None and r.volume < 0:
        raise Transient(f"volume {r.volume} is below 0", kind=REFUSED)
    if r.time < EARLIEST:
        raise Transient(f"time {r.time.isoformat()} is before 2000", kind=REFUSED)
    if r.time > now + AHEAD:
        raise Transient(f"time {r.time.isoformat()} is more than a day ahead", kind=REFUSED)
    return r


class Failure(Exception):
    """Why a source has no record. The text goes into the log and /_status: no secret in it."""


class NotFound(Failure):
    """The source does not know the code: the not-found page."""


class RateLimited(Failure):
    """The source asks us to slow down; `wait` is its Retry-After in seconds, or None."""

    def __init__(self, text, wait=None):
        super().__init__(text)
        self.wait = wait


# What a transient fault was, for the words a user reads: the source could not be reached, its
# answer could not be read (a status, no JSON, a changed shape), or it gave a quote the service
# refuses (a missing or implausible figure).
UNREACHABLE, UNREADABLE, REFUSED = "unreachable", "unreadable", "refused"


class Transient(Failure):
    """A fault that may go away by itself (5xx, a time-out, a garbled answer): back off.
    `detail` is the short cause a user reads in parentheses (the whole text by default)."""

    def __init__(self, text, kind=UNREADABLE, detail=None):
        super().__init__(text)
        self.kind = kind
        self.detail = text if detail is None else detail


class Permanent(Failure):
    """A fault only the user can mend (a refused key, a plan without the data). `message` is
    what the user reads: one line, Japanese first, then English."""

    def __init__(self, text, message):
        super().__init__(text)
        self.message = message


class Source:
    """A quote source. `name` is its --source name; `refresh` the least time in seconds between
    two upstream requests for one code that its delay and terms make sensible."""

    name = "?"
    refresh = 60.0
    address = ""       # where it asks, for the status; never with a secret in it
    instant = False    # answers at once without blocking: fetched on the asking thread
    delay = ""         # how late its quotes are, for the first log line and --status
    terms = ""         # what the provider allows, likewise
    # A Permanent failure known before any request (no key, a refused key file): the cache
    # answers with it and asks nothing, and the service says it once at start.
    problem = None
    # Upstream requests a minute across all codes (None: no bound). The cache keeps the budget
    # and sets `budget`; a fetch that needs more than one request takes the rest from it.
    rate_limit = 60
    budget = None
    # A line every page of this source carries beside its quote, (Japanese, English), or None.
    notice = None
    # When a new answer can come: during the Tokyo sessions and `market_lag` seconds after each
    # (the source's delay), or, with `published` (a JST time of day), once a trading day then.
    follows_market = True
    market_lag = 30 * 60.0
    published = None   # a datetime.time

    def fetch(self, code):
        raise NotImplementedError

    def redact(self, text):
        """The text with any secret the source holds taken out."""
        return text


def own_fault(error):
    """A fault of the service's own code, in its words: where it happened, not Python's text
    (which may quote upstream data)."""
    import os
    import traceback
    frames = traceback.extract_tb(error.__traceback__)
    where = f", {os.path.basename(frames[-1].filename)} line {frames[-1].lineno}" if frames else ""
    return f"an internal fault ({type(error).__name__}{where})"
