# SPDX-License-Identifier: MIT
"""The service against peers that cost it more than they should: an upstream with giant
numbers or one that drips its answer a byte at a time, clients that hold connections open or
drip their request, and a socket folder others may write; and https, directly and through a
proxy's tunnel, with the client that bounds all this."""

import json
import os
import resource
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from harness import FAST, figures, wait_until


def no_traceback(test, lines):
    text = "".join(lines)
    test.assertNotIn("Traceback", text)
    test.assertNotIn("Exception occurred", text)


def logged(service, code, timeout):
    """The service's log line about `code`'s upstream request, waited for up to `timeout`."""
    lines = wait_until(lambda: [line for line in service.lines.queue
                                if line.startswith(f"{code}: ")], timeout=timeout)
    return lines[0] if lines else None


class RawYahoo(harness.Yahoo):
    """The Yahoo stand-in, with answers given as raw JSON text for some symbols."""

    def __init__(self):
        super().__init__()
        self.raw = {}

    def answer(self, path, query, headers):
        symbol = path.rsplit("/", 1)[-1]
        if symbol in self.raw:
            return 200, [("Content-Type", "application/json")], self.raw[symbol]
        return super().answer(path, query, headers)


class Dripping:
    """A loopback upstream that answers a byte every 50 ms: the head, or after a prompt head
    the body. Each answer stops by itself after a few seconds."""

    HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"

    def __init__(self, part):
        self.part = part
        self.server = socket.create_server(("127.0.0.1", 0))
        self.origin = f"http://127.0.0.1:{self.server.getsockname()[1]}"
        self.open = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                sock, _ = self.server.accept()
            except OSError:
                return
            self.open.append(sock)
            threading.Thread(target=self._drip, args=(sock,), daemon=True).start()

    def _drip(self, sock):
        try:
            sock.recv(65536)
            text = self.HEAD + b" " * 1000
            if self.part == "body":
                sock.sendall(self.HEAD)
                text = b" " * 1000
            deadline = time.monotonic() + 6
            for byte in text:
                if time.monotonic() > deadline:
                    break
                sock.sendall(bytes([byte]))
                time.sleep(0.05)
        except OSError:
            pass
        finally:
            sock.close()

    def close(self):
        self.server.close()
        for sock in self.open:
            sock.close()


class Upstreams(unittest.TestCase):
    def test_giant_numbers_are_refused_at_once(self):
        yahoo = RawYahoo()
        self.addCleanup(yahoo.close)
        yahoo.charts["7203.T"] = harness.chart("7203.T", 2750.0, 2800.0, 1766037600)
        service = harness.Service("--source", "yahoo", "--upstream", yahoo.origin, *FAST)
        self.addCleanup(service.stop)
        placeholder = 12345.5
        for n, (key, text, says) in enumerate((
                ("regularMarketPrice", "1e600000", "regularMarketPrice is out of range"),
                ("regularMarketPrice", "-1E+999999999", "regularMarketPrice is out of range"),
                ("regularMarketPrice", "9" * 60, "regularMarketPrice is out of range"),
                ("regularMarketPrice", "1e-600000", "regularMarketPrice is out of range"),
                ("regularMarketTime", "1" + "0" * 400, "regularMarketTime is out of range"),
                ("priceHint", "2e99999", "out of range"))):
            code = str(3000 + n)
            with self.subTest(key=key, text=text[:20]):
                value = harness.chart(f"{code}.T", 2750.0, 2800.0, 1766037600)
                value["chart"]["result"][0]["meta"][key] = placeholder
                yahoo.raw[f"{code}.T"] = json.dumps(value).replace(
                    str(placeholder), text).encode()
                status, headers, body, _ = service.quote(code)
                self.assertEqual((status, headers["Kabu-Quote-Service-State"]),
                                 (503, "unavailable"))
                self.assertIn("out of range", body.decode())
                line = logged(service, code, timeout=3)
                self.assertIsNotNone(line, "no word of the upstream answer within 3 s")
                self.assertIn(says, line)
                # Nothing is left working on the giant: another code is answered at once.
                _, _, body, took = service.quote("7203")
                self.assertEqual(figures(body)[1], "2,750")
                self.assertLess(took, 1)
        no_traceback(self, service.log())

    def test_an_upstream_that_drips_is_cut_at_the_deadline(self):
        for part in ("head", "body"):
            with self.subTest(part=part):
                upstream = Dripping(part)
                self.addCleanup(upstream.close)
                service = harness.Service("--source", "yahoo", "--upstream", upstream.origin,
                                          *FAST, "--upstream-timeout", "1")
                try:
                    started = time.monotonic()
                    service.quote("7203")
                    line = logged(service, "7203", timeout=4)
                    self.assertIsNotNone(line, "the request was not cut within 4 s")
                    self.assertLess(time.monotonic() - started, 3)
                    self.assertIn("no answer within 1 s", line)
                    no_traceback(self, service.log())
                finally:
                    service.stop()


