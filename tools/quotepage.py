# SPDX-License-Identifier: MIT
"""Pages in the legacy quote page format that kabutray scrapes, for the tests' fixtures.

The page has one renderer, the quote service's own (service/Render.cpp): this asks it, through
kabu-quote-service --render-page, for the page of the figures given. Pages are returned as text;
the caller encodes them (fixtures as code page 932).
"""

import json
import os
import shutil
import subprocess


class Quote:
    """The figures of one page, as text the way the page shows them. (A plain class: the quote
    service renders with it, and dataclasses would cost it about a MiB of resident memory.)"""

    __slots__ = ("code", "name", "market", "price", "change", "percent", "prev_close", "open",
                 "high", "low", "volume", "time", "unit")

    def __init__(self, code, name, market, price, change, percent, prev_close, open, high, low,
                 volume, time, unit):
        self.code, self.name, self.market, self.price = code, name, market, price
        self.change = change          # signed, e.g. "+116.48" or "-5"
        self.percent = percent        # signed, e.g. "+0.87"
        self.prev_close, self.open, self.high, self.low = prev_close, open, high, low
        self.volume = volume
        self.time = time              # "15:00"; a date such as "6/3" before the session opens
        self.unit = unit              # trading unit in shares, "---" for an index

    def replace(self, **changes):
        """A copy with `changes` (field=value) made."""
        fields = {name: getattr(self, name) for name in self.__slots__}
        unknown = set(changes) - set(fields)
        if unknown:
            raise TypeError(f"Quote has no field {', '.join(sorted(unknown))}")
        return Quote(**{**fields, **changes})


def renderer():
    """The program that renders: the built kabu-quote-service CTest names, else one in a build
    tree of this checkout, else the one on PATH."""
    given = os.environ.get("KABU_QUOTE_SERVICE")
    if given:
        return given
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    for preset in ("default", "ci", "asan"):
        path = os.path.join(root, "build", preset, "service", "kabu-quote-service")
        if os.access(path, os.X_OK):
            return path
    found = shutil.which("kabu-quote-service")
    if found:
        return found
    raise RuntimeError("no kabu-quote-service to render the page: build it or set KABU_QUOTE_SERVICE")


def _render(request):
    run = subprocess.run([renderer(), "--render-page"], input=json.dumps(request).encode(),
                         capture_output=True, timeout=30, check=False)
    if run.returncode != 0:
        raise RuntimeError(f"kabu-quote-service --render-page: {run.stderr.decode(errors='replace')}")
    return run.stdout.decode("utf-8")


def quote_page(q: Quote, news_rounds: int = 46) -> str:
    """A quote page for `q`, about 60 KiB in code page 932 with the default news_rounds."""
    fields = {name: getattr(q, name) for name in q.__slots__}
    return _render(dict(fields, news_rounds=news_rounds, encoding="utf-8"))


def not_found_page(code: str) -> str:
    """What the service answers for a code it does not know."""
    return _render({"not_found": code, "encoding": "utf-8"})


NIKKEI = Quote(998407, "日経平均株価", "大証", "13,500.25", "+116.48", "+0.87", "13,383.77",
               "13,410.11", "13,550.10", "13,380.02", "1,234,560", "15:00", "---")

if __name__ == "__main__":
    import sys
    sys.stdout.buffer.write(quote_page(NIKKEI).encode("cp932"))
