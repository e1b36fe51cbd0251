# SPDX-License-Identifier: MIT
"""The time the cache, the budget and the calendar go by, handed to them so that the tests can
run a week in a moment."""

import datetime
import time

from .record import JST


class Clock:
    """The machine's clocks: `monotonic()` for waits and intervals, `now()` for the calendar."""

    def monotonic(self):
        return time.monotonic()

    def now(self):
        """An aware datetime in JST."""
        return datetime.datetime.now(JST)

    def sleep(self, seconds):
        time.sleep(seconds)


SYSTEM = Clock()
