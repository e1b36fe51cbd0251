# SPDX-License-Identifier: MIT
"""Figures as the legacy pages wrote them, from what a source reported, and the wait a source
asks for: a table each, on the service's own modules."""

import datetime
import email.utils
import os
import sys
import unittest
from decimal import Decimal

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from quoteservice import record, render, upstream  # noqa: E402

import harness  # noqa: E402

UTC = datetime.timezone.utc
TODAY = datetime.date(2026, 12, 18)


def shown(code, price, previous, when=datetime.datetime(2026, 12, 18, 6, 5, tzinfo=UTC),
          today=TODAY, **more):
    r = record.Record(code=code, price=Decimal(price), previous_close=Decimal(previous), time=when,
                      **more)
    return harness.figures(render.quote_page(r, today))


class Figures(unittest.TestCase):
    def test_the_legacy_forms(self):
        jst_0900 = datetime.datetime(2026, 12, 18, 9, 0, tzinfo=record.JST)
        for what, args, more, expected in (
                ("a stock in whole yen", (7203, "2750", "2800"), {}, ("15:05", "2,750", "-50", "-1.79")),
                ("a stock with a tenth", (7203, "999.9", "1001"), {}, ("15:05", "999.9", "-1.1", "-0.11")),
                ("an index keeps two decimals", (998407, "38000", "37950.1"), {},
                 ("15:05", "38,000.00", "+49.90", "+0.13")),
                ("float noise beyond the source's precision", (998405, "2712.340088", "2720"),
                 {"max_decimals": 2}, ("15:05", "2,712.34", "-7.66", "-0.28")),
                ("no change is +0", (6758, "3240", "3240"), {}, ("15:05", "3,240", "+0", "+0.00")),
                ("a time in JST, without a leading zero", (6758, "1", "1"), {"when": jst_0900},
                 ("9:00", "1", "+0", "+0.00")),
                ("a daily bar shows the session's close", (6758, "1", "1"), {"daily": True},
                 ("15:30", "1", "+0", "+0.00")),
                ("millions", (9984, "1234567.5", "1234567"), {},
                 ("15:05", "1,234,567.5", "+0.5", "+0.00")),
                # An old quote shows its date, with no "/" that would blank the tray's figures.
                ("a quote of an earlier day", (7203, "2750", "2800"),
                 {"today": datetime.date(2026, 12, 27)}, ("12月18日", "2,750", "-50", "-1.79")),
                ("the day is JST's: 15:00 UTC is the next day", (7203, "1", "1"),
                 {"when": datetime.datetime(2026, 12, 17, 15, 0, tzinfo=UTC)},
                 ("0:00", "1", "+0", "+0.00")),
                ("an old daily bar", (6758, "1", "1"),
                 {"daily": True, "today": datetime.date(2027, 3, 12)}, ("12月18日", "1", "+0", "+0.00")),
                ("before the session opens", (6758, "1", "1"),
                 {"before_open": True, "today": datetime.date(2027, 1, 4)}, ("1/4", "1", "+0", "+0.00"))):
            with self.subTest(what):
                self.assertEqual(shown(*args, **more), expected)

    # Every figure of one page has the same decimals, the finest any of them needs: a tenth in
    # the price gives the whole-yen close a ".0" too, and float noise in a source's figure does
    # not reach the page beyond its precision.
    def test_one_quote_one_decimal_convention(self):
        when = datetime.datetime(2026, 12, 18, 6, 5, tzinfo=UTC)
        for what, figures, more, expected in (
                ("a tenth in the price", ("2950.5", "2900", "2900", "2960.5", "2890"), {},
                 ("2,950.5", "+50.5", "2,900.0", "2,900.0", "2,960.5", "2,890.0")),
                ("a tenth in the low only", ("2950", "2900", "2900", "2960", "2889.5"), {},
                 ("2,950.0", "+50.0", "2,900.0", "2,900.0", "2,960.0", "2,889.5")),
                ("float noise within two decimals", ("2950.5", "2900.000001", "2899.999999",
                                                     "2960.5", "2890"), {"max_decimals": 2},
                 ("2,950.5", "+50.5", "2,900.0", "2,900.0", "2,960.5", "2,890.0")),
                ("an index: two at least", ("38000", "37950.1", "38000", "38010", "37900"), {},
                 ("38,000.00", "+49.90", "37,950.10", "38,000.00", "38,010.00", "37,900.00"))):
            with self.subTest(what):
                price, previous, opened, high, low = (Decimal(v) for v in figures)
                code = 998407 if "index" in what else 7203
                r = record.Record(code=code, price=price, previous_close=previous, time=when,
                                  open=opened, high=high, low=low, **more)
                body = render.quote_page(r, TODAY)
                shown = harness.figures(body)
                self.assertEqual(
                    (shown[1], shown[2]) + tuple(harness.field(body, label) for label in (
                        "前日終値", "始値", "高値", "安値")), expected)

    def test_page_text_is_data(self):
        r = record.Record(code=7203, price=Decimal(1), previous_close=Decimal(1),
                          time=datetime.datetime.now(UTC), name="<b>x</b>\x1b[2J&")
        page = render.quote_page(r, TODAY).decode("euc_jp")
        self.assertIn("&lt;b&gt;x&lt;/b&gt;[2J&amp;", page)
        self.assertNotIn("\x1b", page)

    def test_the_error_answer_is_one_bounded_line(self):
        body = render.message_line("相場 " * 300 + "\nsecond line")
        self.assertLessEqual(len(body), render.MESSAGE_LIMIT)
        self.assertNotIn(b"\n", body)
        body.decode("utf-8")

    def test_forwarded_texts_hold_no_control_characters(self):
        for text in (render.message_line("bad\x1b[2J key\x07\x00 here").decode(),
                     render.not_found_page("12\x1b[31m3").decode("euc_jp")):
            with self.subTest(text=text[:40]):
                self.assertFalse([c for c in text if ord(c) < 32 and c not in "\n"], text)
        self.assertEqual(render.message_line("bad\x1b[2J key\x07"), b"bad[2J key")


class RetryAfter(unittest.TestCase):
    def test_seconds_or_a_date(self):
        later = email.utils.format_datetime(datetime.datetime.now(UTC) + datetime.timedelta(
            seconds=120), usegmt=True)
        for value, low, high in (("30", 30, 30), (later, 100, 121), ("soon", None, None),
                                 ("", None, None), ("Wed, 21 Oct 2015 07:28:00 GMT", 0, 0)):
            with self.subTest(value=value):
                wait = upstream.Answer(429, {"Retry-After": value}, b"").retry_after()
                if low is None:
                    self.assertIsNone(wait)
                else:
                    self.assertTrue(low <= wait <= high, wait)


if __name__ == "__main__":
    unittest.main()
