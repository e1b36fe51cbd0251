# SPDX-License-Identifier: MIT
"""Where and how the service listens and what it says when the user must act: its own AF_UNIX
socket (mode 0600 in a 0700 folder, a stale one replaced, anything else refused), the socket
systemd hands over, yahoo when no source is chosen, the configuration file (options win, faults
named with file and line), and the --status client, whatever answers it."""

import http.client
import http.server
import json
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import unittest

import harness

SOCKET_ACTIVATE = "/usr/bin/systemd-socket-activate"


class UnixConnection(http.client.HTTPConnection):
    def __init__(self, path):
        super().__init__("localhost", timeout=10)
        self.unix_path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.settimeout(10)
        self.sock.connect(self.unix_path)


def unix_get(path, target):
    connection = UnixConnection(path)
    try:
        connection.request("GET", target)
        reply = connection.getresponse()
        return reply.status, reply.headers, reply.read()
    finally:
        connection.close()


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.runtime = os.path.join(self.tmp, "run")
        os.mkdir(self.runtime, 0o700)
        self.config_home = os.path.join(self.tmp, "config")
        self.env = {"XDG_RUNTIME_DIR": self.runtime, "XDG_CONFIG_HOME": self.config_home}

    def start(self, *args, port=True):
        service = harness.Service(*args, env=self.env, port=port)
        self.addCleanup(service.stop)
        return service

    def config(self, text):
        """Writes the configuration file: text, bytes, or a function that makes it at a path."""
        path = os.path.join(self.config_home, "kabutray", "quote-service.conf")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.chmod(os.path.dirname(path), 0o755)
        if os.path.isdir(path):
            os.rmdir(path)
        elif os.path.lexists(path):
            os.unlink(path)
        if callable(text):
            text(path)
            return
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())


def writable_by_others(path):
    with open(path, "w") as f:
        f.write("source = sample\n")
    os.chmod(path, 0o666)


def in_a_folder_others_write(path):
    with open(path, "w") as f:
        f.write("source = sample\n")
    os.chmod(os.path.dirname(path), 0o777)


