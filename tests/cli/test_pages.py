# SPDX-License-Identifier: MIT
"""kabuquote on saved pages: the scraper, the ticker line and the output formats end to end."""

import datetime
import fcntl
import os
import re
import subprocess
import tempfile
import threading
import unittest

import quotepage
from kabuquote import KABUQUOTE, LineReader, PageFiles, run

NIKKEI = quotepage.NIKKEI
DOWN = NIKKEI.replace(price="13,267.29", change="-116.48", percent="-0.87")
BEFORE_OPEN = NIKKEI.replace(time="12/17")
NOT_FOUND = "一致する銘柄は見つかりませんでした。"
LINE = "↑13,500.25(+116.48) 15:00\n"
DOWN_LINE = "↓13,267.29(-116.48) 15:00\n"
BOUND = 4 * 1024 * 1024  # the fetch's bound on a body
CONTROLS = re.compile("[\x00-\x1f\x7f-\x9f]")

# Bytes a hostile page puts into its price and its name, as code page 932 carries them: escape
# sequences a terminal would obey, line breaks that would split a status bar's line, and bytes
# 0x80-0x9f, which are C1 controls in other sets.
HOSTILE = (
    ("window title", b"\x1b]0;pwned\x07"),
    ("clipboard write", b"\x1b]52;c;cHduZWQ=\x1b\\"),
    ("clear screen", b"\x1b[2J\x1b[H"),
    ("line breaks", b"\r\n\r"),
    ("tab and delete", b"\t\x7f"),
    ("c1 bytes", b"\x80\x85\x9b2J"),
)


def page(q):
    return quotepage.quote_page(q).encode("cp932")


def hostile_page(payload):
    q = NIKKEI.replace(price="13,5@@00.25", name="日経@@平均")
    return page(q).replace(b"@@", payload)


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


class HostilePages(unittest.TestCase):
    """Page text reaches a terminal or a status bar as plain text, one line a cycle."""

    def setUp(self):
        self.files = PageFiles()
        self.addCleanup(self.files.cleanup)

    def test_line_and_fields_carry_no_control_character(self):
        for what, payload in HOSTILE:
            with self.subTest(what):
                pages = self.files.args(hostile_page(payload))
                r = run(*pages)
                self.assertEqual(r.code, 0, r.err)
                self.assertRegex(r.out, "^↑13,5\ufffd+.*00.25\\(\\+116.48\\) 15:00\n\\Z")
                self.assertIsNone(CONTROLS.search(r.out[:-1]), ascii(r.out))
                r = run("--fields", *pages)
                lines = r.out.split("\n")
                self.assertEqual((r.code, len(lines), lines[-1]), (0, 14, ""), ascii(r.out))
                fields = dict(line.split("\t") for line in lines[:-1])
                self.assertEqual(len(fields), 13)
                for value in fields.values():
                    self.assertIsNone(CONTROLS.search(value), ascii(value))
                self.assertRegex(fields["銘柄"], "^日経\ufffd+.*平均$")

    def test_json_keeps_the_text_as_the_page_has_it(self):
        # The escape sequences and line breaks; ICU's code page 932 swaps some controls (0x7f
        # reads as U+001A) and has no C1 controls.
        for what, payload in HOSTILE[:4]:
            with self.subTest(what):
                r = run("--json", *self.files.args(hostile_page(payload)))
                self.assertEqual(r.code, 0, r.err)
                self.assertEqual(r.out.count("\n"), 1)
                self.assertEqual(r.json()["fields"]["price"], f"13,5{payload.decode()}00.25")


