# SPDX-License-Identifier: MIT
"""The sample quote service against a hostile or careless client and a bad command line: usage
errors instead of tracebacks, loopback only (IPv4 or IPv6), one log line at most for a client
that hangs up, idle connections closed."""

import os
import queue
import socket
import subprocess
import time
import unittest

import harness

SERVICE = harness.SERVICE
KABUQUOTE = os.environ.get("KABUQUOTE")


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class Service(harness.Service):
    """The sample service on a free port, spoken to over raw sockets, so that a test can send
    what no HTTP client would."""

    def __init__(self, *flags):
        super().__init__("--source", "sample", *flags)
        host, port = self.origin.removeprefix("http://").rsplit(":", 1)
        self.address = (host.strip("[]"), int(port))
        self.family = socket.AF_INET6 if host.startswith("[") else socket.AF_INET

    def connect(self):
        sock = socket.socket(self.family)
        sock.settimeout(10)
        sock.connect(self.address)
        return sock

    def get(self, target):
        """Status line and body of one GET on a connection of its own."""
        with self.connect() as sock:
            sock.sendall(f"GET {target} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
                         .encode())
            return read_all(sock)


def read_all(sock):
    chunks = []
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


def status_of(reply):
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/1.") else None


def no_traceback(test, text):
    test.assertNotIn("Traceback", text)
    test.assertNotIn("Exception occurred", text)


