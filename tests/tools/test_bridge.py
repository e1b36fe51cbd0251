# SPDX-License-Identifier: MIT
"""Where and how the service listens and what it says when the user must act: its own AF_UNIX
socket (mode 0600 in a 0700 folder, a stale one replaced, anything else refused), the socket
systemd hands over, the 503 answer with no source chosen, the configuration file (options win),
and the --status client."""

import http.client
import os
import shutil
import socket
import stat
import subprocess
import tempfile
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
        os.makedirs(os.path.join(self.config_home, "kabutray"), exist_ok=True)
        with open(os.path.join(self.config_home, "kabutray", "quote-service.conf"), "w") as f:
            f.write(text)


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
                run = subprocess.run(["/usr/bin/python3", harness.SERVICE, "--source", "sample",
                                      "--socket", path], capture_output=True, text=True,
                                     timeout=20, env=dict(os.environ, **self.env))
                self.assertEqual(run.returncode, 1)
                self.assertIn(says, run.stderr)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertTrue(os.path.exists(plain))

    def test_no_runtime_folder_is_a_clear_error(self):
        env = dict(os.environ, XDG_CONFIG_HOME=self.config_home)
        env.pop("XDG_RUNTIME_DIR", None)
        run = subprocess.run(["/usr/bin/python3", harness.SERVICE, "--source", "sample"],
                             capture_output=True, text=True, timeout=20, env=env)
        self.assertEqual(run.returncode, 1)
        self.assertIn("XDG_RUNTIME_DIR", run.stderr)

    @unittest.skipUnless(os.path.exists(SOCKET_ACTIVATE), "no systemd-socket-activate")
    def test_socket_activation(self):
        path = os.path.join(self.runtime, "activated.sock")
        proc = subprocess.Popen([SOCKET_ACTIVATE, "-l", path, "/usr/bin/python3", harness.SERVICE,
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
    def test_no_source_chosen_is_the_contracts_error_answer(self):
        service = self.start()
        for code in ("998407", "7203", "x"):
            with self.subTest(code=code):
                status, headers, body, _ = service.quote(code)
                self.assertEqual(status, 503)
                self.assertEqual(headers["Kabu-Quote-Service-Error"], "1")
                self.assertEqual(headers["Content-Type"], "text/plain; charset=utf-8")
                text = body.decode("utf-8")
                self.assertLessEqual(len(body), 400)
                self.assertNotIn("\n", text)
                japanese, english = text.split(" / ", 1)
                self.assertIn("source = yahoo", japanese)
                self.assertIn("相場", japanese)
                self.assertTrue(english.startswith("No quote source chosen"))
                self.assertNotIn("取引値".encode("euc_jp"), body)
        lines = service.log(settle=0.2)
        self.assertTrue(any("no quote source chosen" in line for line in lines), lines)
        self.assertIsNone(service.status()["source"])

    def test_the_configuration_file_and_options_over_it(self):
        self.config("# the demo\nsource = sample\nseed = 3\n")
        service = self.start()
        self.assertEqual(service.status()["source"], "sample")
        self.assertEqual(service.quote("998407")[0], 200)
        self.config("source = yahoo\nrefresh = 5\n")
        service = self.start("--source", "sample", "--refresh", "7")
        self.assertEqual((service.status()["source"], service.status()["refresh"]), ("sample", 7))

    def test_a_bad_configuration_file_is_named_in_the_answer(self):
        for text, says in (("source = bloomberg\n", "line 1: source: 'bloomberg' is none of"),
                           ("\nrefresh = soon\n", "line 2: refresh:"),
                           ("colour = red\n", "unknown setting 'colour'"),
                           ("source\n", "no 'name = value'"),
                           ("source = command\n", "needs command = PROGRAM")):
            with self.subTest(text=text):
                self.config(text)
                service = self.start()
                status, headers, body, _ = service.quote("998407")
                self.assertEqual((status, headers["Kabu-Quote-Service-Error"]), (503, "1"))
                self.assertIn("quote-service.conf", body.decode())
                self.assertIn(says, body.decode())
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

    def test_the_status_command(self):
        service = self.start("--source", "sample", port=False)
        unix_get(service.origin.removeprefix("unix:"), "/q?s=7203")
        run = subprocess.run(["/usr/bin/python3", harness.SERVICE, "--status"],
                             capture_output=True, text=True, timeout=20,
                             env=dict(os.environ, **self.env))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(f"service: {service.origin}", run.stdout)
        self.assertIn("source: sample", run.stdout)
        self.assertIn("7203: sample", run.stdout)
        for label in ("last success:", "last error:", "next request:"):
            self.assertIn(label, run.stdout)
        service.stop()
        run = subprocess.run(["/usr/bin/python3", harness.SERVICE, "--status"],
                             capture_output=True, text=True, timeout=20,
                             env=dict(os.environ, **self.env))
        self.assertEqual(run.returncode, 1)
        self.assertIn("no answer from unix:", run.stderr)
        self.assertNotIn("Traceback", run.stderr)


if __name__ == "__main__":
    unittest.main()
