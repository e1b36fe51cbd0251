# SPDX-License-Identifier: MIT
"""The request budget of one source: so many a minute across all codes, and none while the
provider asked for a pause."""

import datetime
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from quoteservice import budget  # noqa: E402

import harness  # noqa: E402


def clock():
    return harness.FakeClock(datetime.datetime(2026, 12, 18, 10, 0, tzinfo=harness.JST))


class Budget(unittest.TestCase):
    def test_so_many_a_minute(self):
        c = clock()
        b = budget.Budget(3, c)
        self.assertEqual([b.take() for _ in range(4)], [True, True, True, False])
        self.assertEqual(b.free_at(), c.monotonic() + 60)
        c.advance(59.9)
        self.assertFalse(b.take())
        c.advance(0.1)
        self.assertTrue(b.take())
        b.give_back()
        self.assertTrue(b.take())

    def test_a_pause_stops_every_request_and_is_bounded(self):
        c = clock()
        b = budget.Budget(None, c)
        b.pause(90)
        self.assertFalse(b.take())
        self.assertEqual(b.paused(), c.monotonic() + 90)
        b.pause(10)  # a shorter pause does not end a longer one
        c.advance(90)
        self.assertTrue(b.take())
        self.assertIsNone(b.paused())
        b.pause(10 ** 9)
        self.assertEqual(b.paused(), c.monotonic() + budget.LONGEST_PAUSE)

    def test_acquire_waits_for_the_window_within_its_bound(self):
        c = clock()
        b = budget.Budget(1, c)
        self.assertTrue(b.take())
        self.assertFalse(b.acquire(within=30))
        self.assertTrue(b.acquire(within=60))
        self.assertGreaterEqual(c.offset, 60)


if __name__ == "__main__":
    unittest.main()
