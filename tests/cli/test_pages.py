# SPDX-License-Identifier: MIT
"""kabuquote on saved pages: the scraper, the ticker line and the output formats end to end."""

import dataclasses
import datetime
import unittest

import quotepage
from kabuquote import PageFiles, run

NIKKEI = quotepage.NIKKEI
DOWN = dataclasses.replace(NIKKEI, price="13,267.29", change="-116.48", percent="-0.87")
BEFORE_OPEN = dataclasses.replace(NIKKEI, time="12/17")
NOT_FOUND = "一致する銘柄は見つかりませんでした。"


def page(q):
    return quotepage.quote_page(q).encode("cp932")


def today():
    d = datetime.date.today()
    return f"{d.year}/{d.month}/{d.day}"


class Pages(unittest.TestCase):
    def setUp(self):
        self.files = PageFiles()
        self.addCleanup(self.files.cleanup)

    def kabuquote(self, *pages, flags=()):
        return run(*flags, *self.files.args(*pages))

    def test_line_of_a_rising_quote(self):
        r = self.kabuquote(page(NIKKEI))
        self.assertEqual((r.code, r.out, r.err), (0, "↑13,500.25(+116.48) 15:00\n", ""))

    def test_json_of_a_falling_quote(self):
        r = self.kabuquote(page(DOWN), flags=["--json"])
        self.assertEqual(r.code, 0)
        report = r.json()
        self.assertEqual(report["text"], "↓13,267.29(-116.48) 15:00")
        self.assertEqual(report["class"], "down")
        self.assertIn("日経平均株価", report["tooltip"])
        self.assertEqual(report["fields"], {
            "date": today(), "open": "13,410.11", "high": "13,550.10", "low": "13,380.02",
            "close": "13,267.29", "volume": "1,234,560", "price": "13,267.29",
            "change": "-116.48 (-0.87%)", "prevClose": "13,383.77", "updateTime": "15:00",
            "name": "日経平均株価", "market": "大証", "tradingUnit": "---"})

    def test_fields_one_a_line_with_japanese_names(self):
        r = self.kabuquote(page(NIKKEI), flags=["--fields"])
        names = [line.split("\t")[0] for line in r.out.splitlines()]
        self.assertEqual(names, ["日付", "始値", "高値", "安値", "終値", "出来高", "取引値", "前日比",
                                 "前日終値", "更新時刻", "銘柄", "市場", "単元株数"])
        self.assertIn("取引値\t13,500.25", r.out.splitlines())

    def test_placeholder_page_keeps_name_market_and_unit(self):
        r = self.kabuquote(page(NIKKEI), page(BEFORE_OPEN), flags=["--json"])
        fields = r.json()["fields"]
        self.assertEqual(r.json()["text"], "↑---() ---")
        self.assertEqual(fields["price"], "---")
        self.assertEqual(fields["updateTime"], "---")
        self.assertEqual((fields["name"], fields["market"]), ("日経平均株価", "大証"))

    def test_not_found_page_keeps_the_record_and_exits_1(self):
        r = self.kabuquote(page(NIKKEI), quotepage.not_found_page("12345").encode("cp932"),
                           flags=["--json"])
        self.assertEqual(r.code, 1)
        self.assertEqual(r.err, NOT_FOUND + "\n")
        self.assertEqual(r.json()["text"], "↑13,500.25(+116.48) 15:00")

    def test_not_found_before_any_quote_leaves_everything_empty(self):
        r = self.kabuquote(quotepage.not_found_page("1").encode("cp932"), flags=["--json"])
        self.assertEqual(r.code, 1)
        self.assertEqual(r.json()["text"], "")
        self.assertEqual(r.json()["class"], "")
        self.assertTrue(all(v == "" for v in r.json()["fields"].values()))

    def test_watch_prints_every_cycle(self):
        r = self.kabuquote(page(NIKKEI), page(DOWN), flags=["--watch"])
        self.assertEqual(r.out, "↑13,500.25(+116.48) 15:00\n↓13,267.29(-116.48) 15:00\n")

    def test_invalid_bytes_and_zero_bytes_still_give_output(self):
        body = page(NIKKEI).replace(b"13,500.25", b"13\xff\x81\x00500")
        r = self.kabuquote(body, flags=["--json"])
        self.assertEqual(r.code, 0)
        price = r.json()["fields"]["price"]
        # The zero byte hides the "</b>" after it, so the price runs to the end of the page.
        self.assertTrue(price.startswith("13\ufffd\ufffd\x00500</b>"), price[:20])

    def test_marker_from_a_second_byte_is_not_matched(self):
        # 0x81 makes the next byte, 0x8e (the first byte of 始), a second byte.
        decoy = b"\x81" + "始値<br>decoy</td>".encode("cp932")
        r = self.kabuquote(decoy + page(NIKKEI), flags=["--json"])
        self.assertEqual(r.json()["fields"]["open"], "13,410.11")


class Usage(unittest.TestCase):
    def test_help(self):
        r = run("--help")
        self.assertEqual(r.code, 0)
        self.assertIn("--page FILE", r.out)

    def test_bad_usage_exits_2_with_a_pointer_to_help(self):
        for args in (["--json", "--fields", "--page", "x"], ["--nope"], ["--page"],
                     ["1", "2"], ["1", "--page", "x"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.code, 2)
                self.assertIn("--help", r.err)
                self.assertEqual(r.out, "")

    def test_unreadable_page_names_the_file(self):
        r = run("--page", "/nonexistent/page.html")
        self.assertEqual(r.code, 2)
        self.assertIn("/nonexistent/page.html", r.err)
        self.assertEqual(r.out, "")


if __name__ == "__main__":
    unittest.main()