class Tunnel:
    """A loopback proxy that knows CONNECT only, as https through a proxy needs."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.origin = f"http://127.0.0.1:{self.server.getsockname()[1]}"
        self.requests = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._tunnel, args=(client,), daemon=True).start()

    def _tunnel(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 4096:
                head += client.recv(1)
            self.requests.append(head.split(b"\r\n")[0].decode())
            host, port = head.split()[1].decode().rsplit(":", 1)
            with socket.create_connection((host, int(port)), timeout=5) as upstream:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                for a, b in ((client, upstream), (upstream, client)):
                    threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()
                time.sleep(5)

    @staticmethod
    def _pipe(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass

    def close(self):
        self.server.close()


class Https(unittest.TestCase):
    @unittest.skipUnless(shutil.which("openssl"), "no openssl to make a certificate")
    def test_https_directly_and_through_a_proxy(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True,
                       timeout=30)
        yahoo = harness.Yahoo()
        self.addCleanup(yahoo.close)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        yahoo.socket = context.wrap_socket(yahoo.socket, server_side=True)
        yahoo.charts["7203.T"] = harness.chart("7203.T", 2750.0, 2800.0, 1766037600)
        origin = yahoo.origin.replace("http:", "https:")
        tunnel = Tunnel()
        self.addCleanup(tunnel.close)
        trusted = {"SSL_CERT_FILE": cert, "no_proxy": "", "NO_PROXY": "", "https_proxy": "",
                   "HTTPS_PROXY": ""}
        for how, flags, env, says in (
                ("untrusted", [], {}, "certificate verify failed"),
                ("directly", [], trusted, None),
                ("through a proxy", ["--proxy", tunnel.origin], trusted, None),
                ("through https_proxy", [], dict(trusted, https_proxy=tunnel.origin), None)):
            with self.subTest(how=how):
                service = harness.Service("--source", "yahoo", "--upstream", origin, *FAST,
                                          *flags, env=env)
                try:
                    status, _, body, _ = service.quote("7203")
                    if says:
                        self.assertEqual(status, 503)
                        self.assertIn(says, body.decode())
                        self.assertIn(says, logged(service, "7203", timeout=3) or "")
                    else:
                        self.assertEqual(figures(body)[1], "2,750")
                finally:
                    service.stop()
        port = origin.rsplit(":", 1)[1]
        # Python 3.11 asks HTTP/1.0, 3.13 HTTP/1.1.
        self.assertEqual([r.rsplit("/", 1)[0] for r in tunnel.requests],
                         [f"CONNECT 127.0.0.1:{port} HTTP"] * 2)


def few_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (256, 256))


class Clients(unittest.TestCase):
    def connect(self, service, timeout=5):
        host, port = service.origin.removeprefix("http://").rsplit(":", 1)
        sock = socket.socket()
        self.addCleanup(sock.close)
        sock.settimeout(timeout)
        sock.connect((host, int(port)))
        return sock

    def test_a_new_client_is_answered_while_more_connections_are_held_than_descriptors(self):
        # The service may have 256 descriptors; 400 silent connections, made one after the
        # other, hold on. Its listen backlog lets them all in at once.
        service = harness.Service("--source", "sample", "--quiet", preexec_fn=few_descriptors)
        self.addCleanup(service.stop)
        held, deadline = 0, time.monotonic() + 4
        while held < 400 and time.monotonic() < deadline:
            try:
                self.connect(service, timeout=1)
                held += 1
            except TimeoutError:
                pass
        self.assertEqual(held, 400, "connections made within 4 s")
        started = time.monotonic()
        try:
            sock = self.connect(service, timeout=3)
            sock.settimeout(3)
            sock.sendall(b"GET /q?s=998407 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            reply = sock.recv(65536)
        except TimeoutError:
            reply = b""
        self.assertTrue(reply.startswith(b"HTTP/1.1 200 "), reply[:80])
        self.assertLess(time.monotonic() - started, 2)
        no_traceback(self, service.log(settle=0.2))

    def test_clients_that_never_read_their_answers_do_not_take_the_trays_place(self):
        # More connections than the service may hold, each asking for pages again and again
        # and reading none: the tray's idle keep-alive connection stays, and a new client is
        # answered at once.
        service = harness.Service("--source", "sample", "--quiet", preexec_fn=few_descriptors)
        self.addCleanup(service.stop)
        tray = self.connect(service)
        ask = b"GET /q?s=998407 HTTP/1.1\r\nHost: localhost\r\n\r\n"

        def answer(sock):
            data = b""
            while b"</html>" not in data:
                chunk = sock.recv(65536)
                if not chunk:
                    return data
                data += chunk
            return data

        tray.sendall(ask)
        self.assertTrue(answer(tray).startswith(b"HTTP/1.1 200 "))
        for _ in range(250):
            try:
                sock = self.connect(service, timeout=1)
                sock.setblocking(False)
                sock.send(ask * 200)
            except OSError:
                pass
        time.sleep(1.5)
        started = time.monotonic()
        tray.sendall(ask)
        self.assertTrue(answer(tray).startswith(b"HTTP/1.1 200 "), "the tray's connection")
        sock = self.connect(service, timeout=3)
        sock.sendall(b"GET /q?s=998407 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        self.assertTrue(answer(sock).startswith(b"HTTP/1.1 200 "), "a new client")
        self.assertLess(time.monotonic() - started, 2)
        no_traceback(self, service.log(settle=0.2))

    def test_a_request_head_dripped_slowly_is_cut(self):
        service = harness.Service("--source", "sample", "--idle-timeout", "0.5")
        self.addCleanup(service.stop)
        sock = self.connect(service)
        sock.sendall(b"GET /q?s=998407 HTTP/1.1\r\n")
        started = time.monotonic()
        sock.settimeout(0.1)
        closed = False
        while not closed and time.monotonic() - started < 5:
            try:
                sock.sendall(b"X")
                closed = sock.recv(65536) == b""
            except TimeoutError:
                pass
            except OSError:
                closed = True
        self.assertTrue(closed, "the connection is still open after 5 s")
        self.assertLess(time.monotonic() - started, 2)
        no_traceback(self, service.log(settle=0.2))


class SocketFolder(unittest.TestCase):
    def test_a_folder_others_may_write_is_refused(self):
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        for mode in (0o777, 0o1777, 0o770, 0o720):
            with self.subTest(mode=oct(mode)):
                folder = os.path.join(top, f"run-{mode:o}")
                os.mkdir(folder)
                os.chmod(folder, mode)
                try:
                    run = subprocess.run([*harness.COMMAND, "--source", "sample",
                                          "--socket", os.path.join(folder, "quote.sock")],
                                         capture_output=True, text=True, timeout=5,
                                         stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    self.fail("the service listens in the folder")
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertIn(f"the folder {folder} may be written by group or others", run.stderr)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
