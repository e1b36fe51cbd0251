# SPDX-License-Identifier: MIT
"""The service against loopback stand-ins of its sources: the indices and a stock through each
source that offers them, codes the source does not know, 429s and 5xx with back-off and
recovery, garbage of every kind without a traceback, one upstream request however many ask,
and the J-Quants key kept out of every output."""

import concurrent.futures
import datetime
import json
import os
import subprocess
import tempfile
import time
import unittest
import urllib.parse

import harness
from harness import FAST, NOT_FOUND, figures, wait_until

JST = harness.JST
AT_1500 = int(harness.today(hour=15).timestamp())
AT_0941 = int(harness.today(hour=9, minute=41, second=59).timestamp())


NINE_DAYS_AGO = harness.today(-9, hour=15)


def day(n):
    return harness.today(n).date().isoformat()


def scraped(test, service, code):
    """The fields kabuquote, the real scraper, reads from the service's page of `code`."""
    kabuquote = os.environ.get("KABUQUOTE")
    if not kabuquote:
        test.skipTest("KABUQUOTE names no kabuquote to read the page with")
    run = subprocess.run([kabuquote, "--json", code], capture_output=True, text=True, timeout=20,
                         env=dict(os.environ, KABUTRAY_QUOTE_ORIGIN=service.origin))
    test.assertEqual(run.returncode, 0, run.stderr)
    return json.loads(run.stdout)["fields"]


def assert_dated(test, fields, when, price):
    """An old quote keeps its figures and shows its date, not the tray's "---"; its date field
    is that day too."""
    test.assertEqual((fields["updateTime"], fields["price"], fields["date"]),
                     (harness.shown_date(when), price, f"{when.year}/{when.month}/{when.day}"))


def no_traceback(test, lines):
    text = "".join(lines)
    test.assertNotIn("Traceback", text)
    test.assertNotIn("Exception occurred", text)


