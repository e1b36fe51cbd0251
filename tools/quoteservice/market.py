# SPDX-License-Identifier: MIT
"""The Tokyo market's calendar: when it trades, and so when a source can have a new answer.

The exchange is closed on Saturdays, Sundays, the national holidays and its own Dec 31, Jan 2 and
Jan 3, plus any date the user adds (the exchange has closed on one-off days, such as 2019's
enthronement). The holidays follow the law as it has stood since 2020 (the Emperor's birthday on
Feb 23; Sports Day in October); the one-off moves of 2019-2021 are not in it. The equinox days
come from the usual formula, good for 1980-2099; the Cabinet fixes them each February, so a year
whose equinox strays from it can be mended with an added date.

Regular sessions, JST: 9:00-11:30 and 12:30-15:30 (the close moved from 15:00 on 2024-11-05)."""

import datetime

from .record import JST

MORNING = (datetime.time(9, 0), datetime.time(11, 30))
AFTERNOON = (datetime.time(12, 30), datetime.time(15, 30))
SESSIONS = (MORNING, AFTERNOON)
# End-of-day data (J-Quants) is published about 16:30 JST.
PUBLISHED = datetime.time(16, 30)
# A holiday a season away is found within this many days, whatever the closures.
SEARCH_DAYS = 40


def _monday(year, month, nth):
    first = datetime.date(year, month, 1)
    return first + datetime.timedelta(days=(7 - first.weekday()) % 7 + 7 * (nth - 1))


def _equinox(year, base):
    return int(base + 0.242194 * (year - 1980) - (year - 1980) // 4)


def national_holidays(year):
    """The year's national holidays, substitute and in-between days included."""
    d = datetime.date
    fixed = {d(year, 1, 1), d(year, 2, 11), d(year, 2, 23), d(year, 4, 29), d(year, 5, 3),
             d(year, 5, 4), d(year, 5, 5), d(year, 8, 11), d(year, 11, 3), d(year, 11, 23),
             _monday(year, 1, 2), _monday(year, 7, 3), _monday(year, 9, 3), _monday(year, 10, 2),
             d(year, 3, _equinox(year, 20.8431)), d(year, 9, _equinox(year, 23.2488))}
    days = set(fixed)
    # A day between two holidays is one.
    for day in fixed:
        between = day + datetime.timedelta(days=1)
        if between not in fixed and between + datetime.timedelta(days=1) in fixed \
                and between.weekday() != 6:
            days.add(between)
    # A holiday on a Sunday moves to the next day that is no holiday.
    for day in sorted(fixed):
        if day.weekday() == 6:
            substitute = day + datetime.timedelta(days=1)
            while substitute in days:
                substitute += datetime.timedelta(days=1)
            days.add(substitute)
    return frozenset(days)


class Calendar:
    """The trading days and sessions, with `closed_on` (dates) as extra closures."""

    def __init__(self, closed_on=()):
        self.closed_on = frozenset(closed_on)
        self._years = {}

    def holidays(self, year):
        if year not in self._years:
            self._years[year] = national_holidays(year)
        return self._years[year]

    def is_trading_day(self, day):
        return (day.weekday() < 5 and day not in self.holidays(day.year)
                and (day.month, day.day) not in ((12, 31), (1, 2), (1, 3))
                and day not in self.closed_on)

    def sessions(self, day):
        """The day's sessions as (start, end), aware in JST; none on a closed day."""
        if not self.is_trading_day(day):
            return []
        return [(datetime.datetime.combine(day, a, JST), datetime.datetime.combine(day, b, JST))
                for a, b in SESSIONS]

    def in_session(self, at):
        at = at.astimezone(JST)
        return any(a <= at < b for a, b in self.sessions(at.date()))

    def next_open(self, at):
        """The start of the first session after `at` (or `at` itself inside one)."""
        at = at.astimezone(JST)
        for n in range(SEARCH_DAYS):
            for a, b in self.sessions(at.date() + datetime.timedelta(days=n)):
                if at < b:
                    return max(a, at)
        return None


class Schedule:
    """When one source can have a new answer: during each session until `lag` after its end
    (a delayed intraday source), or, with `published` set, once a trading day at that time
    (end-of-day data)."""

    def __init__(self, calendar, lag=datetime.timedelta(minutes=30), published=None):
        self.calendar, self.lag, self.published = calendar, lag, published

    def windows(self, day):
        if self.published is not None:
            if not self.calendar.is_trading_day(day):
                return []
            at = datetime.datetime.combine(day, self.published, JST)
            return [(at, at)]
        return [(a, b + self.lag) for a, b in self.calendar.sessions(day)]

    def live(self, at):
        """New answers keep coming now."""
        return any(a <= at < b for a, b in self.windows(at.astimezone(JST).date()))

    def last_change(self, at):
        """The latest instant, at or before `at`, after which an answer asked earlier may be
        out of date: the end of the last window."""
        day = at.astimezone(JST).date()
        for n in range(SEARCH_DAYS):
            ends = [b for a, b in self.windows(day - datetime.timedelta(days=n)) if b <= at]
            if ends:
                return max(ends)
        return None

    def next_change(self, at):
        """The first instant after `at` at which a new answer can come."""
        day = at.astimezone(JST).date()
        for n in range(SEARCH_DAYS):
            starts = [a for a, b in self.windows(day + datetime.timedelta(days=n)) if a > at]
            if starts:
                return min(starts)
        return None
