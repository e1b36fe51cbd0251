# SPDX-License-Identifier: MIT
"""kabuquote CODE end to end: the fetch over HTTP from a loopback server started here, the code
conversion, the exit statuses and --watch."""

import errno
import gzip
import http.server
import os
import shutil
import socket
import socketserver
import re
import subprocess
import tempfile
import threading
import unittest
import urllib.parse

import quotepage
from kabuquote import KABUQUOTE, LineReader, run

NIKKEI = quotepage.NIKKEI
NOT_FOUND = "一致する銘柄は見つかりませんでした。"
SERVICE = quotepage.renderer()


def page_for(code):
    return quotepage.quote_page(NIKKEI.replace(code=code))


class Recorder(http.server.ThreadingHTTPServer):
    """Serves a quote page for every code unless a canned answer is set; records each target."""

    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), RecorderHandler)
        self.targets = []
        self.canned = None  # (status, headers, body)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


class UnixRecorder(socketserver.ThreadingUnixStreamServer):
    """The same, on a unix socket in a folder of its own, as the user's quote service listens."""

    daemon_threads = True

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "kabutray", "quote.sock")
        os.mkdir(os.path.dirname(self.path), 0o700)
        super().__init__(self.path, RecorderHandler)
        self.targets = []
        self.canned = None
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def close(self):
        self.shutdown()
        self.server_close()
        self.folder.cleanup()


class RecorderHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.server.targets.append(self.path)
        if self.server.canned:
            status, headers, body = self.server.canned
        else:
            code = self.path.split("s=", 1)[1].split("&", 1)[0]
            status, body = 200, page_for(int(code)).encode("euc_jp")
            headers = [("Content-Type", "text/html; charset=EUC-JP")]
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def japanese_locale(test, charset):
    """The environment of a ja_JP locale of `charset`, built for the test in a folder of its own."""
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    localedef = shutil.which("localedef")
    if not localedef or not os.path.exists("/usr/share/i18n/locales/ja_JP"):
        test.skipTest("no locale sources (Debian package locales)")
    subprocess.run([localedef, "-i", "ja_JP", "-f", charset,
                    os.path.join(folder.name, f"ja_JP.{charset}")], check=True, capture_output=True)
    return {"LOCPATH": folder.name, "LC_ALL": f"ja_JP.{charset}"}


def euc_jp_locale(test):
    return japanese_locale(test, "EUC-JP")


