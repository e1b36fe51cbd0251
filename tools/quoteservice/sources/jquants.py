# SPDX-License-Identifier: MIT
"""J-Quants API v2 (JPX) with the user's own API key, sent as the header x-api-key.

The data is end-of-day (published about 16:30 JST) and on the free plan 12 weeks late; it is for
the subscriber's private use only. Stocks come from /v2/equities/bars/daily, TOPIX from
/v2/indices/bars/daily/topix (Light plan and up). There is no Nikkei 225 on any plan: 998407 is
answered from a stand-in code the user names (and the page names it as one), else with words
telling the user so. The rate limit is per key across all codes (5 a minute on the free plan):
the cache keeps that budget, and each further page of one answer takes a request from it."""

import datetime
import os
import re
import stat
import urllib.parse

from .. import clock as clocks, files, record, upstream
from ..record import INDEX_NAMES, NIKKEI_225, TOPIX

ADDRESS = "https://api.jquants.com"
USER_AGENT = "kabu-quote-service"
# How far back to ask: the free plan's 12 weeks of delay, and room for holidays.
LOOK_BACK_DAYS = 12 * 7 + 21
MAX_PAGES = 20
CREDENTIAL = "jquants-api-key"
MAX_KEY_FILE = 4096
# How long a further page waits for the budget before the answer is given up.
PAGE_WAIT = 60.0


def read_key(path):
    """The key in `path`; Permanent (with the file's name, never its content) when the file is
    readable by group or others, unreadable, no regular file, larger than 4 KiB, or not one
    line of printable ASCII. Opened without blocking, so that a FIFO cannot hang the start."""
    def private(info):
        if info.st_mode & 0o077:
            raise _key_refused(path, f"group or others may read it (mode "
                                     f"{stat.S_IMODE(info.st_mode):04o}); chmod 600 it",
                               "グループか他のユーザーが読めます。chmod 600 してください")

    try:
        data = files.read_small(path, MAX_KEY_FILE, nofollow=True, check=private)
    except files.Refused as why:
        raise _key_refused(path, str(why))
    key = data.strip(b" \t\r\n")
    if not key or any(not 0x21 <= byte <= 0x7e for byte in key):
        raise _key_refused(path, "it holds no key on one line of printable ASCII")
    return key.decode("ascii")


def _key_refused(path, why, why_ja=None):
    shown = "".join(c if c.isprintable() else "?" for c in path)
    text = f"the API key file {shown} is refused: {why}"
    return record.Permanent(text, f"J-Quants の API キーのファイル {shown} は使えません"
                                  f"{'（' + why_ja + '）' if why_ja else ''}。 / {text}.")


def key_path(given):
    """The key file: the one given, else the systemd credential, else None."""
    if given:
        return os.path.expanduser(given)
    folder = os.environ.get("CREDENTIALS_DIRECTORY")
    if folder and os.path.exists(os.path.join(folder, CREDENTIAL)):
        return os.path.join(folder, CREDENTIAL)
    return None


