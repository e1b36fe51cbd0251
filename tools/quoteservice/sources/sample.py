# SPDX-License-Identifier: MIT
"""Made-up prices for the demo and the tests, only ever with an explicit `--source sample`.
Each request moves the code's price a little; `closed` shows the pages of a closed session, a
date in the time place, as the legacy service did outside trading hours."""

import datetime
import random
import threading

import quotepage

from .. import record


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

    def _money(self, value):
        return f"{value:,.{self.decimals}f}"

    def step(self):
        move = self.price * self.rng.gauss(0, 0.0006)
        tick = 10 ** -self.decimals
        self.price = max(tick, self._round(self.price + move))
        self.high = max(self.high, self.price)
        self.low = min(self.low, self.price)
        self.volume += self.rng.randint(1, self.volume_step)

    def quote(self, time_text):
        change = self._round(self.price - self.prev_close)
        percent = change / self.prev_close * 100
        sign = "-" if change < 0 else "+"
        return quotepage.Quote(
            code=self.code, name=self.name, market=self.market, price=self._money(self.price),
            change=f"{sign}{self._money(abs(change))}", percent=f"{sign}{abs(percent):.2f}",
            prev_close=self._money(self.prev_close), open=self._money(self.open),
            high=self._money(self.high), low=self._money(self.low), volume=f"{self.volume:,}",
            time=time_text, unit=self.unit)


# code, name, market, previous close, decimals, trading unit, volume at start
CATALOGUE = [
    (998407, "日経平均株価", "大証", 13383.77, 2, "---", 1234560),
    (998405, "ＴＯＰＩＸ", "東証", 1312.45, 2, "---", 2103450),
    (7203, "トヨタ自動車", "東証1部", 4650, 0, "100", 8123400),
    (6758, "ソニーグループ", "東証1部", 3240, 0, "100", 5432100),
    (9984, "ソフトバンクグループ", "東証1部", 5870, 0, "100", 9876500),
    (8306, "三菱ＵＦＪフィナンシャル・グループ", "東証1部", 612, 0, "100", 45678900),
]


class Sample(record.Source):
    name = "sample"
    delay = "none: made-up prices"
    terms = "made-up prices for the demo and tests"
    refresh = 0.0      # every request moves the price, as the demo shows
    instant = True
    address = "made-up prices"

    def __init__(self, seed=None, closed=False):
        rng = random.Random(seed)
        self.instruments = {row[0]: Instrument(*row, rng=rng) for row in CATALOGUE}
        self.closed = closed
        self.lock = threading.Lock()

    def time_text(self):
        now = datetime.datetime.now()
        if self.closed:
            return f"{now.month}/{now.day}"
        return f"{now.hour}:{now.minute:02d}"

    def fetch(self, code):
        """The finished page: the sample writes its own figures and, when closed, a date."""
        with self.lock:
            instrument = self.instruments.get(code)
            if instrument is None:
                raise record.NotFound("the sample has no such code")
            instrument.step()
            return quotepage.quote_page(instrument.quote(self.time_text()))