class Listening(Base):
    def test_the_default_socket_in_the_runtime_folder(self):
        service = self.start("--source", "sample", port=False)
        path = os.path.join(self.runtime, "kabutray", "quote.sock")
        self.assertEqual(service.origin, f"unix:{path}")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        status, _, body = unix_get(path, "/q?s=998407&d=c&k=c3&z=m&h=on")
        self.assertEqual(status, 200)
        self.assertTrue(harness.figures(body))
        service.stop()
        self.assertFalse(os.path.exists(path), "the socket goes with the service")

    def test_a_stale_socket_is_replaced_and_anything_else_refused(self):
        stale = os.path.join(self.tmp, "stale.sock")
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(stale)
        self.start("--source", "sample", "--socket", stale, port=False)
        self.assertEqual(unix_get(stale, "/q?s=7203")[0], 200)
        plain = os.path.join(self.tmp, "file")
        open(plain, "w").close()
        for path, says in ((plain, "is no socket"), (stale, "already listens")):
            with self.subTest(path=path):
                run = subprocess.run([*harness.COMMAND, "--source", "sample",
                                      "--socket", path], capture_output=True, text=True,
                                     timeout=20, env=dict(os.environ, **self.env))
                self.assertEqual(run.returncode, 1)
                self.assertIn(says, run.stderr)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertTrue(os.path.exists(plain))

    def test_the_manuals_socket_example_is_true(self):
        # The manual's --socket example, in both languages, listens where it says.
        for page in ("tools/kabu-quote-service.1", "man/ja/man1/kabu-quote-service.1"):
            with self.subTest(page):
                with open(os.path.join(harness.ROOT, page), encoding="utf-8") as f:
                    line = next(l for l in f if "\\-\\-socket" in l and "\\-\\-source" in l)
                path = line.split('"')[1].replace("$XDG_RUNTIME_DIR", self.runtime)
                path = path.replace("\\-", "-")
                service = self.start("--source", "sample", "--socket", path, port=False)
                self.assertEqual(service.origin, f"unix:{path}")
                self.assertEqual(unix_get(path, "/q?s=998407")[0], 200)
                service.stop()

    def test_no_runtime_folder_is_a_clear_error(self):
        env = dict(os.environ, XDG_CONFIG_HOME=self.config_home)
        env.pop("XDG_RUNTIME_DIR", None)
        run = subprocess.run([*harness.COMMAND, "--source", "sample"],
                             capture_output=True, text=True, timeout=20, env=env)
        self.assertEqual(run.returncode, 1)
        self.assertIn("XDG_RUNTIME_DIR", run.stderr)

    @unittest.skipUnless(os.path.exists(SOCKET_ACTIVATE), "no systemd-socket-activate")
    def test_socket_activation(self):
        path = os.path.join(self.runtime, "activated.sock")
        proc = subprocess.Popen([SOCKET_ACTIVATE, "-l", path, *harness.COMMAND,
                                 "--source", "sample"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=dict(os.environ, **self.env))
        self.addCleanup(proc.wait)
        self.addCleanup(proc.terminate)
        self.assertTrue(harness.wait_until(lambda: os.path.exists(path)), "no socket")
        status, _, body = unix_get(path, "/q?s=998407")
        self.assertEqual(status, 200)
        self.assertTrue(harness.figures(body))
        # The same process answers again: it kept the socket it was given.
        self.assertEqual(unix_get(path, "/q?s=7203")[0], 200)
        proc.terminate()
        out, err = proc.communicate(timeout=10)
        self.assertNotIn(b"Traceback", err)
        self.assertEqual(out, b"", "nothing printed under socket activation")


class WhatTheUserReads(Base):
    def test_with_no_source_chosen_the_service_asks_yahoo_and_says_so(self):
        yahoo = harness.Yahoo()
        self.addCleanup(yahoo.close)
        yahoo.charts["7203.T"] = harness.chart("7203.T", 2750.0, 2800.0, 1766037600)
        service = self.start("--upstream", yahoo.origin)
        status, _, body, _ = service.quote("7203")
        self.assertEqual((status, harness.figures(body)[1]), (200, "2,750"))
        self.assertEqual(yahoo.count("/7203.T"), 1)
        facts = service.status()
        self.assertEqual(facts["source"], "yahoo")
        self.assertIn("20 minutes late", facts["delay"])
        self.assertIn("personal use", facts["terms"])
        for said in ("yahoo", facts["delay"], facts["terms"]):
            self.assertIn(said, service.first)

    def test_the_configuration_file_and_options_over_it(self):
        self.config("# the demo\nsource = sample\nseed = 3\n")
        service = self.start()
        self.assertEqual(service.status()["source"], "sample")
        self.assertEqual(service.quote("998407")[0], 200)
        self.config("source = yahoo\nrefresh = 5\n")
        service = self.start("--source", "sample", "--refresh", "7")
        self.assertEqual((service.status()["source"], service.status()["refresh"]), ("sample", 7))
        # Read as an editor shows it: a comment after a value, a form feed, the lines counted.
        self.config("source = sample  # the demo\n\f# refresh = 1\nrefresh = 9 # s\r\n"
                    "\x0bcolour = red\n")
        service = self.start()
        self.assertIn("line 4: unknown setting 'colour'", service.first)
        self.config("source = sample  # the demo\n\f# refresh = 1\nrefresh = 9 # s\r\n")
        service = self.start()
        self.assertEqual((service.status()["source"], service.status()["refresh"]), ("sample", 9))

    def test_a_bad_configuration_file_is_named_in_the_answer(self):
        for text, says in (("source = bloomberg\n", "line 1: source: 'bloomberg' is none of"),
                           ("\nrefresh = soon\n", "line 2: refresh:"),
                           ("colour = red\n", "unknown setting 'colour'"),
                           ("source\n", "no 'name = value'"),
                           ("source = command\n", "needs command = PROGRAM"),
                           ("refresh = 1e308\n", "line 1: refresh: '1e308' is no positive number"),
                           ("backoff = 31536000\n", "line 1: backoff: '31536000' is no positive"),
                           ("seed = 1\nsource = sample\nseed = 2\n",
                            "line 3: seed is set twice (first on line 1)"),
                           ("source = command\ncommand = 'my-quote\n",
                            "line 2: command: a quotation mark is not closed"),
                           ("# " + "x" * 70000 + "\n", "larger than 64 KiB"),
                           (b"source = sample\n# caf\xe9\n", "not UTF-8 text"),
                           (os.mkfifo, "not a regular file"),
                           (os.mkdir, "not a regular file"),
                           (writable_by_others, "group or others may write it (mode 0666)"),
                           (in_a_folder_others_write, "may be written by group or others")):
            with self.subTest(text=text if isinstance(text, str) and len(text) < 80 else
                              getattr(text, "__name__", "bytes")):
                self.config(text)
                service = self.start()
                status, headers, body, _ = service.quote("998407")
                self.assertEqual((status, headers["Kabu-Quote-Service-Error"]), (503, "1"))
                self.assertEqual(headers["Content-Type"], "text/plain; charset=utf-8")
                words = body.decode()
                self.assertNotIn("\n", words)
                self.assertIn("設定ファイル", words.split(" / ")[0])
                self.assertIn("quote-service.conf", words)
                self.assertIn(says, words)
                self.assertIn(says, service.first)
                service.stop()

    def test_proxies_from_the_file_or_the_environment(self):
        # The stand-in answers as a proxy would: the request names the upstream host in full.
        proxy = harness.Yahoo()
        self.addCleanup(proxy.close)
        proxy.charts["7203.T"] = harness.chart("7203.T", 2750.0, 2800.0, 1766037600)
        for how, text, env in (("file", f"proxy = {proxy.origin}\n", {}),
                               ("environment", "", {"http_proxy": proxy.origin})):
            with self.subTest(how=how):
                self.config("source = yahoo\nupstream = http://quotes.invalid\n" + text)
                self.env.update(env)
                service = self.start()
                status, _, body, _ = service.quote("7203")
                self.assertEqual(harness.figures(body)[1], "2,750")
                self.assertEqual(proxy.requests[-1][2]["Host"], "quotes.invalid")
                service.stop()

    # In the user's language: Japanese under a Japanese locale, as the help chooses it; what
    # the service itself says (its delay, terms, errors) is shown as it says it.
    def test_the_status_command(self):
        service = self.start("--source", "sample", port=False)
        unix_get(service.origin.removeprefix("unix:"), "/q?s=7203")
        facts = service_status(service)
        languages = (
            ({"LC_ALL": "", "LC_MESSAGES": "", "LANG": "C.UTF-8"},
             ("service", "source", "delay", "terms", "last success:", "last error:",
              "next request:"), "no answer from unix:"),
            ({"LC_ALL": "", "LC_MESSAGES": "", "LANG": "ja_JP.UTF-8"},
             ("サービス", "取得元", "遅れ", "利用条件", "最後の成功:", "最後のエラー:",
              "次の取得:"), "から応答がありません"))

        def status(env):
            return subprocess.run([*harness.COMMAND, "--status"],
                                  capture_output=True, text=True, timeout=20,
                                  env=dict(os.environ, **self.env, **env))

        for env, (service_word, source, delay, terms, *labels), _ in languages:
            with self.subTest(env["LANG"]):
                run = status(env)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn(f"{service_word}: {service.origin}", run.stdout)
                self.assertIn(f"{source}: sample", run.stdout)
                self.assertIn(f"{delay}: {facts['delay']}", run.stdout)
                self.assertIn(f"{terms}: {facts['terms']}", run.stdout)
                self.assertIn("7203: sample", run.stdout)
                for label in labels:
                    self.assertIn(label, run.stdout)
        service.stop()
        for env, _, gone in languages:
            with self.subTest(env["LANG"]):
                run = status(env)
                self.assertEqual(run.returncode, 1)
                self.assertIn(gone, run.stderr)
                self.assertNotIn("Traceback", run.stderr)

    def test_the_status_command_given_odd_answers_prints_one_line(self):
        big = 17 * 1024 * 1024
        cases = (("no JSON", 200, b"<html>hello</html>", "the answer is no JSON"),
                 ("JSON that is no object", 200, b"[1, 2]", "no JSON object"),
                 ("JSON too deep", 200, b"[" * 100000, "the answer is no JSON"),
                 ("a huge body", 200, (big, b"{}"), "larger than 16 MiB"),
                 ("another status", 404, b"not found", "HTTP 404"),
                 ("a slow server", 200, None, "no answer within 5 s"))
        for what, code, body, says in cases:
            with self.subTest(what):
                with OddStatus(code, body) as server:
                    run = self.status_of(server.server_address[1])
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn(says, run.stderr)
        odd = {"source": ["x"], "address": {}, "refresh": "soon", "delay": 5, "terms": None,
               "market": {"open": False, "closed_until": [1]}, "paused_until": {"a": 1},
               "codes": {"7203": "x", "6758": {"last_error": 5, "next_request": []}}}
        with OddStatus(200, json.dumps(odd).encode()) as server:
            run = self.status_of(server.server_address[1])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("Traceback", run.stderr)
        for said in ("source: ? (?), refresh soon s", "market closed until ?", "7203: ?",
                     "6758: ?"):
            self.assertIn(said, run.stdout)
        run = self.status_of(None, {"KABUTRAY_QUOTE_ORIGIN": "http://127.0.0.1:99999"})
        self.assertEqual(run.returncode, 1)
        self.assertIn("KABUTRAY_QUOTE_ORIGIN", run.stderr)
        self.assertNotIn("Traceback", run.stderr)
        # An https:// origin is asked as any other (no internal fault): here nobody answers.
        run = self.status_of(None, {"KABUTRAY_QUOTE_ORIGIN": "https://127.0.0.1:9"})
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertIn("no answer from https://127.0.0.1:9", run.stderr)

    def status_of(self, port, env=None):
        args = ["--port", str(port)] if port else []
        return subprocess.run([*harness.COMMAND, "--status", *args],
                              capture_output=True, text=True, timeout=20,
                              env=dict(os.environ, **self.env, **(env or {})))


def service_status(service):
    path = service.origin.removeprefix("unix:")
    return json.loads(unix_get(path, "/_status")[2])


class OddStatus(http.server.ThreadingHTTPServer):
    """A loopback server answering /_status as no kabu-quote-service would: `body` None is a
    server that never answers, (length, bytes) announces a length it never sends."""

    daemon_threads = True

    def __init__(self, code, body):
        super().__init__(("127.0.0.1", 0), _OddHandler)
        self.code, self.body = code, body
        self.stopped = threading.Event()

    def __enter__(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *_):
        self.stopped.set()
        self.shutdown()
        self.server_close()


class _OddHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = self.server.body
        if body is None:
            self.server.stopped.wait(10)
            return
        length, body = body if isinstance(body, tuple) else (len(body), body)
        self.send_response(self.server.code)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.write(body)


if __name__ == "__main__":
    unittest.main()