class JQuants(record.Source):
    name = "jquants"
    delay = "end of day (12 weeks late on the free plan)"
    terms = "for the subscriber's private use only; no redistribution"
    # End-of-day data: once in half an hour is more than enough, and keeps under the limit.
    refresh = 1800.0
    # The free plan's limit; the cache keeps it across all codes (--rate-limit for another plan).
    rate_limit = 5
    # A new bar comes once a trading day, when the day's data is published.
    published = datetime.time(16, 30)

    def __init__(self, key_file=None, upstream_origin=None, proxy=None, stand_in=None,
                 total_seconds=upstream.TOTAL_SECONDS, clock=clocks.SYSTEM):
        self.address = upstream_origin or ADDRESS
        self.client = upstream.Client(USER_AGENT, proxy, total_seconds)
        self.stand_in = stand_in
        self.clock = clock
        self.key, self.problem = None, None
        path = key_path(key_file)
        if path is None:
            self.problem = record.Permanent(
                "no API key file", "J-Quants の API キーがありません。api-key-file = ファイル を"
                "設定ファイルに書いてください (chmod 600)。 / J-Quants needs an API key: put "
                "api-key-file = FILE (mode 600) into the configuration file.")
        else:
            try:
                self.key = read_key(path)
            except record.Permanent as error:
                self.problem = error

    def redact(self, text):
        """The text without the key, in any case, plain or percent-encoded."""
        if not self.key:
            return text
        for form in {self.key, urllib.parse.quote(self.key, safe=""),
                     urllib.parse.quote_plus(self.key)}:
            text = re.sub(re.escape(form), "[key]", text, flags=re.IGNORECASE)
        return text

    def fetch(self, code):
        if self.problem is not None:
            raise self.problem
        if code == NIKKEI_225:
            if self.stand_in is None:
                raise record.Permanent(
                    "J-Quants has no Nikkei 225 and no stand-in is set",
                    "J-Quants には日経平均株価がありません。代わりに表示するコードを "
                    "stand-in-998407 = 998405 (TOPIX) のように設定するか、銘柄指定で他の"
                    "コードを選んでください。 / J-Quants has no Nikkei 225: set stand-in-998407 "
                    "= CODE (e.g. 998405 for TOPIX), or choose another code from the menu.")
            quote = self.fetch(self.stand_in)
            name = quote.name or INDEX_NAMES.get(self.stand_in) or str(self.stand_in)
            quote.code, quote.name = NIKKEI_225, f"{name}（日経平均の代用: {self.stand_in}）"
            return quote
        if code == TOPIX:
            rows = self._rows("/v2/indices/bars/daily/topix", {})
            return self._record(code, rows, adjusted=False)
        if not 1000 <= code <= 9999:
            raise record.NotFound(f"{code} is no listed code")
        rows = self._rows("/v2/equities/bars/daily", {"code": str(code)})
        return self._record(code, rows, adjusted=True)

    def _rows(self, path, query):
        """The last two bars with a close, by date; the pages' other rows are not kept."""
        today = self.clock.now().date()
        query = dict(query, **{"from": (today - datetime.timedelta(days=LOOK_BACK_DAYS))
                               .isoformat(), "to": today.isoformat()})
        bars, keys = [], set()
        for page in range(MAX_PAGES):
            url = upstream.replace_origin(f"{ADDRESS}{path}?{urllib.parse.urlencode(query)}",
                                          self.address)
            # The cache took the first request from the budget; each further page takes one.
            if page and self.budget is not None and not self.budget.acquire(PAGE_WAIT):
                raise record.Transient(f"no request left in the budget for page {page + 1}")
            answer = self.client.get(url, {"x-api-key": self.key})
            body = self._check(answer)
            data = body.get("data")
            if not isinstance(data, list):
                raise record.Transient(f"HTTP {answer.status}: no \"data\" list in the answer")
            bars = _last_two(bars + [row for row in data if isinstance(row, dict)])
            following = body.get("pagination_key")
            if not following:
                return bars
            if not isinstance(following, str):
                raise record.Transient("pagination_key is no text")
            if following in keys:
                raise record.Transient(f"pagination_key repeated on page {page + 1}")
            keys.add(following)
            query["pagination_key"] = following
        raise record.Transient(f"more than {MAX_PAGES} pages in one answer")

    def _check(self, answer):
        if answer.status == 429:
            raise record.RateLimited(answer.describe(), answer.retry_after())
        if answer.status in (401, 403):
            # The answer's own words are not passed on: a service may echo the key it got, in
            # any case or encoding.
            text = answer.describe()
            raise record.Permanent(
                text, "J-Quants が API キーを受け付けないか、契約プランにこのデータがありません"
                f"。 / J-Quants refused the API key or the plan lacks this data ({text}).")
        if answer.status != 200:
            raise record.Transient(answer.describe())
        body = answer.json()
        if not isinstance(body, dict):
            raise record.Transient("HTTP 200: the answer is no JSON object")
        return body

    def _record(self, code, bars, adjusted):
        if not bars:
            raise record.NotFound(f"no bar with a close for {code}")
        if len(bars) < 2:
            raise record.Transient(f"only one bar with a close for {code}: no change to show")
        last, before = bars[-1], bars[-2]
        price = last["C"]
        previous = before["C"]
        if adjusted:
            # The change in adjusted terms, so that a split does not show as a fall; AdjC of the
            # newest bar is its close unless a later event moved it, hence the ratio.
            last_adj = upstream.optional_number(last.get("AdjC"))
            before_adj = upstream.optional_number(before.get("AdjC"))
            if last_adj and before_adj is not None:
                previous = before_adj * price / last_adj
        try:
            day = datetime.date.fromisoformat(last["Date"])
        except ValueError:
            raise record.Transient(f"Date {last['Date'][:20]!r} is no date")
        close = datetime.datetime.combine(day, datetime.time(15, 30), record.JST)
        return record.Record(
            code=code, price=price, previous_close=previous, time=close, daily=True,
            open=upstream.optional_number(last.get("O")),
            high=upstream.optional_number(last.get("H")),
            low=upstream.optional_number(last.get("L")),
            volume=upstream.optional_number(last.get("Vo")),
            max_decimals=max(_places(price), _places(before["C"])))


def _last_two(rows):
    """The two latest rows with a date and a close."""
    bars = sorted((row for row in rows if isinstance(row.get("Date"), str)
                   and upstream.optional_number(row.get("C")) is not None),
                  key=lambda row: row["Date"])
    return bars[-2:]


def _places(value):
    exponent = value.normalize().as_tuple().exponent
    return max(0, -exponent) if isinstance(exponent, int) else 0