class Yahoo(unittest.TestCase):
    def setUp(self):
        self.yahoo = harness.Yahoo()
        self.addCleanup(self.yahoo.close)
        self.yahoo.charts.update({
            # Indices come with float noise and priceHint 2.
            "^N225": harness.chart("^N225", 38123.449219, 37950.1, AT_1500, "INDEX",
                                   opens=[None, 38000.0], high=38200.5, low=37990.25),
            "^TOPX": harness.chart("^TOPX", 2712.340088, 2720.0, AT_0941, "INDEX"),
            "7203.T": harness.chart("7203.T", 2750.0, 2800.0, AT_0941, name="TOYOTA MOTOR CORP",
                                    volume=8123400, high=2790.0, low=2741.0),
        })

    def start(self, *args):
        service = harness.Service("--source", "yahoo", "--upstream", self.yahoo.origin, *FAST,
                                  *args)
        self.addCleanup(service.stop)
        return service

    def test_the_indices_and_a_stock(self):
        service = self.start()
        for code, symbol, shown in (
                ("998407", "^N225", ("15:00", "38,123.45", "+173.35", "+0.46")),
                ("998405", "^TOPX", ("9:41", "2,712.34", "-7.66", "-0.28")),
                ("7203", "7203.T", ("9:41", "2,750", "-50", "-1.79"))):
            with self.subTest(code=code):
                status, headers, body, _ = service.quote(code)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], "text/html; charset=EUC-JP")
                self.assertEqual(figures(body), shown)
                path, query, sent = self.yahoo.requests[-1]
                self.assertEqual(urllib.parse.unquote(path), f"/v8/finance/chart/{symbol}")
                self.assertEqual(query.get("range"), "1d")
                self.assertIn("Mozilla/5.0", sent.get("User-Agent", ""))
        _, _, body, _ = service.quote("998407")
        self.assertEqual((harness.field(body, "始値"), harness.field(body, "高値"),
                          harness.field(body, "単元株数")), ("38,000.00", "38,200.50", "---株"))
        self.assertEqual(harness.field(service.quote("7203")[2], "出来高"), "8,123,400")
        kabuquote = os.environ.get("KABUQUOTE")
        if kabuquote:  # the real scraper reads what the service wrote
            import subprocess
            run = subprocess.run([kabuquote, "7203"], capture_output=True, text=True, timeout=20,
                                 env=dict(os.environ, KABUTRAY_QUOTE_ORIGIN=service.origin))
            self.assertEqual((run.returncode, run.stdout.strip()), (0, "↓2,750(-50) 9:41"),
                             run.stderr)

    def test_codes_it_does_not_know(self):
        service = self.start()
        for code, asks in (("1234", 1), ("12345", 0), ("0", 0), ("x", 0), ("-7203", 0),
                           ("７２０３", 0), ("7203.T", 0), ("", 0)):
            with self.subTest(code=code):
                before = self.yahoo.count()
                status, _, body, _ = service.quote(code)
                self.assertEqual(status, 200)
                self.assertIn(NOT_FOUND, body.decode("euc_jp"))
                self.assertEqual(self.yahoo.count() - before, asks)
        no_traceback(self, service.log(settle=0.1))

    def test_429_and_5xx_back_off_and_recover(self):
        service = self.start("--refresh", "0.05")
        first = service.quote("7203")[2]
        for fault in ("429", "429 no Retry-After", "500", "503"):
            with self.subTest(fault=fault):
                self.yahoo.faults["7203.T"] = fault
                self.yahoo.charts["7203.T"] = harness.chart("7203.T", 2760.0, 2800.0, AT_0941)
                time.sleep(0.1)
                before = self.yahoo.count()
                pages = set()
                deadline = time.monotonic() + 1.0
                while time.monotonic() < deadline:
                    pages.add(service.quote("7203")[2])
                    time.sleep(0.02)
                # Without the back-off this second would have made some 20 requests.
                self.assertLessEqual(self.yahoo.count() - before, 4)
                self.assertEqual(pages, {first}, "the last good page, unchanged")
                state = service.status()["codes"]["7203"]
                self.assertIn("HTTP 429" if "429" in fault else f"HTTP {fault}",
                              state["last_error"]["text"])
                del self.yahoo.faults["7203.T"]
                recovered = wait_until(lambda: figures(service.quote("7203")[2])[1] == "2,760",
                                       timeout=3)
                self.assertTrue(recovered, "the service recovers by itself")
                self.yahoo.charts["7203.T"] = harness.chart("7203.T", 2750.0, 2800.0, AT_0941)
                first = wait_until(lambda: (lambda b: b if figures(b)[1] == "2,750" else None)(
                    service.quote("7203")[2]), timeout=3)
        lines = service.log(settle=0.1)
        no_traceback(self, lines)
        self.assertTrue(any(line.startswith("7203: yahoo: HTTP 429") for line in lines), lines)

    def test_a_restart_keeps_the_pause_and_the_budget(self):
        # A restart (after a configuration edit) forgets neither the provider's pause nor the
        # minute's requests: they are kept in the user's runtime folder.
        runtime = tempfile.mkdtemp()
        self.addCleanup(__import__("shutil").rmtree, runtime)
        env = {"XDG_RUNTIME_DIR": runtime}
        answer = self.yahoo.answer
        self.yahoo.answer = lambda path, query, headers: (
            (429, [("Retry-After", "120")], b"slow down") if "6758" in path else
            answer(path, query, headers))
        first = harness.Service("--source", "yahoo", "--upstream", self.yahoo.origin, *FAST,
                                "--rate-limit", "4", env=env)
        self.addCleanup(first.stop)
        self.assertEqual(first.quote("7203")[0], 200)
        self.assertEqual(first.quote("6758")[0], 503)
        paused = first.status()["paused_until"]
        self.assertIsNotNone(paused)
        first.stop()
        again = harness.Service("--source", "yahoo", "--upstream", self.yahoo.origin, *FAST,
                                "--rate-limit", "4", env=env)
        self.addCleanup(again.stop)
        self.assertEqual(again.status()["paused_until"], paused)
        asked = self.yahoo.count()
        self.assertEqual(again.quote("998407")[0], 503)
        self.assertEqual(self.yahoo.count(), asked, "no request while paused, after the restart")

    def test_garbage_costs_one_line_and_no_traceback(self):
        service = self.start("--refresh", "0.05", "--upstream-timeout", "0.5")
        good = service.quote("7203")[2]
        faults = ("html", "bad json", "not utf-8", "empty", "json list", "redirect", "huge",
                  "hang", "nulls", "missing keys", "no result", "meta null")
        for n, fault in enumerate(faults):
            with self.subTest(fault=fault):
                service.log()
                self.yahoo.faults["7203.T"] = fault
                time.sleep(0.1)
                _, _, body, took = service.quote("7203")
                self.assertEqual(body, good)
                self.assertLess(took, 2)
                # A code with nothing cached is told why there is no quote, in a line.
                fresh = str(2000 + n)
                self.yahoo.faults[f"{fresh}.T"] = fault
                status, headers, body, took = service.quote(fresh)
                self.assertEqual((status, headers["Kabu-Quote-Service-State"]),
                                 (503, "unavailable"))
                self.assertRegex(body.decode("utf-8"), r"^yahoo .*。次は .* / .*yahoo.*next try ")
                self.assertLess(took, 2)
                lines = wait_until(lambda: [l for l in service.lines.queue
                                            if l.startswith(fresh + ": ")], timeout=3)
                self.assertEqual(len(lines), 1, lines)
                self.assertNotIn("Traceback", "".join(service.log(settle=0.05)))
                del self.yahoo.faults["7203.T"]
        self.assertIsNone(service.proc.poll())

    def test_no_quote_is_told_why_until_the_source_answers_again(self):
        closed = harness.Service("--source", "yahoo", "--upstream", "http://127.0.0.1:9", *FAST)
        self.addCleanup(closed.stop)
        status, headers, body, _ = closed.quote("7203")
        self.assertEqual((status, headers["Kabu-Quote-Service-State"]), (503, "unavailable"))
        self.assertRegex(body.decode("utf-8"),
                         r"^yahoo に接続できません \(Connection refused\)。次は \d+:\d\d / "
                         r"cannot reach yahoo \(Connection refused\); next try \d+:\d\d$")
        service = self.start("--refresh", "0.05")
        for fault, says in (("429", "HTTP 429、Retry-After 1 秒; この相場サービスは 1 分に 30 回まで"),
                            ("refused", "の相場を退けました (previous_close 0 is not above 0)")):
            with self.subTest(fault=fault):
                self.yahoo.faults["7203.T"] = fault if fault != "refused" else None
                if fault == "refused":
                    self.yahoo.charts["7203.T"] = harness.chart("7203.T", 2750.0, 0, AT_0941)
                code = "6501" if fault == "429" else "6502"
                self.yahoo.charts[f"{code}.T"] = self.yahoo.charts["7203.T"]
                self.yahoo.faults[f"{code}.T"] = self.yahoo.faults["7203.T"]
                status, headers, body, _ = service.quote(code)
                self.assertEqual((status, headers["Kabu-Quote-Service-State"]),
                                 (503, "unavailable"))
                self.assertIn(says, body.decode("utf-8"))
                self.yahoo.faults.pop(f"{code}.T")
                self.yahoo.charts[f"{code}.T"] = harness.chart(f"{code}.T", 2750.0, 2800.0,
                                                               AT_0941)
                back = wait_until(lambda: service.quote(code)[0] == 200, timeout=5)
                self.assertTrue(back, "the quote returns by itself")
                self.assertEqual(figures(service.quote(code)[2])[1], "2,750")

    def test_concurrent_asks_share_one_upstream_request(self):
        service = self.start("--refresh", "60")
        self.yahoo.delay = 0.5
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            pages = list(pool.map(lambda _: service.quote("998407")[2], range(8)))
        self.assertEqual(self.yahoo.count(), 1)
        self.assertEqual(len(set(pages)), 1)
        self.assertTrue(figures(pages[0]))
        self.yahoo.delay = 0
        for _ in range(5):
            service.quote("998407")
        self.assertEqual(self.yahoo.count(), 1, "within the refresh, the cache answers")

    def test_a_code_nobody_asks_for_is_dropped(self):
        service = self.start("--refresh", "0.1", "--drop-after", "0.1")
        service.quote("7203")
        time.sleep(0.4)
        service.quote("998407")
        self.assertEqual(list(service.status()["codes"]), ["998407"])

    def test_an_old_quote_shows_its_date(self):
        self.yahoo.charts["7203.T"] = harness.chart("7203.T", 2750.0, 2800.0,
                                                    int(NINE_DAYS_AGO.timestamp()))
        service = harness.Service("--source", "yahoo", "--upstream", self.yahoo.origin)
        self.addCleanup(service.stop)
        assert_dated(self, scraped(self, service, "7203"), NINE_DAYS_AGO, "2,750")

    def test_the_close_before_a_longer_range_is_no_previous_close(self):
        for what, meta, previous in (("range 1d", {"range": "1d"}, "2,800"),
                                     ("range 5d", {"range": "5d"}, None),
                                     ("no range", {"range": None}, None)):
            with self.subTest(what):
                answer = harness.chart("7203.T", 2750.0, 2800.0, AT_0941)
                answer["chart"]["result"][0]["meta"].update(meta, previousClose=None)
                self.yahoo.charts["7203.T"] = answer
                service = self.start()
                status, _, body, _ = service.quote("7203")
                if previous is None:
                    self.assertEqual(status, 503)
                    self.assertIn("no previous close", body.decode())
                else:
                    self.assertEqual(harness.field(body, "前日終値"), previous)
                service.stop()

    def test_a_source_that_hangs_is_answered_for_within_the_bound(self):
        service = self.start("--answer-within", "0.5", "--upstream-timeout", "5")
        self.yahoo.faults["^N225"] = "hang"
        status, headers, body, took = service.quote("998407")
        self.assertEqual((status, headers["Kabu-Quote-Service-State"]), (503, "pending"))
        self.assertEqual(body.decode(), "998407 の最初の相場を yahoo に尋ねています / asking yahoo "
                                        "for the first quote of 998407")
        self.assertLess(took, 1.5)


    def test_a_name_lookup_that_never_ends_is_within_the_bound(self):
        # Two silent name servers kept every fetch 20 s against its bound, and held every
        # fetch slot; they need namespaces of their own, which some machines refuse.
        # As root (a CI system in a chroot, where a user namespace is refused) no user
        # namespace is needed.
        spaces = "-mn" if os.geteuid() == 0 else "-rmn"
        run = subprocess.run(["unshare", spaces, "/usr/bin/python3", "-B", "silent_names.py", "2"],
                             capture_output=True, text=True, timeout=90,
                             cwd=os.path.dirname(os.path.abspath(__file__)))
        if run.returncode != 0 and "unshare" in run.stderr.split(":")[0]:
            self.skipTest(f"no private namespaces here: {run.stderr.strip()}")
        self.assertEqual(run.returncode, 0, run.stderr)
        seen = json.loads(run.stdout.splitlines()[-1])
        self.assertEqual(seen["first"], [503, "pending"])
        self.assertEqual(seen["state"], "unavailable", seen["body"])
        self.assertLess(seen["seconds"], 2 + 3, seen["body"])
        self.assertIn("no answer within 2 s", seen["body"])