def system_words(env, number):
    """strerror(number) as a program under `env` gets it, decoded."""
    said = subprocess.run(["/usr/bin/python3", "-c", "import locale, os, sys; "
                           "locale.setlocale(locale.LC_ALL, ''); "
                           f"sys.stdout.buffer.write(os.strerror({number}).encode(locale.getencoding()))"],
                          capture_output=True, check=True, env=dict(os.environ, **env))
    return said.stdout.decode("euc_jp" if "EUC" in env["LC_ALL"] else "utf-8")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Fetching(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Recorder()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def setUp(self):
        self.server.canned = None
        self.server.targets.clear()

    def kabuquote(self, *args, origin=None, timeout=20):
        return run(*args, env={"KABUTRAY_QUOTE_ORIGIN": origin or self.server.origin},
                   timeout=timeout)

    def serve(self, status, body, content_type="text/html; charset=EUC-JP", headers=()):
        self.server.canned = (status, [("Content-Type", content_type), *headers], body)

    def test_request_target_for_code_texts(self):
        for text, s in (("998407", "998407"), ("0", "0"), ("-5", "-5"), ("0001", "1"),
                        ("  +998407", "998407"), ("$F3C07", "998407"), ("0x1c23", "7203")):
            with self.subTest(code=text):
                self.server.targets.clear()
                r = self.kabuquote("--json", "--", text)
                self.assertEqual(r.code, 0, r.err)
                self.assertEqual(self.server.targets, [f"/q?s={s}&d=c&k=c3&z=m&h=on"])
                self.assertEqual(r.json()["text"], "↑13,500.25(+116.48) 15:00")

    def test_default_code_is_the_nikkei_average(self):
        r = self.kabuquote()
        self.assertEqual((r.code, r.out), (0, "↑13,500.25(+116.48) 15:00\n"))
        self.assertEqual(self.server.targets, ["/q?s=998407&d=c&k=c3&z=m&h=on"])

    def test_code_that_is_no_integer_fetches_nothing(self):
        for text in ("abc", "998407 ", "", "2147483648", "1.5", "-"):
            with self.subTest(code=text):
                r = self.kabuquote("--json", "--", text)
                self.assertEqual((r.code, r.out), (2, ""))
                self.assertEqual(r.err, f"'{text}' は数値ではありません.\n")
        self.assertEqual(self.server.targets, [])

    def test_error_status_bodies_are_pages(self):
        self.serve(500, page_for(998407).encode("euc_jp"))
        r = self.kabuquote("--json")
        self.assertEqual((r.code, r.json()["fields"]["price"]), (0, "13,500.25"))
        self.serve(404, quotepage.not_found_page("998407").encode("euc_jp"))
        r = self.kabuquote("--json")
        self.assertEqual((r.code, r.err), (1, NOT_FOUND + "\n"))

    def test_page_with_no_quote_says_so_and_exits_3(self):
        # The quote service answers so while its source has not answered yet: no price, no
        # not-found text. An empty body is such a page too.
        said = "kabuquote: the answer for 998407 holds no quote (the page has no price)\n"
        for what, body in (("empty body", b""),
                           ("page without markers", "<html><body>準備中</body></html>".encode())):
            with self.subTest(what):
                self.serve(200, body, "text/html; charset=utf-8")
                for args in ((), ("--json",), ("--fields",)):
                    r = self.kabuquote(*args)
                    self.assertEqual((r.code, r.out, r.err), (3, "", said))

    def test_watch_skips_cycles_with_no_quote_and_goes_on(self):
        self.serve(200, b"<html></html>", "text/html; charset=utf-8")
        proc = subprocess.Popen([KABUQUOTE, "--watch"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                env=dict(os.environ, KABUTRAY_QUOTE_ORIGIN=self.server.origin))
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        errors, lines = LineReader(proc.stderr), LineReader(proc.stdout)
        self.assertIn("holds no quote", errors.next_line(5))
        self.server.canned = None
        self.assertEqual(lines.next_line(5), "↑13,500.25(+116.48) 15:00\n")

    def test_the_services_own_words_are_the_error(self):
        words = "相場の取得元が選ばれていません。 / No quote source chosen: see the README"
        marker = [("Kabu-Quote-Service-Error", "1")]
        for what, status, body, err in (
                ("one line", 503, words.encode() + b"\n", words + ".\n"),
                ("controls and a second line", 503, b"a\x1b[2Jb\r\nrest", "a?[2Jb.\n"),
                ("status 200 too", 200, words.encode(), words + ".\n")):
            with self.subTest(what):
                self.serve(status, body, "text/plain; charset=utf-8", marker)
                for args in ((), ("--json",)):
                    r = self.kabuquote(*args)
                    self.assertEqual((r.code, r.out, r.err), (3, "", err))
        # Without the header the same answer is a page, as every body is: here one with no quote.
        self.serve(503, words.encode(), "text/plain; charset=utf-8")
        self.assertIn("holds no quote", self.kabuquote().err)

    def test_no_quote_says_the_services_cause_and_exits_by_it(self):
        line = ("yahoo に接続できません (Connection refused)。次は 21:17 / cannot reach yahoo "
                "(Connection refused); next try 21:17")
        for state, status in (("unavailable", 5), ("pending", 6)):
            with self.subTest(state):
                self.serve(503, line.encode() + b"\n", "text/plain; charset=utf-8",
                           [("Kabu-Quote-Service-State", state)])
                for args in ((), ("--json",)):
                    r = self.kabuquote(*args)
                    self.assertEqual((r.code, r.out, r.err), (status, "", line + ".\n"))

    def test_the_services_notice_is_said_and_carried_in_json(self):
        notice = "見本の作り物の相場です / made-up sample prices, not the market"
        quoted = urllib.parse.quote(notice)
        self.serve(200, page_for(998407).encode("euc_jp"), "text/html; charset=EUC-JP",
                   [("Kabu-Quote-Service-Notice", quoted)])
        r = self.kabuquote()
        self.assertEqual((r.code, r.out, r.err),
                         (0, "↑13,500.25(+116.48) 15:00\n", f"kabuquote: {notice}\n"))
        report = self.kabuquote("--json").json()
        self.assertEqual(report["notice"], notice)
        self.assertTrue(report["tooltip"].endswith("\n" + notice), report["tooltip"])

    def test_every_declared_charset_gives_the_same_record(self):
        text = page_for(998407)
        utf8_meta = text.replace("charset=euc-jp", "charset=utf-8")
        sjis_meta = text.replace("charset=euc-jp", "charset=Shift_JIS")
        for what, content_type, body, headers in (
                ("euc-jp header", "text/html; charset=EUC-JP", text.encode("euc_jp"), ()),
                ("quoted sjis header", 'text/html;charset="x-sjis"', text.encode("cp932"), ()),
                ("meta euc-jp", "text/html", text.encode("euc_jp"), ()),
                ("meta shift_jis", "text/html", sjis_meta.encode("cp932"), ()),
                ("utf-8 bom", "text/html", b"\xef\xbb\xbf" + utf8_meta.encode("utf-8"), ()),
                ("utf-16 bom", "text/html", b"\xff\xfe" + utf8_meta.encode("utf-16-le"), ()),
                ("gzip", "text/html; charset=EUC-JP", gzip.compress(text.encode("euc_jp")),
                 [("Content-Encoding", "gzip")])):
            with self.subTest(what):
                self.serve(200, body, content_type, headers)
                r = self.kabuquote("--json")
                self.assertEqual(r.code, 0, r.err)
                self.assertEqual(r.json()["fields"]["name"], "日経平均株価")
                self.assertEqual(r.json()["text"], "↑13,500.25(+116.48) 15:00")

    def test_characters_code_page_932_lacks_become_question_marks(self):
        q = NIKKEI.replace(name="ユーロ€〜−😀")
        self.serve(200, quotepage.quote_page(q).encode("utf-8"), "text/html; charset=utf-8")
        r = self.kabuquote("--json")
        self.assertEqual(r.json()["fields"]["name"], "ユーロ?～－?")

    def test_fetch_failures_exit_3_with_the_clients_text(self):
        port = free_port()
        for what, origin, text in (
                ("refused", f"http://127.0.0.1:{port}",
                 f"Failed to connect to 127.0.0.1 port {port}"),
                ("invalid origin", "http://127.0.0.1/q", "KABUTRAY_QUOTE_ORIGIN"),
                ("not http", "ftp://127.0.0.1", "KABUTRAY_QUOTE_ORIGIN")):
            with self.subTest(what):
                r = self.kabuquote("--json", origin=origin)
                self.assertEqual((r.code, r.out), (3, ""))
                self.assertIn(text, r.err)
                self.assertTrue(r.err.endswith(".\n"), r.err)

    def test_origin_is_echoed_without_control_characters(self):
        for what, origin in (("window title", "http://127.0.0.1/\x1b]0;pwned\x07"),
                             ("line break", "http://127.0.0.1\n/x"),
                             ("c1 control", "http://127.0.0.1/\u009b2J")):
            with self.subTest(what):
                r = self.kabuquote(origin=origin)
                self.assertEqual((r.code, r.out), (3, ""))
                # Code page 932 has no C1 controls: the one in the variable comes out as "?".
                self.assertRegex(r.err, "^KABUTRAY_QUOTE_ORIGIN is 'http://127.0.0.1.*[\ufffd?]")
                self.assertIsNone(re.search("[\x00-\x1f\x7f-\x9f]", r.err[:-1]), ascii(r.err))
                self.assertTrue(r.err.endswith(".\n"), r.err)

    def test_hostile_page_in_another_charset_gives_one_plain_line(self):
        text = quotepage.quote_page(NIKKEI.replace(price="13,5@@00.25"))
        for what, charset, payload in (
                ("utf-8", "utf-8", "\x1b]0;pwned\x07\u009b2J\u0085\r\n".encode()),
                ("euc-jp C1 bytes", "euc-jp", b"\x1b[2J\x9b2J\x85\x90\r\n")):
            with self.subTest(what):
                body = text.encode(charset).replace(b"@@", payload)
                self.serve(200, body, f"text/html; charset={charset}")
                r = self.kabuquote()
                self.assertEqual(r.code, 0, r.err)
                self.assertEqual(r.out.count("\n"), 1, ascii(r.out))
                self.assertIsNone(re.search("[\x00-\x1f\x7f-\x9f]", r.out[:-1]), ascii(r.out))
                self.assertTrue(r.out.startswith("↑13,5"), ascii(r.out))
                self.assertTrue(r.out.endswith("00.25(+116.48) 15:00\n"), ascii(r.out))

    def test_codes_are_read_in_the_locales_character_set(self):
        not_a_number = "'１２３' は数値ではありません.\n"
        euc_jp = euc_jp_locale(self)
        for what, env, code, err in (
                ("utf-8", {"LC_ALL": "C.UTF-8"}, "１２３".encode(), not_a_number.encode()),
                ("C locale as utf-8", {"LC_ALL": "C"}, "１２３".encode(), not_a_number.encode()),
                ("euc-jp", euc_jp, "１２３".encode("euc_jp"), not_a_number.encode("euc_jp")),
                ("no code page 932 form", {"LC_ALL": "C.UTF-8"}, "1😀".encode(),
                 "kabuquote: '1😀' has U+1F600, a character that code page 932 lacks\n".encode()),
                ("no euc-jp text", euc_jp, b"1\xa3",
                 "kabuquote: '1?' is no EUC-JP text, though the locale says its characters are "
                 "EUC-JP\n".encode()),
                ("a control character", {"LC_ALL": "C.UTF-8"}, b"\x1b]0;x\x07",
                 "'\ufffd]0;x\ufffd' は数値ではありません.\n".encode())):
            with self.subTest(what):
                proc = subprocess.run([KABUQUOTE, "--", code], capture_output=True, timeout=20,
                                      stdin=subprocess.DEVNULL,
                                      env=dict(os.environ, KABUTRAY_QUOTE_ORIGIN=self.server.origin,
                                               **env))
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (2, b"", err))
        self.assertEqual(self.server.targets, [])

    def test_output_in_the_locales_character_set(self):
        euc_jp = euc_jp_locale(self)
        line = "↑13,500.25(+116.48) 15:00\n"
        for what, env, args, out in (
                ("utf-8", {"LC_ALL": "C.UTF-8"}, [], line.encode()),
                ("C locale as utf-8", {"LC_ALL": "C"}, [], line.encode()),
                ("euc-jp", euc_jp, [], line.encode("euc_jp")),
                ("euc-jp fields", euc_jp, ["--fields"], "銘柄\t日経平均株価\n".encode("euc_jp")),
                ("json stays utf-8", euc_jp, ["--json"], '"text":"↑13,500.25'.encode())):
            with self.subTest(what):
                proc = subprocess.run([KABUQUOTE, *args], capture_output=True, timeout=20,
                                      stdin=subprocess.DEVNULL,
                                      env=dict(os.environ, KABUTRAY_QUOTE_ORIGIN=self.server.origin,
                                               **env))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn(out, proc.stdout)

    def test_watching_ends_when_the_output_is_lost(self):
        for what, redirect, reason in (("closed stdout", ">&-", "Bad file descriptor"),
                                       ("full device", ">/dev/full", "No space left on device")):
            with self.subTest(what):
                r = run("--watch", stdout=redirect, timeout=10,
                        env={"KABUTRAY_QUOTE_ORIGIN": self.server.origin})
                self.assertEqual((r.code, r.err),
                                 (4, f"kabuquote: writing the output failed: {reason}\n"))
        proc = subprocess.Popen([KABUQUOTE, "--watch"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                env=dict(os.environ, KABUTRAY_QUOTE_ORIGIN=self.server.origin))
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.kill)
        self.assertEqual(proc.stdout.readline().decode(), "↑13,500.25(+116.48) 15:00\n")
        proc.stdout.close()
        self.assertEqual(proc.wait(5), 4)
        self.assertEqual(proc.stderr.read(), b"kabuquote: writing the output failed: Broken pipe\n")

    def test_redirect_to_another_scheme_is_refused(self):
        self.serve(302, b"", headers=[("Location", "file:///etc/hostname")])
        r = self.kabuquote("--json")
        self.assertEqual((r.code, r.out), (3, ""))
        self.assertIn("file", r.err)

    def test_server_that_never_answers_fails_within_the_time_out(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen()
            r = self.kabuquote(origin=f"http://127.0.0.1:{listener.getsockname()[1]}",
                               timeout=15)
        self.assertEqual((r.code, r.out), (3, ""))
        self.assertIn("timed out", r.err)

    def test_unresolvable_host_without_asking_a_resolver(self):
        # An empty network namespace: no interface is up, so no lookup can leave the machine.
        unshare = shutil.which("unshare")
        probe = unshare and subprocess.run([unshare, "-rn", "true"], capture_output=True)
        if not probe or probe.returncode != 0:
            self.skipTest("unshare -rn is not permitted here (no user namespaces)")
        env = dict(os.environ, KABUTRAY_QUOTE_ORIGIN="http://quote.invalid")
        proc = subprocess.run([unshare, "-rn", KABUQUOTE, "--json", "998407"],
                              capture_output=True, timeout=20, env=env, stdin=subprocess.DEVNULL)
        self.assertEqual((proc.returncode, proc.stdout), (3, b""))
        self.assertIn("Could not resolve host: quote.invalid", proc.stderr.decode())

    def test_watch_goes_on_after_failures(self):
        port = free_port()
        proc = subprocess.Popen([KABUQUOTE, "--watch"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                env=dict(os.environ,
                                         KABUTRAY_QUOTE_ORIGIN=f"http://127.0.0.1:{port}"))
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        errors = LineReader(proc.stderr)
        # libcurl's own words, which 8.x changed: "Couldn't connect" before, "Could not" since.
        refused = r"Could(n't| not) connect to server"
        for _ in range(2):
            self.assertRegex(errors.next_line(5), refused)
        self.assertIsNone(proc.poll())
        # No cycle prints, yet a reader that has gone ends the loop all the same.
        proc.stdout.close()
        self.assertEqual(proc.wait(5), 4)
        while "Broken pipe" not in (line := errors.next_line(5)):
            self.assertRegex(line, refused)
        self.assertEqual(line, "kabuquote: writing the output failed: Broken pipe\n")


class OverAUnixSocket(unittest.TestCase):
    """unix:PATH, and the built-in origin: the socket in the user's runtime directory."""

    def setUp(self):
        self.server = UnixRecorder()
        self.addCleanup(self.server.close)

    def test_absolute_relative_and_built_in_origins(self):
        runtime_dir = self.server.folder.name
        for what, env in (
                ("absolute", {"KABUTRAY_QUOTE_ORIGIN": f"unix:{self.server.path}"}),
                ("relative", {"KABUTRAY_QUOTE_ORIGIN": "unix:kabutray/quote.sock",
                              "XDG_RUNTIME_DIR": runtime_dir}),
                ("built in", {"KABUTRAY_QUOTE_ORIGIN": None, "XDG_RUNTIME_DIR": runtime_dir})):
            with self.subTest(what):
                if what == "built in" and "unix:kabutray/quote.sock" not in run("--help").out:
                    self.skipTest("built with another KABU_QUOTE_ORIGIN")
                self.server.targets.clear()
                full = {k: v for k, v in os.environ.items() if k != "KABUTRAY_QUOTE_ORIGIN"}
                full.update({k: v for k, v in env.items() if v is not None})
                # A proxy in the environment does not stand between a program and a socket.
                full["http_proxy"] = "http://127.0.0.2:1"
                proc = subprocess.run([KABUQUOTE, "7203"], capture_output=True, timeout=20,
                                      stdin=subprocess.DEVNULL, env=full)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertEqual(proc.stdout.decode(), "↑13,500.25(+116.48) 15:00\n")
                self.assertEqual(self.server.targets, ["/q?s=7203&d=c&k=c3&z=m&h=on"])

    def test_no_service_on_the_socket_names_it(self):
        missing = os.path.join(self.server.folder.name, "kabutray", "none.sock")
        r = run("--json", env={"KABUTRAY_QUOTE_ORIGIN": f"unix:{missing}"})
        self.assertEqual((r.code, r.out), (3, ""))
        self.assertEqual(r.err, f"cannot connect to the quote service at the socket {missing}: "
                                "No such file or directory.\n")
        # The built-in origin's socket, which the packaged unit makes, missing with its folder:
        # the remedy, in both languages, while the unit is where the user manager looks (here the
        # user's own folder); once it is gone from all of them, that the package has gone.
        runtime_dir = tempfile.TemporaryDirectory()
        self.addCleanup(runtime_dir.cleanup)
        if "unix:kabutray/quote.sock" in run("--help").out:
            command = ("systemctl --user daemon-reload && "
                       "systemctl --user enable --now kabu-quote-service.socket")
            home = os.path.join(runtime_dir.name, "home")
            units = os.path.join(home, ".config", "systemd", "user")
            os.makedirs(units)
            with open(os.path.join(units, "kabu-quote-service.socket"), "w") as f:
                f.write("[Socket]\n")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("KABUTRAY_QUOTE_ORIGIN", "XDG_CONFIG_HOME")}
            env.update(XDG_RUNTIME_DIR=runtime_dir.name, HOME=home)
            proc = subprocess.run([KABUQUOTE, "7203"], capture_output=True, timeout=20, env=env,
                                  stdin=subprocess.DEVNULL)
            self.assertEqual((proc.returncode, proc.stdout), (3, b""))
            said = (f"cannot connect to the quote service at the socket {runtime_dir.name}"
                    "/kabutray/quote.sock: No such file or directory. ")
            self.assertEqual(
                proc.stderr.decode(),
                said + "相場サービスのソケットがありません。"
                f"{command} を実行するか、ログインし直してください。 / There is no such socket: run "
                f"`{command}`, or log in again.\n")
            os.remove(os.path.join(units, "kabu-quote-service.socket"))
            if not any(os.path.exists(os.path.join(folder, "kabu-quote-service.socket"))
                       for folder in ("/usr/lib/systemd/user", "/usr/local/lib/systemd/user",
                                      "/etc/systemd/user")):
                proc = subprocess.run([KABUQUOTE, "7203"], capture_output=True, timeout=20,
                                      env=env, stdin=subprocess.DEVNULL)
                self.assertEqual((proc.returncode, proc.stdout), (3, b""))
                self.assertEqual(
                    proc.stderr.decode(),
                    said + "相場サービス kabu-quote-service が入っていません (パッケージが削除され"
                    "たようです)。相場を見るには、パッケージを入れ直してください。 / The quote "
                    "service kabu-quote-service is not installed (its package seems to have been "
                    "removed); install the package again to get quotes.\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("KABUTRAY_QUOTE_ORIGIN", "XDG_RUNTIME_DIR")}
        proc = subprocess.run([KABUQUOTE, "--json"], capture_output=True, timeout=20, env=env,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 3)
        self.assertIn(b"XDG_RUNTIME_DIR, which is not set", proc.stderr)

    # The system's words come in the locale's language and set; they reach the terminal as the
    # same characters, whichever set it speaks (glibc's Japanese is in package libc-l10n).
    def test_system_words_in_the_locales_language(self):
        missing = os.path.join(self.server.folder.name, "none.sock")
        for charset, codec in (("UTF-8", "utf-8"), ("EUC-JP", "euc_jp")):
            env = japanese_locale(self, charset)
            words = system_words(env, errno.ENOENT)
            if words.isascii():
                self.skipTest("glibc has no Japanese words here (package libc-l10n)")
            with self.subTest(charset):
                proc = subprocess.run([KABUQUOTE, "7203"], capture_output=True, timeout=20,
                                      stdin=subprocess.DEVNULL,
                                      env=dict(os.environ, KABUTRAY_QUOTE_ORIGIN=f"unix:{missing}",
                                               **env))
                self.assertEqual((proc.returncode, proc.stdout), (3, b""))
                self.assertEqual(proc.stderr.decode(codec),
                                 f"cannot connect to the quote service at the socket {missing}: "
                                 f"{words}.\n")


class SampleService(unittest.TestCase):
    """The sample quote service, as the demo uses it."""

    def start(self, *flags):
        proc = subprocess.Popen([SERVICE, "--source", "sample", "--port", "0", "--quiet",
                                 *flags],
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.terminate)
        return LineReader(proc.stdout).next_line(10).strip()

    def test_pages_are_consistent_and_move(self):
        origin = self.start("--seed", "7")
        env = {"KABUTRAY_QUOTE_ORIGIN": origin}
        for code, name in (("998407", "日経平均株価"), ("998405", "ＴＯＰＩＸ"),
                           ("7203", "トヨタ自動車")):
            with self.subTest(code=code):
                r = run("--json", code, env=env)
                self.assertEqual(r.code, 0, r.err)
                f = r.json()["fields"]
                self.assertEqual(f["name"], name)
                price, prev = (float(f[k].replace(",", "")) for k in ("price", "prevClose"))
                change = float(f["change"].split(" ")[0])
                self.assertAlmostEqual(price - prev, change, places=2)
                low, high = (float(f[k].replace(",", "")) for k in ("low", "high"))
                self.assertTrue(low <= price <= high)
        proc = subprocess.Popen([KABUQUOTE, "--watch", "--json", "998405"],
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                env=dict(os.environ, **env))
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        lines = LineReader(proc.stdout)
        volumes = {lines.next_line(5) for _ in range(3)}
        self.assertEqual(len(volumes), 3)  # the volume grows with every request

    def test_unknown_code_gets_the_not_found_page(self):
        r = run("12345", env={"KABUTRAY_QUOTE_ORIGIN": self.start()})
        self.assertEqual((r.code, r.err), (1, NOT_FOUND + "\n"))

    def test_before_open_pages_carry_a_date(self):
        r = run("--json", "7203", env={"KABUTRAY_QUOTE_ORIGIN": self.start("--before-open")})
        f = r.json()["fields"]
        self.assertEqual((r.code, f["price"], f["updateTime"]), (0, "---", "---"))


if __name__ == "__main__":
    unittest.main()