class CommandLine(unittest.TestCase):
    def run_service(self, *args):
        return subprocess.run([*harness.COMMAND, *args], capture_output=True,
                              text=True, timeout=20, stdin=subprocess.DEVNULL)

    def test_bad_arguments_are_usage_errors(self):
        for args, says in (
                (["--port", "-1"], "--port: '-1' is no port number"),
                (["--port", "65536"], "--port: '65536' is no port number"),
                (["--port", "http"], "--port: 'http' is no port number"),
                (["--host", "192.0.2.1"], "only a loopback address"),
                (["--host", "0.0.0.0"], "only a loopback address"),
                (["--host", "::"], "only a loopback address"),
                (["--host", "::ffff:127.0.0.1"], "only a loopback address"),
                (["--host", "::ffff:7f00:1"], "only a loopback address"),
                (["--host", "::1%1"], "only a loopback address"),
                (["--host", "localhost"], "only a loopback address"),
                (["--host", ""], "only a loopback address"),
                (["--host", "127.0.0.1\x1b[2J"], "only a loopback address"),
                (["--idle-timeout", "0"], "--idle-timeout: '0' is no positive number"),
                (["--idle-timeout", "nan"], "--idle-timeout: 'nan' is no positive number"),
                (["--seed", "x"], "--seed: invalid int value"),
                (["--no-such-flag"], "unrecognized arguments"),
                (["--source", "bloomberg"], "--source: 'bloomberg' is none of"),
                (["--source", "command"], "--source command needs the program"),
                (["--source", "yahoo", "--", "prog"], "is for --source command"),
                (["--source", "command", "--"], "no PROGRAM after --"),
                (["--upstream", "ftp://x"], "no http:// or https:// origin"),
                (["--upstream", "http://x/v8"], "only scheme, host and port"),
                (["--upstream", "http://x:99999"], "--upstream"),
                (["--refresh", "-1"], "--refresh: '-1' is no positive number"),
                (["--rate-limit", "0"], "--rate-limit: '0' is no positive whole number"),
                (["--stand-in-998407", "998407"], "no code to stand in for 998407"),
                (["--host", "::1"], "--host goes with --port"),
                (["--port", "0", "--socket", "/tmp/x"], "exclude each other"),
                (["--refresh", "1e308"], "--refresh: '1e308' is no positive number"),
                (["--backoff", "31536000"], "--backoff: '31536000' is no positive number"),
                (["--drop-after", "inf"], "--drop-after: 'inf' is no positive number"),
                (["--rate-limit", "10001"], "--rate-limit: '10001' is no positive whole number"),
                (["--max-codes", "0"], "--max-codes: '0' is no positive whole number"),
                (["--seed", "-1"], "--seed: '-1' is no whole number"),
                (["--market-hours", "never"], "--market-hours: 'never' is none of tokyo, always"),
                (["--closed-on", "2026-12-31,2027-02-30"], "'2027-02-30' is no date"),
                (["--as-of", "18.12.2026"], "--as-of: '18.12.2026' is no date"),
                (["--pretend-now", "2026-12-18T09:00"], "no ISO 8601 time with an offset"),
                (["--refresh", "5", "--refresh", "6"], "--refresh is given twice"),
                (["--quiet", "--quiet"], "--quiet is given twice")):
            with self.subTest(args=args):
                r = self.run_service(*args)
                self.assertEqual((r.returncode, r.stdout), (2, ""))
                no_traceback(self, r.stderr)
                self.assertTrue(r.stderr.startswith("usage: "), r.stderr)
                last = r.stderr.splitlines()[-1]
                self.assertTrue(last.startswith("kabu-quote-service: error: "), last)
                self.assertIn(says, last)
                self.assertNotIn("\x1b", r.stderr)

    def test_the_program_maps_neither_qt_nor_icu(self):
        # Its character tables stand for ICU, which cost it 1.8 MiB of resident memory.
        r = subprocess.run(["ldd", harness.SERVICE], capture_output=True, text=True, timeout=20)
        self.assertEqual(r.returncode, 0, r.stderr)
        libraries = [line.split()[0] for line in r.stdout.splitlines() if line.strip()]
        self.assertIn("libcurl.so.4", libraries)
        self.assertEqual([name for name in libraries if name.startswith(("libQt", "libicu"))], [])

    def test_a_port_in_use_is_one_line(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            r = self.run_service("--port", str(port))
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertIn(f"cannot listen on 127.0.0.1 port {port}", r.stderr)

    def test_a_closed_stdout_is_one_line(self):
        command = [*harness.COMMAND, "--source", "sample", "--port", "0"]
        for how in ("closed", "a pipe nobody reads"):
            with self.subTest(how):
                if how == "closed":
                    r = subprocess.run(["/bin/sh", "-c", 'exec "$@" >&-', "sh", *command],
                                       capture_output=True, text=True, timeout=20)
                else:
                    read_end, write_end = os.pipe()
                    os.close(read_end)
                    try:
                        r = subprocess.run(command, stdout=write_end, stderr=subprocess.PIPE,
                                           text=True, timeout=20)
                    finally:
                        os.close(write_end)
                self.assertEqual(r.returncode, 1, r.stderr)
                no_traceback(self, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertIn("cannot print the origin", r.stderr)


class Serving(unittest.TestCase):
    def start(self, *flags):
        service = Service(*flags)
        self.addCleanup(service.stop)
        return service

    @unittest.skipUnless(ipv6_loopback(), "no IPv6 loopback here")
    def test_ipv6_loopback_is_served(self):
        service = self.start("--host", "::1", "--quiet")
        self.assertRegex(service.origin, r"^http://\[::1\]:\d+$")
        reply = service.get("/q?s=998407&d=c&k=c3&z=m&h=on")
        self.assertEqual(status_of(reply), 200)
        self.assertIn("日経平均株価".encode("euc_jp"), reply)
        if KABUQUOTE:
            r = subprocess.run([KABUQUOTE, "998407"], capture_output=True, text=True, timeout=20,
                               env=dict(os.environ, KABUTRAY_QUOTE_ORIGIN=service.origin))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout, r"^[↑↓]?[0-9,.]+\(")

    def test_bad_requests_get_an_answer_and_no_traceback(self):
        service = self.start()
        head = b"GET /q?s=998407 HTTP/1.1\r\n"
        for what, request, status in (
                ("binary request line", b"\x00\xff\xfe\x1b]52;c;AAAA\x07 x\r\n\r\n", 400),
                ("unknown method", b"BREW /q HTTP/1.1\r\n\r\n", 501),
                ("bad version", b"GET /q HTTP/9.9\r\n\r\n", 505),
                ("extra words", b"GET /q HTTP/1.1 x\r\n\r\n", 400),
                ("request line too long", b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n", 414),
                ("header line too long", head + b"X: " + b"a" * 70000 + b"\r\n\r\n", 431),
                ("too many headers", head + b"X: y\r\n" * 200 + b"\r\n", 431),
                ("non-UTF-8 header", head + b"X: \xff\xfe\x80\r\n\r\n", 200),
                ("non-UTF-8 code", b"GET /q?s=\xff\x80\xfe HTTP/1.1\r\n\r\n", 200),
                ("escaped bad code", b"GET /q?s=%ff%00%fe HTTP/1.1\r\n\r\n", 200),
                ("huge code", b"GET /q?s=" + b"9" * 5000 + b" HTTP/1.1\r\n\r\n", 200),
                ("full-width code", "GET /q?s=１２３ HTTP/1.1\r\n\r\n".encode(), 200),
                ("bad control", b"GET /_control?session=%00 HTTP/1.1\r\n\r\n", 404),
                ("bad length", head + b"Content-Length: -5\r\n\r\n", 200)):
            with self.subTest(what):
                with service.connect() as sock:
                    sock.sendall(request)
                    sock.shutdown(socket.SHUT_WR)
                    self.assertEqual(status_of(read_all(sock)), status)
        self.assertEqual(status_of(service.get("/q?s=998407")), 200)
        log = "".join(service.log(settle=0.3))
        no_traceback(self, log)
        self.assertNotIn("\x1b", log)
        self.assertNotIn("\x00", log)

    def test_a_client_that_hangs_up_mid_request_logs_one_line_at_most(self):
        full = b"GET /q?s=998407 HTTP/1.1\r\nHost: localhost\r\n\r\n"
        for what, sent, reset in (
                ("in the request line", b"GET /q?s=99", False),
                ("in the headers", b"GET /q?s=998407 HTTP/1.1\r\nHost: localhost", False),
                ("after the request line", b"GET /q?s=998407 HTTP/1.1\r\n", False),
                ("with a reset in the headers", b"GET /q?s=998407 HTTP/1.1\r\nHo", True),
                ("with a reset before the answer", full, True)):
            with self.subTest(what):
                service = Service()
                try:
                    sock = service.connect()
                    sock.sendall(sent)
                    if reset:  # close with RST instead of FIN
                        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                        b"\x01\x00\x00\x00\x00\x00\x00\x00")
                    sock.close()
                    # The one line a hang-up may give comes at once; wait for any other.
                    try:
                        first = [service.lines.get(timeout=3)]
                    except queue.Empty:
                        first = []
                    lines = first + service.log(settle=0.5)
                    no_traceback(self, "".join(lines))
                    self.assertLessEqual(len(lines), 1, lines)
                    # The service is none the worse for it.
                    self.assertEqual(status_of(service.get("/q?s=998407")), 200)
                finally:
                    service.stop()

    def test_only_loopback_clients_of_this_machine_are_answered(self):
        # A web page can reach loopback TCP: by a name of its own that it points at 127.0.0.1
        # (DNS rebinding) it would read /_status, from its own site spend the budget.
        service = self.start("--quiet")
        port = service.address[1]
        for what, headers, status in (
                ("no Host", "", 200), ("the origin's Host", f"Host: 127.0.0.1:{port}\r\n", 200),
                ("localhost", "Host: localhost\r\n", 200),
                ("a rebound name", "Host: rebind.example\r\n", 403),
                ("a rebound name with the port", f"Host: rebind.example:{port}\r\n", 403),
                ("another site's page", "Host: localhost\r\nSec-Fetch-Site: cross-site\r\n", 403),
                ("another site's script", "Host: localhost\r\nOrigin: http://evil.example\r\n", 403),
                ("typed by the user", "Host: localhost\r\nSec-Fetch-Site: none\r\n", 200),
                ("the service's own page", f"Host: localhost\r\nOrigin: http://127.0.0.1:{port}\r\n"
                 "Sec-Fetch-Site: same-origin\r\n", 200)):
            for target in ("/q?s=998407", "/_status"):
                with self.subTest(what, target=target):
                    with service.connect() as sock:
                        sock.sendall(f"GET {target} HTTP/1.1\r\n{headers}Connection: close\r\n\r\n"
                                     .encode())
                        self.assertEqual(status_of(read_all(sock)), status)

    def test_idle_connections_are_closed_after_the_timeout(self):
        service = self.start("--idle-timeout", "0.5")
        for what, sent in (("silent from the start", b""),
                           ("idle after a request",
                            b"GET /q?s=998407 HTTP/1.1\r\nHost: localhost\r\n\r\n"),
                           ("idle inside a request", b"GET /q?s=998407 HTTP/1.1\r\n")):
            with self.subTest(what):
                with service.connect() as sock:
                    sock.sendall(sent)
                    started = time.monotonic()
                    reply = read_all(sock)  # ends when the service closes the connection
                    waited = time.monotonic() - started
                self.assertGreaterEqual(waited, 0.4)
                self.assertLess(waited, 5)
                self.assertEqual(status_of(reply), 200 if b"\r\n\r\n" in sent else None)
        no_traceback(self, "".join(service.log(settle=0.2)))

    def test_the_idle_timeout_is_thirty_seconds_unless_told(self):
        r = subprocess.run([*harness.COMMAND, "--help"], capture_output=True,
                           text=True, timeout=20)
        self.assertIn("idle this long (default 30)", " ".join(r.stdout.split()))


if __name__ == "__main__":
    unittest.main()
