# SPDX-License-Identifier: MIT
"""Renders pages in the legacy quote page format that kabutray scrapes.

The sample quote service serves these pages, and the test fixtures are made from them, so the
layout lives in one place. Pages are returned as text; the caller encodes them (the service as
EUC-JP, as the real service did; fixtures as code page 932).
"""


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


_NEWS = [
    "東証大引け、反発　輸出関連株に買い戻し",
    "日経平均、前引けは小幅続伸　円安を好感",
    "外国為替市場、円相場は一進一退",
    "新興市場まとめ、マザーズ指数は３日ぶり反落",
    "株価指数先物、夜間取引で小動き",
    "主要企業の決算発表予定一覧",
    "ＮＹ株式市場、ダウ平均は続落",
    "債券市場、長期金利は低下",
]


def _head(title: str) -> str:
    return (
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
        "<html><head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">\n"
        f"<title>{title} - Yahoo!ファイナンス</title>\n"
        "<style type=\"text/css\"><!--\n"
        "body{font-family:sans-serif;margin:0} .yjS{font-size:small} .yjM{font-size:medium}\n"
        "td.stoksPrice{font-weight:bold} a:link{color:#1b0f8f} a:visited{color:#610d96}\n"
        "--></style>\n"
        "</head>\n<body>\n"
    )


def _navigation() -> str:
    items = ["トップ", "株式", "投資信託", "為替", "先物・オプション", "ニュース", "掲示板",
             "ランキング", "ポートフォリオ", "スクリーニング", "決算", "ヘルプ"]
    links = "".join(f"<td><a href=\"http://finance.example/{i}\">{t}</a></td>\n"
                    for i, t in enumerate(items))
    return (
        "<table width=\"100%\" border=0 cellspacing=0 cellpadding=0><tr>\n"
        "<td><img src=\"http://img.example/logo.gif\" width=232 height=34 alt=\"ファイナンス\">"
        "</td>\n" + links + "</tr></table>\n"
        "<form action=\"/q\" method=get><table><tr><td class=yjS>コード・銘柄名で検索</td>"
        "<td><input type=text name=s size=20><input type=submit value=\"株価検索\"></td>"
        "</tr></table></form>\n"
    )


def _news(code: int, rounds: int) -> str:
    rows = []
    for n in range(rounds):
        for i, line in enumerate(_NEWS):
            rows.append(
                f"<tr><td class=yjS nowrap>12月{(n + i) % 28 + 1}日 {9 + i % 7}:{(n * 7 + i) % 60:02d}"
                f"</td><td class=yjS><a href=\"http://news.example/{code}/{n}{i}\">{line}</a>"
                "（ロイター）</td></tr>\n")
    return ("<table border=0 cellspacing=0 cellpadding=2 width=\"100%\">\n"
            "<tr><td colspan=2 class=yjM><b>関連ニュース</b></td></tr>\n" + "".join(rows) +
            "</table>\n")


def _footer() -> str:
    return (
        "<hr size=1 noshade>\n<center><span class=yjS>"
        "株価は20分以上遅れて表示されています。情報提供：東京証券取引所、大阪証券取引所ほか。"
        "<br>Copyright (C) 2008 Yahoo Japan Corporation. All Rights Reserved.</span></center>\n"
        "</body></html>\n"
    )


def quote_page(q: Quote, news_rounds: int = 46) -> str:
    """A quote page for `q`, about 60 KiB in code page 932 with the default news_rounds."""
    color = "#ff0020" if q.change.startswith("-") else "#009900"
    return (
        _head(f"{q.name}【{q.code}】") + _navigation() +
        "<table width=\"100%\" border=0 cellspacing=0 cellpadding=3>\n"
        f"<tr><td align=right>&nbsp;<b>{q.name}</b></td>\n"
        f"<td class=yjS><b>【</b>{q.market}：<b>{q.code}</b><b>】</b></td></tr>\n"
        "</table>\n"
        "<table width=\"100%\" border=1 cellspacing=0 cellpadding=2>\n"
        f"<tr align=right><td class=stoksPrice nowrap>取引値<br>{q.time} <b>{q.price}</b></td>\n"
        f"<td nowrap>前日比<br><font color={color}>{q.change} ({q.percent}%)</font></td>\n"
        f"<td nowrap>出来高<br>{q.volume}</td>\n"
        f"<td nowrap>前日終値<br>{q.prev_close}</td></tr>\n"
        f"<tr align=right><td nowrap>始値<br>{q.open}</td>\n"
        f"<td nowrap>高値<br>{q.high}</td>\n"
        f"<td nowrap>安値<br>{q.low}</td>\n"
        f"<td nowrap>単元株数<br>{q.unit}株</td></tr>\n"
        "</table>\n" + _news(q.code, news_rounds) + _footer()
    )


def not_found_page(code: str) -> str:
    """What the service answers for a code it does not know."""
    return (
        _head("検索結果") + _navigation() +
        f"<p class=yjM>「{code}」に一致する銘柄は見つかりませんでした。</p>\n"
        "<p class=yjS>コードまたは銘柄名を確認してください。</p>\n" + _footer()
    )


NIKKEI = Quote(998407, "日経平均株価", "大証", "13,500.25", "+116.48", "+0.87", "13,383.77",
               "13,410.11", "13,550.10", "13,380.02", "1,234,560", "15:00", "---")

if __name__ == "__main__":
    import sys
    sys.stdout.buffer.write(quote_page(NIKKEI).encode("cp932"))
