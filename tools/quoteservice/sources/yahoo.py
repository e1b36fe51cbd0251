# SPDX-License-Identifier: MIT
"""Yahoo Finance's chart endpoint, GET /v8/finance/chart/SYMBOL: no account, about 20 minutes
late for Tokyo. The endpoint is unofficial and undocumented, and the provider means its data for
personal use: a bridge on the user's own machine serving that user fits, serving others does
not. What follows is read from client libraries and their issue trackers; no live run has
confirmed it from this project's machines (no network reaches it)."""

import datetime
import urllib.parse

from .. import record, upstream
from ..record import NIKKEI_225, TOPIX

ADDRESS = "https://query1.finance.yahoo.com"
# It answers 429 at once to a request without a User-Agent, and more and more often to clients
# that do not look like a browser.
USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"
# ^TOPX is the usual guess for TOPIX; no live run has confirmed it. (The ETF 1306.T is not the
# index and is never put in its place.)
SYMBOLS = {NIKKEI_225: "^N225", TOPIX: "^TOPX"}


def symbol(code):
    """The chart symbol of a kabutray code, or None for a code Tokyo cannot have."""
    if code in SYMBOLS:
        return SYMBOLS[code]
    if 1000 <= code <= 9999:
        return f"{code}.T"
    return None


class Yahoo(record.Source):
    name = "yahoo"
    delay = "about 20 minutes late"
    terms = "unofficial; the provider means the data for personal use only"
    refresh = 60.0
    # One client's worth of requests: the provider answers floods with 429s.
    rate_limit = 30
    # Tokyo stocks are 20 minutes late, the Nikkei indices 20 or 30.
    market_lag = 30 * 60.0

    def __init__(self, upstream_origin=None, proxy=None, total_seconds=upstream.TOTAL_SECONDS):
        self.address = upstream_origin or ADDRESS
        self.client = upstream.Client(USER_AGENT, proxy, total_seconds)

    def fetch(self, code):
        name = symbol(code)
        if name is None:
            raise record.NotFound(f"no Tokyo symbol for {code}")
        # previousClose comes only with an intraday range; chartPreviousClose is the close
        # before the range, which for a longer range is not yesterday's.
        url = upstream.replace_origin(
            f"{ADDRESS}/v8/finance/chart/{urllib.parse.quote(name, safe='')}"
            "?range=1d&interval=5m", self.address)
        answer = self.client.get(url)
        if answer.status == 429:
            raise record.RateLimited(answer.describe(), answer.retry_after())
        if answer.status >= 500:
            raise record.Transient(answer.describe())
        if answer.status not in (200, 404):
            raise record.Transient(answer.describe())
        chart = answer.json()
        chart = chart.get("chart") if isinstance(chart, dict) else None
        if not isinstance(chart, dict):
            raise record.Transient(f"HTTP {answer.status}: no \"chart\" object in the answer")
        error = chart.get("error")
        if answer.status == 404 or error:
            code_text = error.get("code") if isinstance(error, dict) else None
            if code_text == "Not Found" or answer.status == 404:
                raise record.NotFound(f"{name}: Not Found")
            raise record.Transient(f"{name}: chart error {str(code_text)[:80]!r}")
        results = chart.get("result")
        if not isinstance(results, list) or not results or not isinstance(results[0], dict):
            raise record.Transient(f"{name}: no chart result")
        result = results[0]
        meta = result.get("meta")
        if not isinstance(meta, dict):
            raise record.Transient(f"{name}: no meta in the chart result")
        price = upstream.number(meta.get("regularMarketPrice"), "regularMarketPrice")
        previous = upstream.optional_number(meta.get("previousClose"))
        if previous is None and meta.get("range") == "1d":
            # With range=1d the close before the range is the previous session's; with any
            # other range it is not, and a change from it would be made up.
            previous = upstream.optional_number(meta.get("chartPreviousClose"))
        if previous is None:
            raise record.Transient(f"{name}: no previous close (previousClose missing, "
                                   f"range {str(meta.get('range'))[:10]!r})", record.REFUSED,
                                   "no previous close")
        when = upstream.number(meta.get("regularMarketTime"), "regularMarketTime")
        try:
            time = datetime.datetime.fromtimestamp(int(when), datetime.timezone.utc)
        except (OverflowError, ValueError, OSError):
            raise record.Transient(f"{name}: regularMarketTime {when} is no time")
        label = meta.get("longName") or meta.get("shortName")
        hint = upstream.optional_number(meta.get("priceHint"))
        return record.Record(
            code=code, price=price, previous_close=previous, time=time,
            name=None if code in SYMBOLS or not isinstance(label, str) else label[:100],
            open=_first_open(result), high=upstream.optional_number(meta.get("regularMarketDayHigh")),
            low=upstream.optional_number(meta.get("regularMarketDayLow")),
            volume=upstream.optional_number(meta.get("regularMarketVolume")),
            max_decimals=int(hint) if hint is not None and 0 <= hint <= 4 else 2)


def _first_open(result):
    """The session's open: the first bar's open that is not null (lunch-break bars are)."""
    try:
        opens = result["indicators"]["quote"][0]["open"]
    except (KeyError, IndexError, TypeError):
        return None
    if not isinstance(opens, list):
        return None
    return next((v for v in map(upstream.optional_number, opens) if v is not None), None)
