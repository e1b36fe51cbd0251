# SPDX-License-Identifier: MIT
"""A record as the legacy quote page, and the answers that hold no quote.

Figures are written as the legacy pages wrote them: thousands separators, the source's decimals
(at least two for the indices), the change signed, the percent with two decimals. The time place
holds the quote's own time of day in JST as H:MM, for a daily bar the session's close; a quote
of an earlier day shows its date instead, as 12月18日, so that its age shows. A date with "/"
there makes the tray show every figure as "---": only the page of a session not yet open (the
sample's) holds one."""

import html

import quotepage

from .record import INDEX_NAMES, JST, Decimal

ENCODING = "euc_jp"
CONTENT_TYPE = "text/html; charset=EUC-JP"
# The regular session has closed at 15:30 since November 2024.
SESSION_CLOSE = "15:30"


def _decimals(value):
    exponent = value.normalize().as_tuple().exponent
    return max(0, -exponent) if isinstance(exponent, int) else 0


def _money(value, decimals):
    return f"{value:,.{decimals}f}"


def printable(text):
    """`text` without control characters: what the service forwards is shown as it is."""
    return "".join(c for c in text if c.isprintable())


def time_text(r, today):
    """The time place: H:MM today, the date for a quote of an earlier day."""
    if r.before_open:
        return f"{today.month}/{today.day}"
    local = r.time.astimezone(JST)
    if local.date() < today:
        return f"{local.month}月{local.day}日"
    if r.daily:
        return SESSION_CLOSE
    return f"{local.hour}:{local.minute:02d}"


def quote_page(r, today):
    """The page of record `r`; `today` (a date in JST, from the service's clock) decides
    whether its time or its date shows."""
    cap = Decimal(1).scaleb(-max(0, min(4, r.max_decimals)))
    shown = [v.quantize(cap) for v in (r.price, r.previous_close, r.open, r.high, r.low)
             if v is not None]
    decimals = max([_decimals(v) for v in shown] + [2 if r.code in INDEX_NAMES else 0])
    places = Decimal(1).scaleb(-decimals)
    price = r.price.quantize(places)
    previous = r.previous_close.quantize(places)
    change = price - previous
    percent = change / previous * 100 if previous else Decimal(0)
    sign = "-" if change < 0 else "+"

    def field(value):
        return "---" if value is None else _money(value, decimals)

    name = printable(r.name or "").strip()
    name = name or INDEX_NAMES.get(r.code) or str(r.code)
    market = printable(r.market or "").strip() or ("東証" if r.code != 998407 else "大証")
    index = r.code in INDEX_NAMES
    q = quotepage.Quote(
        code=r.code, name=html.escape(name), market=html.escape(market),
        price=_money(price, decimals), change=f"{sign}{_money(abs(change), decimals)}",
        percent=f"{sign}{abs(percent):.2f}", prev_close=_money(previous, decimals),
        open=field(r.open), high=field(r.high), low=field(r.low),
        volume="---" if r.volume is None else f"{int(r.volume):,}", time=time_text(r, today),
        unit="---" if index else "100")
    return quotepage.quote_page(q).encode(ENCODING, errors="xmlcharrefreplace")


def not_found_page(code_text):
    return quotepage.not_found_page(html.escape(printable(code_text))).encode(
        ENCODING, errors="xmlcharrefreplace")


MESSAGE_LIMIT = 400


def message_line(text):
    """The body of a 503 answer: one line of UTF-8, at most MESSAGE_LIMIT bytes."""
    line = " ".join(printable(" ".join(text.split())).split())
    data = line.encode("utf-8")
    if len(data) > MESSAGE_LIMIT:
        data = data[:MESSAGE_LIMIT - 3].decode("utf-8", errors="ignore").encode() + b"..."
    return data