class JQuants(unittest.TestCase):
    KEY = "jq-TEST-KEY-0123456789abcdef"

    def setUp(self):
        self.jq = harness.JQuants(self.KEY)
        self.addCleanup(self.jq.close)
        self.jq.stocks["7203"] = [
            harness.bar(day(-3), 5000, adj_close=2500, o=4990, h=5010, low=4980, volume=10),
            # A 2-for-1 split: in adjusted terms the stock rose.
            harness.bar(day(0), 2550.5, o=2510, h=2560, low=2505, volume=7300),
            harness.bar(day(-2), 2530),
            harness.bar(day(1), None),  # no trade that day
        ]
        self.jq.topix = [harness.bar(day(-1), 2720.0), harness.bar(day(0), 2712.34)]
        self.folder = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(self.folder))
        self.key_file = self.write_key(0o600)

    def write_key(self, mode, name="key"):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(self.KEY + "\n")
        os.chmod(path, mode)
        return path

    def start(self, *args, key_file=None, env=None):
        key = [] if key_file == "" else ["--api-key-file", key_file or self.key_file]
        service = harness.Service("--source", "jquants", "--upstream", self.jq.origin, *FAST,
                                  *key, *args, env=env)
        self.addCleanup(service.stop)
        return service

    def assert_no_key(self, service, *texts):
        """Neither the answers given, /_status, stderr nor stdout hold the key."""
        outputs = list(texts) + [service.get("/_status")[2].decode()]
        outputs += [service.origin, service.stop()] + service.log()
        for text in outputs:
            self.assertNotIn(self.KEY, text)
            self.assertNotIn(self.KEY[3:15], text)

    def test_stocks_topix_and_the_nikkei_stand_in(self):
        service = self.start("--stand-in-998407", "998405")
        status, _, body, _ = service.quote("7203")
        self.assertEqual(status, 200)
        # The bar of the 25th has no close; the change is in adjusted terms, not a fall of half.
        self.assertEqual(figures(body), ("15:30", "2,550.5", "+20.5", "+0.81"))
        self.assertEqual(harness.field(body, "出来高"), "7,300")
        self.assertEqual(self.jq.count("/v2/equities/bars/daily"), 2, "two pages")
        path, query, headers = self.jq.requests[0]
        self.assertEqual(query["code"], "7203")
        self.assertTrue(query.get("from") and query.get("to"))
        self.assertEqual(headers.get("x-api-key"), self.KEY)
        self.assertEqual(figures(service.quote("998405")[2]), ("15:30", "2,712.34", "-7.66", "-0.28"))
        _, _, body, _ = service.quote("998407")
        self.assertEqual(figures(body), ("15:30", "2,712.34", "-7.66", "-0.28"))
        self.assertIn("日経平均の代用: 998405", body.decode("euc_jp"))
        self.assert_no_key(service)

    def test_the_key_as_a_systemd_credential(self):
        credentials = os.path.join(self.folder, "credentials")
        os.mkdir(credentials)
        os.rename(self.write_key(0o400, "credential"), os.path.join(credentials, "jquants-api-key"))
        service = self.start(key_file="", env={"CREDENTIALS_DIRECTORY": credentials})
        self.assertEqual(figures(service.quote("998405")[2])[1], "2,712.34")
        service = self.start(key_file="", env={"CREDENTIALS_DIRECTORY": self.folder + "/none"})
        status, _, body, _ = service.quote("998405")
        self.assertEqual(status, 503)
        self.assertIn("api-key-file", body.decode())

    def test_the_split_day_is_no_fall(self):
        self.jq.stocks["7203"] = [harness.bar(day(-2), 5000, adj_close=2500),
                                  harness.bar(day(0), 2550)]
        service = self.start()
        self.assertEqual(figures(service.quote("7203")[2]), ("15:30", "2,550", "+50", "+2.00"))

    def test_no_nikkei_225_without_a_stand_in_says_so(self):
        service = self.start()
        status, headers, body, _ = service.quote("998407")
        self.assertEqual((status, headers["Kabu-Quote-Service-Error"]), (503, "1"))
        text = body.decode("utf-8")
        self.assertIn("stand-in-998407", text)
        self.assertNotIn("\n", text)
        self.assertEqual(self.jq.count(), 0)

    def test_unknown_codes(self):
        service = self.start()
        for code in ("1234", "12345"):
            with self.subTest(code=code):
                self.assertIn(NOT_FOUND, service.quote(code)[2].decode("euc_jp"))

    def test_a_key_file_others_can_read_is_refused_by_name(self):
        for mode in (0o640, 0o604, 0o644):
            with self.subTest(mode=oct(mode)):
                path = self.write_key(mode, f"key-{mode:o}")
                service = self.start(key_file=path)
                lines = service.log(settle=0.3)
                self.assertTrue(any(path in line and "chmod 600" in line for line in lines), lines)
                status, headers, body, _ = service.quote("7203")
                self.assertEqual((status, headers["Kabu-Quote-Service-Error"]), (503, "1"))
                self.assertIn(path, body.decode("utf-8"))
                self.assertEqual(self.jq.count(), 0)
                self.assert_no_key(service, body.decode(), service.origin)

    def test_the_key_stays_out_of_every_output(self):
        # A wrong key (the stand-in echoes what it got, as some services do) and a plan
        # without the data: both are the user's to mend, and neither may show the key.
        wrong = self.write_key(0o600, "wrong")
        with open(wrong, "w") as f:
            f.write("jq-WRONG-KEY-SECRET-987654\n")
        service = self.start(key_file=wrong)
        status, _, body, _ = service.quote("7203")
        self.assertEqual(status, 503)
        for text in service.log(settle=0.2) + [body.decode(), service.get("/_status")[2].decode()]:
            self.assertNotIn("WRONG-KEY-SECRET", text)
        service = self.start()
        self.jq.faults["7203"] = "403"
        status, _, body, _ = service.quote("7203")
        self.assertEqual(status, 503)
        self.assertIn("plan", body.decode())
        self.assert_no_key(service, body.decode())

    def test_the_rate_limit_holds_across_codes(self):
        for code in ("6758", "9984", "8306"):
            self.jq.stocks[code] = [harness.bar(day(-1), 100, code=code + "0"),
                                    harness.bar(day(0), 101, code=code + "0")]
        service = self.start("--rate-limit", "2", "--answer-within", "0.3")
        for code in ("6758", "9984", "8306"):
            service.quote(code)
        time.sleep(0.5)
        self.assertEqual(self.jq.count(), 2)
        state = service.status()["codes"]
        self.assertEqual(sorted(c for c, e in state.items() if e["last_success"]), ["6758", "9984"])
        # The third is not started (no thread waits on the budget): due when the budget frees.
        due = datetime.datetime.fromisoformat(state["8306"]["next_request"])
        self.assertGreater((due - datetime.datetime.now(JST)).total_seconds(), 50)
        self.assertEqual(state["8306"]["upstream_requests"], 0)

    def test_an_old_bar_shows_its_date(self):
        # The free plan's bars are 12 weeks late.
        self.jq.stocks["7203"] = [harness.bar(day(-85), 2500), harness.bar(day(-84), 2550)]
        service = harness.Service("--source", "jquants", "--upstream", self.jq.origin,
                                  "--api-key-file", self.key_file)
        self.addCleanup(service.stop)
        assert_dated(self, scraped(self, service, "7203"), harness.today(-84), "2,550")

    def test_odd_key_files_are_refused_by_name_without_hanging(self):
        fifo = os.path.join(self.folder, "fifo")
        os.mkfifo(fifo, 0o600)
        for name, content, says in (("fifo", None, "not a regular file"),
                                    ("large", b"k" * 5000, "larger than 4 KiB"),
                                    ("two-lines", b"jq-KEY-ONE\njq-KEY-TWO\n", "one line"),
                                    ("not-ascii", "jq-KÉY\n".encode(), "printable ASCII")):
            with self.subTest(name):
                path = os.path.join(self.folder, name)
                if content is not None:
                    with open(path, "wb") as f:
                        f.write(content)
                    os.chmod(path, 0o600)
                started = time.monotonic()
                service = self.start(key_file=path)
                said = "".join(service.log(settle=0.1))
                status, _, body, _ = service.quote("7203")
                self.assertLess(time.monotonic() - started, 5, "the key file was read without blocking")
                self.assertEqual(status, 503)
                text = f"{said} {body.decode()}"
                service.stop()
                self.assertIn(path, text)
                self.assertIn(says, text)
                self.assertNotIn("KEY", text.replace(path, ""))

    def test_a_repeated_pagination_key_ends_the_answer(self):
        self.jq.faults["7203"] = "same key"
        service = self.start()
        status, _, body, _ = service.quote("7203")
        self.assertEqual(status, 503)
        self.assertIn("pagination_key repeated", body.decode())
        self.assertEqual(self.jq.count(), 2)

    def test_429_backs_off_and_recovers(self):
        service = self.start("--refresh", "0.05")
        good = service.quote("998405")[2]
        self.jq.faults["topix"] = "429"
        time.sleep(0.1)
        self.assertEqual(service.quote("998405")[2], good)
        self.assertEqual(service.quote("998405")[2], good)
        self.assertIn("HTTP 429", service.status()["codes"]["998405"]["last_error"]["text"])
        del self.jq.faults["topix"]
        self.jq.topix[-1] = harness.bar(day(0), 2700.0)
        self.assertTrue(wait_until(lambda: figures(service.quote("998405")[2])[1] == "2,700.00",
                                   timeout=3))
        no_traceback(self, service.log())


