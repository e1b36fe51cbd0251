# SPDX-License-Identifier: MIT
"""The cache on a fake clock and a stand-in source: when it asks upstream (the calendar, the
budget, a 429's pause across codes), what it keeps (records, at most max_codes), and its threads
(a cap, a thread that cannot start)."""

import datetime
import os
import sys
import threading
import unittest
import urllib.parse
from decimal import Decimal
from unittest import mock

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from quoteservice import cache, record  # noqa: E402

import harness  # noqa: E402

JST = harness.JST
FRIDAY_1400 = datetime.datetime(2026, 12, 18, 14, 0, tzinfo=JST)
SATURDAY_1000 = datetime.datetime(2026, 12, 19, 10, 0, tzinfo=JST)


class Source(record.Source):
    """Answers a record of the clock's time; `answers` maps a code to a failure to raise or a
    function of the record to apply."""

    name = "stand-in"
    instant = True
    rate_limit = None

    def __init__(self, clock):
        self.clock, self.calls, self.answers = clock, [], {}
        self.gate = None   # an Event a non-instant fetch waits for

    def fetch(self, code):
        self.calls.append(code)
        if self.gate is not None:
            self.gate.wait(10)
        answer = self.answers.get(code)
        if isinstance(answer, Exception):
            raise answer
        r = record.Record(code=code, price=Decimal(100), previous_close=Decimal(99),
                          time=self.clock.now())
        return answer(r) if answer else r


class Case(unittest.TestCase):
    def make(self, start=FRIDAY_1400, **settings):
        self.clock = harness.FakeClock(start)
        self.source = Source(self.clock)
        self.lines = []
        self.cache = cache.Cache(self.source, settings.pop("refresh", 60.0), self.lines.append,
                                 clock=self.clock, **settings)
        return self.cache

    def ask_for(self, seconds, codes=(7203,), every=1.0):
        """Asks each code every `every` seconds for `seconds`: the upstream requests made."""
        before = len(self.source.calls)
        for _ in range(int(seconds / every)):
            for code in codes:
                self.cache.page(code)
            self.clock.advance(every)
        return len(self.source.calls) - before


class Calendar(Case):
    def test_a_closed_market_asks_only_for_what_may_be_new(self):
        c = self.make(SATURDAY_1000)
        self.assertEqual(self.ask_for(3600), 1, "a code asked for the first time, once")
        status = c.status()["market"]
        self.assertEqual((status["open"], status["closed_until"]),
                         (False, "2026-12-21T09:00:00+09:00"))
        self.assertEqual(c.status()["codes"]["7203"]["next_request"], "2026-12-21T09:00:00+09:00")
        # A quote fetched during Friday's session (the machine slept since) is asked once more.
        c = self.make(FRIDAY_1400)
        self.ask_for(10)
        self.clock.set(SATURDAY_1000)
        self.assertEqual(self.ask_for(3600), 1)

    def test_during_the_session_and_the_delay_after_it(self):
        c = self.make(datetime.datetime(2026, 12, 18, 15, 0, tzinfo=JST))
        # 15:00-16:00: one a refresh (the session and the 30 minutes after it), then one more.
        self.assertEqual(self.ask_for(3600), 60)
        self.assertEqual(self.ask_for(3600), 1)
        self.assertEqual(self.ask_for(3600), 0)
        self.assertTrue(c.status()["codes"]["7203"]["next_request"].startswith("2026-12-21T09:00"))

    def test_an_end_of_day_source_asks_once_after_publication(self):
        self.make(datetime.datetime(2026, 12, 18, 12, 0, tzinfo=JST), refresh=1800.0)
        self.source.published = datetime.time(16, 30)
        self.cache = cache.Cache(self.source, 1800.0, self.lines.append, clock=self.clock)
        self.assertEqual(self.ask_for(4 * 3600, every=10), 1)   # 12:00-16:00
        self.assertEqual(self.ask_for(3600, every=10), 1)       # after 16:30
        self.assertEqual(self.ask_for(2 * 86400, every=60), 0)  # the weekend

    def test_always_asks_whenever_the_refresh_is_due(self):
        self.make(SATURDAY_1000, market_hours="always")
        self.assertEqual(self.ask_for(600), 10)


