# SPDX-License-Identifier: MIT
"""Made-up prices for the demo and the tests, only ever with an explicit `--source sample`.
Each request moves the code's price a little. `closed` gives the pages of a session not yet
open, a date with "/" in the time place, as the legacy service did outside trading hours;
`as_of` (a date) gives that day's quotes as of its close, so that a quote's age shows."""

import datetime
import random
import threading

from .. import clock as clocks, record
from ..record import Decimal


class Instrument:
    """One code's quote, moving a step with each request; every shown figure derives from it."""

    def __init__(self, code, name, market, prev_close, decimals, unit, volume, rng):
        self.code, self.name, self.market = code, name, market
        self.prev_close, self.decimals, self.unit = prev_close, decimals, unit
        self.rng = rng
        self.open = self._round(prev_close * (1 + rng.uniform(-0.004, 0.006)))
        self.price = self.high = self.low = self.open
        self.volume = volume
        self.volume_step = max(1, volume // 500)

    def _round(self, value):
        return round(value, self.decimals) if self.decimals else float(round(value))

    def _decimal(self, value):
        return Decimal(f"{value:.{self.decimals}f}")

    def step(self):
        move = self.price * self.rng.gauss(0, 0.0006)
        tick = 10 ** -self.decimals
        self.price = max(tick, self._round(self.price + move))
        self.high = max(self.high, self.price)
        self.low = min(self.low, self.price)
        self.volume += self.rng.randint(1, self.volume_step)

    def record(self, time, before_open):
        return record.Record(
            code=self.code, price=self._decimal(self.price),
            previous_close=self._decimal(self.prev_close), time=time, name=self.name,
            open=self._decimal(self.open), high=self._decimal(self.high),
            low=self._decimal(self.low), volume=Decimal(self.volume),
            max_decimals=self.decimals, market=self.market, before_open=before_open)


# code, name, market, previous close, decimals, trading unit, volume at start
CATALOGUE = [
    (998407, "日経平均株価", "大証", 13383.77, 2, "---", 1234560),
    (998405, "ＴＯＰＩＸ", "東証", 1312.45, 2, "---", 2103450),
    (7203, "トヨタ自動車", "東証1部", 4650, 0, "100", 8123400),
    (6758, "ソニーグループ", "東証1部", 3240, 0, "100", 5432100),
    (9984, "ソフトバンクグループ", "東証1部", 5870, 0, "100", 9876500),
    (8306, "三菱ＵＦＪフィナンシャル・グループ", "東証1部", 612, 0, "100", 45678900),
]
CLOSE = datetime.time(15, 30)


class Sample(record.Source):
    name = "sample"
    delay = "none: made-up prices"
    terms = "made-up prices for the demo and tests"
    refresh = 0.0      # every request moves the price, as the demo shows
    instant = True
    address = "made-up prices"
    rate_limit = None
    follows_market = False
    notice = ("見本の作り物の相場です", "made-up sample prices, not the market")

    def __init__(self, seed=None, closed=False, as_of=None, clock=clocks.SYSTEM):
        rng = random.Random(seed)
        self.instruments = {row[0]: Instrument(*row, rng=rng) for row in CATALOGUE}
        self.closed, self.as_of, self.clock = closed, as_of, clock
        self.lock = threading.Lock()

    def fetch(self, code):
        with self.lock:
            instrument = self.instruments.get(code)
            if instrument is None:
                raise record.NotFound("the sample has no such code")
            instrument.step()
            time = self.clock.now() if self.as_of is None else \
                datetime.datetime.combine(self.as_of, CLOSE, record.JST)
            return instrument.record(time.replace(microsecond=0), self.closed)