class PageFileBound(unittest.TestCase):
    """A saved page is bounded as a fetched body is, and read when its cycle comes."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name, content=None):
        path = os.path.join(self.dir.name, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        return path

    def test_pages_past_the_bound_fail_their_cycle(self):
        body = page(NIKKEI)
        at_bound = self.path("at.html", body + b" " * (BOUND - len(body)))
        past_bound = self.path("past.html", body + b" " * (BOUND + 1 - len(body)))
        good = self.path("good.html", body)
        too_big = "has more than 4 MiB, the most a quote page may have\n"
        for what, args, code, out, err in (
                ("at the bound", [at_bound], 0, LINE, ""),
                ("one byte past", [past_bound], 2, "", f"kabuquote: '{past_bound}' {too_big}"),
                ("endless device", ["/dev/zero"], 2, "", f"kabuquote: '/dev/zero' {too_big}"),
                ("after a good page", ["--watch", good, "/dev/zero"], 2, LINE, "/dev/zero"),
                ("missing later page", ["--watch", good, "/nonexistent"], 2, LINE,
                 "cannot read '/nonexistent': No such file or directory")):
            with self.subTest(what):
                pages = [a if a.startswith("--") else f"--page={a}" for a in args]
                r = run(*pages)
                self.assertEqual((r.code, r.out), (code, out), r.err)
                self.assertIn(err, r.err)

    def test_endless_pipe_is_read_no_further_than_the_bound(self):
        fifo = self.path("endless")
        os.mkfifo(fifo)
        written = [0]

        def feed():
            with open(fifo, "wb", buffering=0) as f:
                written.append(fcntl.fcntl(f, fcntl.F_GETPIPE_SZ))
                chunk = b"<" * 65536
                try:
                    while True:
                        written[0] += f.write(chunk)
                except BrokenPipeError:
                    pass

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        r = run("--page", fifo)
        feeder.join(10)
        self.assertFalse(feeder.is_alive())
        self.assertEqual(r.code, 2)
        self.assertIn("has more than 4 MiB", r.err)
        pipe_size = written[1]
        self.assertLessEqual(written[0], BOUND + 1 + pipe_size)

    def test_each_page_is_read_when_its_cycle_comes(self):
        later = self.path("later.html")
        os.mkfifo(later)
        proc = subprocess.Popen([KABUQUOTE, "--watch", "--page", self.path("first.html", page(NIKKEI)),
                                 "--page", later], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        lines = LineReader(proc.stdout)
        # The second page cannot be opened before someone writes to it: the first cycle's line
        # comes all the same.
        self.assertEqual(lines.next_line(10), LINE)
        with open(later, "wb") as f:
            f.write(page(DOWN))
        self.assertEqual(lines.next_line(10), DOWN_LINE)
        self.assertEqual(proc.wait(10), 0)


class LostOutput(unittest.TestCase):
    """Output that cannot be written ends kabuquote with status 4 and says why."""

    def setUp(self):
        self.files = PageFiles()
        self.addCleanup(self.files.cleanup)

    def test_failed_writes_exit_4(self):
        pages = self.files.args(page(NIKKEI), page(DOWN))
        for what, args, redirect, reason in (
                ("full device", pages, ">/dev/full", "No space left on device"),
                ("full device, watch", ["--watch", *pages], ">/dev/full", "No space left on device"),
                ("full device, json", ["--json", *pages], ">/dev/full", "No space left on device"),
                ("full device, fields", ["--fields", *pages], ">/dev/full",
                 "No space left on device"),
                ("help on a full device", ["--help"], ">/dev/full", "No space left on device"),
                ("closed stdout", pages, ">&-", "Bad file descriptor"),
                ("closed stdout, watch", ["--watch", *pages], ">&-", "Bad file descriptor")):
            with self.subTest(what):
                r = run(*args, stdout=redirect)
                self.assertEqual(r.code, 4, r.err)
                self.assertEqual(r.err, f"kabuquote: writing the output failed: {reason}\n")

    def test_closed_pipe_ends_watching_at_the_first_write(self):
        # Many cycles, so that kabuquote is still writing when the reader goes.
        pages = self.files.args(*[page(NIKKEI)] * 200)
        proc = subprocess.Popen([KABUQUOTE, "--watch", *pages], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(proc.stderr.close)
        self.assertEqual(proc.stdout.readline().decode(), LINE)
        proc.stdout.close()
        self.assertEqual(proc.wait(10), 4)
        self.assertEqual(proc.stderr.read().decode(),
                         "kabuquote: writing the output failed: Broken pipe\n")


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

    def test_help_tells_every_exit_status(self):
        r = run("--help")
        for status in ("0 on success", "1 when", "2 for bad usage", "3 when", "4 when the output"):
            self.assertIn(status, " ".join(r.out.split()))

    def test_messages_repeat_the_command_line_without_control_characters(self):
        for args, said in ((["--\x1b[2Jx"], "unknown option '--\ufffd[2Jx'"),
                           (["--page", "/nonexistent/\x1b]0;x\x07"],
                            "cannot read '/nonexistent/\ufffd]0;x\ufffd'")):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.code, 2)
                self.assertIn(said, r.err)
                self.assertNotIn("\x1b", r.err)

    def test_unreadable_page_names_the_file(self):
        r = run("--page", "/nonexistent/page.html")
        self.assertEqual(r.code, 2)
        self.assertIn("/nonexistent/page.html", r.err)
        self.assertEqual(r.out, "")


if __name__ == "__main__":
    unittest.main()
