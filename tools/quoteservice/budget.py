# SPDX-License-Identifier: MIT
"""The upstream requests one source may make, across all its codes: at most `per_minute` in any
60 seconds, and none while the provider asked us to pause (a 429). Taking is non-blocking for
the cache: a request that finds no budget left is not made now, and the code stays due."""

import collections
import threading

from . import clock as clocks

WINDOW = 60.0
# However long a Retry-After, the source is asked again within an hour.
LONGEST_PAUSE = 3600.0


class Budget:
    def __init__(self, per_minute, clock=clocks.SYSTEM):
        self.per_minute, self.clock = per_minute, clock
        self.sent = collections.deque()   # monotonic times of the requests in the window
        self.paused_until = None          # monotonic
        self.lock = threading.Lock()

    def _free_at(self, now):
        at = now
        if self.paused_until is not None and self.paused_until > now:
            at = self.paused_until
        if self.per_minute is not None:
            while self.sent and now - self.sent[0] >= WINDOW:
                self.sent.popleft()
            if len(self.sent) >= self.per_minute:
                at = max(at, self.sent[len(self.sent) - self.per_minute] + WINDOW)
        return at

    def take(self):
        """One request now: True, or False when none is left (or the source is paused)."""
        with self.lock:
            now = self.clock.monotonic()
            if self._free_at(now) > now:
                return False
            if self.per_minute is not None:
                self.sent.append(now)
            return True

    def give_back(self):
        """A request taken but never sent."""
        with self.lock:
            if self.sent:
                self.sent.pop()

    def free_at(self):
        """When take() can next succeed (monotonic; now, when it can at once)."""
        with self.lock:
            return self._free_at(self.clock.monotonic())

    def pause(self, seconds):
        """No request for `seconds` (bounded to LONGEST_PAUSE); a longer pause stands."""
        with self.lock:
            until = self.clock.monotonic() + min(max(seconds, 0.0), LONGEST_PAUSE)
            if self.paused_until is None or until > self.paused_until:
                self.paused_until = until

    def paused(self):
        """The monotonic end of the pause, or None when the source is not paused."""
        with self.lock:
            if self.paused_until is None or self.paused_until <= self.clock.monotonic():
                return None
            return self.paused_until

    def acquire(self, within=WINDOW):
        """Waits (at most `within` seconds) for a request: for the further pages of one answer,
        already on a fetch thread of their own. True when one was taken."""
        deadline = self.clock.monotonic() + within
        while True:
            if self.take():
                return True
            wait = self.free_at() - self.clock.monotonic()
            left = deadline - self.clock.monotonic()
            if left <= 0 or wait > left:
                return False
            self.clock.sleep(min(max(wait, 0.01), 1.0))
