# SPDX-License-Identifier: MIT
"""A record as the legacy quote page, and the answers that hold no quote.

Figures are written as the legacy pages wrote them: thousands separators, the source's decimals
(at least two for the indices), the change signed, the percent with two decimals. The time place
holds the quote's own time of day in JST as H:MM; for a daily bar the session's close. A date
there would make the tray show every figure as "---", so it never holds one."""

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


def quote_page(r):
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
    if r.daily:
        time_text = SESSION_CLOSE
    else:
        local = r.time.astimezone(JST)
        time_text = f"{local.hour}:{local.minute:02d}"

    def field(value):
        return "---" if value is None else _money(value, decimals)

    name = "".join(c for c in (r.name or "") if c.isprintable()).strip()
    name = name or INDEX_NAMES.get(r.code) or str(r.code)
    index = r.code in INDEX_NAMES
    q = quotepage.Quote(
        code=r.code, name=html.escape(name), market="東証" if r.code != 998407 else "大証",
        price=_money(price, decimals), change=f"{sign}{_money(abs(change), decimals)}",
        percent=f"{sign}{abs(percent):.2f}", prev_close=_money(previous, decimals),
        open=field(r.open), high=field(r.high), low=field(r.low),
        volume="---" if r.volume is None else f"{int(r.volume):,}", time=time_text,
        unit="---" if index else "100")
    return quotepage.quote_page(q).encode(ENCODING, errors="xmlcharrefreplace")


def page_of(result):
    """The page of what a source gave: a Record, or a page it wrote itself (the sample)."""
    if isinstance(result, str):
        return result.encode(ENCODING, errors="xmlcharrefreplace")
    return quote_page(result)


def not_found_page(code_text):
    return quotepage.not_found_page(html.escape(code_text)).encode(ENCODING,
                                                                   errors="xmlcharrefreplace")


def no_quote_page(code_text):
    """What a client gets while nothing is cached and the source has not answered in time: a
    page with none of the quote page's markers, so the tray keeps its line and opens no box."""
    code = html.escape(code_text)
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"euc-jp\">"
            f"<title>kabu-quote-service: {code}</title></head>\n"
            f"<body><p>{code}: まだ相場がありません。 / No quote for {code} yet.</p></body></html>\n"
            ).encode(ENCODING, errors="xmlcharrefreplace")


MESSAGE_LIMIT = 400


def message_line(text):
    """The body of a 503 answer: one line of UTF-8, at most MESSAGE_LIMIT bytes."""
    line = " ".join(text.split())
    data = line.encode("utf-8")
    if len(data) > MESSAGE_LIMIT:
        data = data[:MESSAGE_LIMIT - 3].decode("utf-8", errors="ignore").encode() + b"..."
    return data