class Budget(Case):
    def test_a_flood_of_codes_stays_within_the_budget(self):
        self.make(rate_limit=5)
        self.assertEqual(self.ask_for(1, codes=range(1000, 1100)), 5)
        self.assertEqual(self.ask_for(59, codes=range(1000, 1100)), 0)
        self.assertEqual(self.ask_for(1, codes=range(1000, 1100)), 5)

    def test_a_429_pauses_the_whole_source(self):
        c = self.make(refresh=10.0)
        c.page(7203)
        self.source.answers[7203] = record.RateLimited("HTTP 429", wait=120)
        self.clock.advance(10)
        c.page(7203)
        self.assertEqual(self.lines, ["7203: stand-in: HTTP 429; next try in 120 s"])
        status = c.status()
        self.assertEqual(status["codes"]["7203"]["next_request"], status["paused_until"])
        self.assertEqual(status["paused_until"], "2026-12-18T14:02:10+09:00")
        del self.source.answers[7203]
        self.assertEqual(self.ask_for(119, codes=(7203, 6758)), 0, "no code asks meanwhile")
        self.assertNotIn(b"100", c.page(6758).body, "nothing cached: the page without a quote")
        self.clock.advance(1)
        self.assertEqual(self.ask_for(1, codes=(7203, 6758)), 2)


class Store(Case):
    def test_the_least_recently_asked_go_first(self):
        c = self.make(max_codes=3)
        for code in (1001, 1002, 1003, 1001, 1004):
            c.page(code)
        self.assertEqual(sorted(c.status()["codes"]), ["1001", "1003", "1004"])
        self.assertIsInstance(c.entries[1001].shown, record.Record)

    def test_implausible_figures_are_refused_by_name(self):
        c = self.make(market_hours="always")
        for what, change, says in (
                ("no price", lambda r: setattr(r, "price", Decimal(0)), "price 0"),
                ("a negative close", lambda r: setattr(r, "previous_close", Decimal(-1)),
                 "previous_close -1"),
                ("negative volume", lambda r: setattr(r, "volume", Decimal(-5)), "volume -5"),
                ("before 2000", lambda r: setattr(r, "time", datetime.datetime(
                    1999, 12, 31, tzinfo=JST)), "before 2000"),
                ("two days ahead", lambda r: setattr(r, "time", FRIDAY_1400 + datetime.timedelta(
                    days=2)), "more than a day ahead")):
            with self.subTest(what):
                code = 2000 + len(self.lines)
                self.source.answers[code] = lambda r: change(r) or r
                reply = c.page(code)
                self.assertEqual(reply.status, 503)
                self.assertRegex(reply.body.decode("utf-8"),
                                 f"^stand-in の相場を退けました \\([^)]*{says}")
                self.assertIn(says, c.status()["codes"][str(code)]["last_error"]["text"])

    def test_the_status_and_the_answers_hold_no_control_characters(self):
        c = self.make()
        self.source.answers[7203] = record.Transient("bad\x1b[2J\x07 answer")
        c.page(7203)
        self.assertEqual(c.status()["codes"]["7203"]["last_error"]["text"], "bad[2J answer")
        self.source.problem = record.Permanent("no key", "no\x1b[31m key")
        reply = c.page(7203)
        self.assertEqual((reply.status, reply.body), (503, b"no[31m key"))

    def test_a_fault_of_ours_is_told_in_our_words(self):
        # Python's own text may quote what upstream sent; the log and the status say where.
        c = self.make()
        self.source.answers[7203] = ValueError("invalid literal '\x1b]0;upstream'")
        c.page(7203)
        text = c.status()["codes"]["7203"]["last_error"]["text"]
        self.assertRegex(text, r"^an internal fault \(ValueError, test_cache.py line \d+\)$")
        self.assertTrue(self.lines and "upstream" not in self.lines[-1], self.lines)


def state(reply):
    """(status, the state header, the notice header decoded, the body as text)."""
    headers = dict(reply.headers)
    told = headers.get("Kabu-Quote-Service-Notice")
    return (reply.status, headers.get("Kabu-Quote-Service-State"),
            None if told is None else urllib.parse.unquote(told),
            reply.body.decode("utf-8" if reply.status == 503 else "euc_jp"))


