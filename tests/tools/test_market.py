# SPDX-License-Identifier: MIT
"""The Tokyo market's calendar: the exchange's closures of 2025-2027, the sessions' edges, and
when a delayed or an end-of-day source can have news."""

import datetime
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from quoteservice import market  # noqa: E402

JST = datetime.timezone(datetime.timedelta(hours=9))

# The weekday closures, as the exchange lists them.
CLOSED = {
    2025: "1-1 1-2 1-3 1-13 2-11 2-24 3-20 4-29 5-5 5-6 7-21 8-11 9-15 9-23 10-13 11-3 11-24 12-31",
    2026: "1-1 1-2 1-12 2-11 2-23 3-20 4-29 5-4 5-5 5-6 7-20 8-11 9-21 9-22 9-23 10-12 11-3 "
          "11-23 12-31",
    2027: "1-1 1-11 2-11 2-23 3-22 4-29 5-3 5-4 5-5 7-19 8-11 9-20 9-23 10-11 11-3 11-23 12-31",
}


def at(text):
    return datetime.datetime.fromisoformat(text).replace(tzinfo=JST)


class Closures(unittest.TestCase):
    def test_the_weekday_closures_of_three_years(self):
        calendar = market.Calendar()
        for year, listed in CLOSED.items():
            with self.subTest(year=year):
                expected = {datetime.date(year, *map(int, d.split("-"))) for d in listed.split()}
                days = (datetime.date(year, 1, 1) + datetime.timedelta(n) for n in range(366))
                closed = {d for d in days if d.year == year and d.weekday() < 5
                          and not calendar.is_trading_day(d)}
                self.assertEqual(sorted(closed), sorted(expected))

    def test_weekends_and_added_dates(self):
        calendar = market.Calendar(closed_on=[datetime.date(2026, 12, 18)])
        for day, trading in (("2026-12-19", False), ("2026-12-20", False),
                             ("2026-12-18", False), ("2026-12-17", True)):
            with self.subTest(day=day):
                self.assertEqual(calendar.is_trading_day(datetime.date.fromisoformat(day)),
                                 trading)


class Sessions(unittest.TestCase):
    def test_the_sessions_edges(self):
        calendar = market.Calendar()
        for when, open_ in (("2026-12-18 08:59:59", False), ("2026-12-18 09:00", True),
                            ("2026-12-18 11:29:59", True), ("2026-12-18 11:30", False),
                            ("2026-12-18 12:30", True), ("2026-12-18 15:29:59", True),
                            ("2026-12-18 15:30", False), ("2026-12-19 10:00", False),
                            ("2027-01-04 10:00", True), ("2027-01-11 10:00", False)):
            with self.subTest(when=when):
                self.assertEqual(calendar.in_session(at(when)), open_)

    def test_the_next_open(self):
        calendar = market.Calendar()
        for when, opens in (("2026-12-18 08:00", "2026-12-18 09:00"),
                            ("2026-12-18 11:45", "2026-12-18 12:30"),
                            ("2026-12-18 10:00", "2026-12-18 10:00"),
                            ("2026-12-30 15:30", "2027-01-04 09:00"),  # the New Year
                            ("2027-01-08 16:00", "2027-01-12 09:00")):  # Coming of Age Day
            with self.subTest(when=when):
                self.assertEqual(calendar.next_open(at(when)), at(opens))


class News(unittest.TestCase):
    def test_a_delayed_source(self):
        schedule = market.Schedule(market.Calendar(), datetime.timedelta(minutes=30))
        for when, live, last, following in (
                ("2026-12-18 08:59", False, "2026-12-17 16:00", "2026-12-18 09:00"),
                ("2026-12-18 11:59", True, "2026-12-17 16:00", "2026-12-18 12:30"),
                ("2026-12-18 12:10", False, "2026-12-18 12:00", "2026-12-18 12:30"),
                ("2026-12-18 15:59", True, "2026-12-18 12:00", "2026-12-21 09:00"),
                ("2026-12-18 16:00", False, "2026-12-18 16:00", "2026-12-21 09:00"),
                ("2026-12-20 12:00", False, "2026-12-18 16:00", "2026-12-21 09:00"),
                ("2027-01-03 12:00", False, "2026-12-30 16:00", "2027-01-04 09:00")):
            with self.subTest(when=when):
                self.assertEqual((schedule.live(at(when)), schedule.last_change(at(when)),
                                  schedule.next_change(at(when))),
                                 (live, at(last), at(following)))

    def test_an_end_of_day_source(self):
        schedule = market.Schedule(market.Calendar(), published=market.PUBLISHED)
        for when, last, following in (
                ("2026-12-18 12:00", "2026-12-17 16:30", "2026-12-18 16:30"),
                ("2026-12-18 16:30", "2026-12-18 16:30", "2026-12-21 16:30"),
                ("2026-12-21 09:00", "2026-12-18 16:30", "2026-12-21 16:30")):
            with self.subTest(when=when):
                self.assertFalse(schedule.live(at(when)))
                self.assertEqual((schedule.last_change(at(when)), schedule.next_change(at(when))),
                                 (at(last), at(following)))


if __name__ == "__main__":
    unittest.main()