class Command(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(self.folder))
        self.calls = os.path.join(self.folder, "calls")

    def start(self, mode, *args):
        service = harness.Service("--source", "command", *FAST, *args, "--",
                                  harness.PROGRAM, self.calls, mode)
        self.addCleanup(service.stop)
        return service

    def called(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return [json.loads(line) for line in f]

    def test_the_program_gets_the_users_environment_not_the_units_tuning(self):
        service = harness.Service("--source", "command", *FAST, "--", harness.PROGRAM,
                                  self.calls, "ok", env={"GNUTLS_NO_IMPLICIT_INIT": "1"})
        self.addCleanup(service.stop)
        self.assertEqual(service.quote("7203")[0], 200)
        self.assertIsNone(self.called()[-1]["gnutls_no_implicit_init"])

    def test_the_indices_and_a_stock_with_the_code_last(self):
        service = self.start("ok")
        for code, shown in (("998407", ("15:00", "38,123.45", "+173.35", "+0.46")),
                            ("998405", ("15:10", "2,712.34", "-7.66", "-0.28")),
                            ("7203", ("10:41", "2,750", "-50", "-1.79"))):
            with self.subTest(code=code):
                body = service.quote(code)[2]
                self.assertEqual(figures(body), shown)
                self.assertEqual(self.called()[-1]["argv"], [self.calls, "ok", code])
        self.assertIn("トヨタ自動車", service.quote("7203")[2].decode("euc_jp"))
        self.assertIn(NOT_FOUND, service.quote("1111")[2].decode("euc_jp"))

    def test_an_old_quote_shows_its_date(self):
        service = harness.Service("--source", "command", "--", harness.PROGRAM, self.calls, "old")
        self.addCleanup(service.stop)
        assert_dated(self, scraped(self, service, "7203"), NINE_DAYS_AGO, "2,750")

    def test_only_plain_positive_numbers_reach_the_program(self):
        service = self.start("ok")
        for code in ("-1", "1e3", "0x10", "７２０３", "%24%28id%29", "7203%20x", "0", "", "1" * 10):
            with self.subTest(code=code):
                self.assertIn(NOT_FOUND, service.quote(code)[2].decode("euc_jp"))
        self.assertEqual(self.called(), [])
        service.quote("07203")
        self.assertEqual(self.called()[-1]["argv"][-1], "7203")

    def test_a_program_that_hangs_crashes_or_prints_garbage(self):
        # Of what the program wrote on stderr, the last line: a Python program's traceback ends
        # in its error, however much came before.
        for mode, says in (("hang", "within 0.5 s"), ("crash", "status 3: quote-program: the broker said no"),
                           ("traceback", "status 1: RuntimeError: the broker is down"),
                           ("garbage", "no JSON"), ("no-price", "price"), ("no-offset", "no offset"),
                           ("list", "no object"), ("killed", "signal 9"), ("huge", "KiB")):
            with self.subTest(mode=mode):
                service = self.start(mode, "--command-timeout", "0.5")
                status, headers, body, took = service.quote("7203")
                self.assertEqual((status, headers["Kabu-Quote-Service-State"]),
                                 (503, "unavailable"))
                self.assertLess(took, 1.5)
                lines = wait_until(lambda: [l for l in service.lines.queue if l.startswith("7203:")],
                                   timeout=3)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(says, lines[0])
                no_traceback(self, service.log(settle=0.05))
        pid = self.called()[0]["pid"]  # the one that hung was stopped
        self.assertFalse(os.path.exists(f"/proc/{pid}"))

    def test_output_is_read_up_to_its_cap_and_no_longer_than_the_program_runs(self):
        for mode, says in (("endless", "wrote more than 1024 KiB"), ("helper", None),
                           ("session-helper", None)):
            with self.subTest(mode=mode):
                service = self.start(mode, "--command-timeout", "5")
                started = time.monotonic()
                service.quote("7203")
                if says:
                    lines = wait_until(lambda: [l for l in service.lines.queue
                                                if l.startswith("7203:")], timeout=3)
                    self.assertTrue(lines and says in lines[0], lines)
                else:  # what the program printed is its answer; its helper is stopped
                    self.assertTrue(wait_until(lambda: figures(service.quote("7203")[2]),
                                               timeout=3))
                    helper = [c["helper"] for c in self.called() if "helper" in c][-1]
                    self.assertTrue(wait_until(lambda: not os.path.exists(f"/proc/{helper}")))
                self.assertLess(time.monotonic() - started, 3)
                no_traceback(self, service.log(settle=0.05))


class Sample(unittest.TestCase):
    def test_quotes_as_of_an_earlier_day_show_its_date(self):
        service = harness.Service("--source", "sample", "--seed", "7", "--as-of",
                                  NINE_DAYS_AGO.date().isoformat())
        self.addCleanup(service.stop)
        fields = scraped(self, service, "998407")
        self.assertEqual(fields["updateTime"], harness.shown_date(NINE_DAYS_AGO))
        self.assertRegex(fields["price"], r"^[0-9,]+\.[0-9]{2}$")

    def test_every_page_says_its_prices_are_made_up(self):
        service = harness.Service("--source", "sample", "--seed", "7")
        self.addCleanup(service.stop)
        status, headers, _, _ = service.quote("998407")
        self.assertEqual(status, 200)
        self.assertEqual(urllib.parse.unquote(headers["Kabu-Quote-Service-Notice"]),
                         "見本の作り物の相場です / made-up sample prices, not the market")


if __name__ == "__main__":
    unittest.main()