class Told(Case):
    """What a client is told when there is no quote to give, or an old one."""

    def test_no_quote_is_told_why_and_when_the_next_try_is(self):
        c = self.make(backoff=60.0)
        for failure, words in (
                (record.Transient("cannot reach http://x: Connection refused", record.UNREACHABLE,
                                  "Connection refused"),
                 "stand-in に接続できません (Connection refused)。次は 14:01 / cannot reach "
                 "stand-in (Connection refused); next try 14:01"),
                (record.Transient("HTTP 500 Internal Server Error"),
                 "stand-in の答えを読めません (HTTP 500 Internal Server Error)。次は 14:01 / "
                 "cannot read the answer of stand-in (HTTP 500 Internal Server Error); next try "
                 "14:01"),
                (record.RateLimited("HTTP 429 Too Many Requests", 120.0),
                 "stand-in が要求の多すぎを告げました (HTTP 429、Retry-After 120 秒)。次は 14:02 / "
                 "stand-in answered too many requests (HTTP 429, Retry-After 120 s); next try "
                 "14:02")):
            with self.subTest(words[:30]):
                c = self.make(backoff=60.0)
                self.source.answers[7203] = failure
                self.assertEqual(state(c.page(7203)), (503, "unavailable", None, words))

    def test_a_429_names_the_budget(self):
        c = self.make(SATURDAY_1000, rate_limit=30)
        self.source.answers[7203] = record.RateLimited("HTTP 429 Too Many Requests")
        _, _, _, words = state(c.page(7203))
        self.assertIn("1 分に 30 回まで", words)
        self.assertIn("at most 30 times a minute", words)

    def test_an_old_quote_gets_its_failure_beside_it_and_a_new_one_none(self):
        c = self.make(refresh=60.0)  # the stand-in is 30 minutes late
        self.assertEqual(state(c.page(7203))[:3], (200, None, None))
        self.source.answers[7203] = record.Transient("down", record.UNREACHABLE, "timed out")
        self.clock.advance(61)
        self.assertEqual(state(c.page(7203))[:3], (200, None, None), "late, but not yet old")
        self.ask_for(30 * 60, every=60)
        status, _, told, page = state(c.page(7203))
        self.assertEqual(status, 200)
        self.assertIn("取引値", page)
        self.assertRegex(told, r"^stand-in に接続できません \(timed out\)。次は 14:\d\d / ")
        del self.source.answers[7203]
        self.ask_for(600, every=60)
        self.assertEqual(state(c.page(7203))[:3], (200, None, None), "told no more once it answers")

    def test_the_first_ask_that_finds_no_answer_in_time_is_pending(self):
        c = self.make(answer_within=0.2)
        self.source.instant = False
        self.source.gate = threading.Event()
        self.addCleanup(self.source.gate.set)
        self.assertEqual(state(c.page(7203)), (
            503, "pending", None, "7203 の最初の相場を stand-in に尋ねています / asking stand-in for "
            "the first quote of 7203"))

    def test_a_source_with_a_notice_says_it_on_every_page(self):
        c = self.make()
        self.source.notice = ("見本です", "a sample")
        self.assertEqual(state(c.page(7203))[2], "見本です / a sample")


class Threads(Case):
    def test_at_most_a_few_fetch_threads(self):
        c = self.make(answer_within=0.0)
        self.source.instant = False
        self.source.gate = threading.Event()
        self.addCleanup(self.source.gate.set)
        for code in range(1000, 1010):
            c.page(code)
        self.assertEqual(harness.wait_until(lambda: len(self.source.calls) == cache.MAX_THREADS,
                                            timeout=2), True)
        self.assertEqual(sum(e["next_request"] == "running"
                             for e in c.status()["codes"].values()), cache.MAX_THREADS)
        self.source.gate.set()
        self.assertTrue(harness.wait_until(lambda: c.threads == 0, timeout=5))
        c.page(1009)
        self.assertTrue(harness.wait_until(lambda: 1009 in self.source.calls, timeout=5))

    def test_a_thread_that_cannot_start_frees_its_code(self):
        c = self.make()
        self.source.instant = False
        with mock.patch.object(threading.Thread, "start",
                               side_effect=RuntimeError("can't start new thread")):
            reply = c.page(7203)
        self.assertEqual((reply.status, dict(reply.headers)["Kabu-Quote-Service-State"]),
                         (503, "pending"))
        self.assertNotEqual(c.status()["codes"]["7203"]["next_request"], "running")
        self.assertEqual(len(self.lines), 1)
        self.assertIn("cannot start a fetch thread", self.lines[0])
        self.clock.advance(60)
        c.page(7203)
        self.assertTrue(harness.wait_until(lambda: self.source.calls == [7203], timeout=5))


if __name__ == "__main__":
    unittest.main()
