# SPDX-License-Identifier: MIT
"""The kabutray binary's own command line, with no display at all: --help and --version print
and exit 0, usage errors exit 2 before any window or icon, and Qt's options still reach Qt."""

import os
import signal
import subprocess
import time
import unittest

KABUTRAY = os.environ["KABUTRAY"]
VERSION = os.environ["KABUTRAY_VERSION"]


def no_display_env():
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
           and not k.lower().endswith("_proxy")}
    # Nothing may leave the machine, should a refresh run: a closed loopback port, no proxy.
    env["KABUTRAY_QUOTE_ORIGIN"] = "http://127.0.0.1:1"
    env["no_proxy"] = "*"
    env["LC_ALL"] = "C.UTF-8"
    return env


def run(*args):
    return subprocess.run([KABUTRAY, *args], capture_output=True, text=True, timeout=30,
                          env=no_display_env())


class CommandLine(unittest.TestCase):
    def test_prints_and_exits_0(self):
        for args, says in [(["--help"], "Usage: kabutray"), (["-h"], "Usage: kabutray"),
                           (["--version"], f"kabutray {VERSION}\n"),
                           (["-platform", "xcb", "--help"], "998407")]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(says, result.stdout)
                self.assertEqual(result.stderr, "")

    def test_help_tells_the_truth(self):
        help_text = run("--help").stdout
        for said in ["998407", "銘柄指定", "KABUTRAY_QUOTE_ORIGIN", "two instances give two icons",
                     "2 for a usage error"]:
            self.assertIn(said, help_text)

    def test_usage_errors_exit_2(self):
        for args, says in [(["--bogus"], "unknown option '--bogus'"),
                           (["7203"], "unexpected argument '7203'"),
                           (["-platform"], "needs a value")]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(says, result.stderr)
                self.assertIn("Usage: kabutray", result.stderr)
                self.assertEqual(result.stdout, "")
                # Qt never started: no complaint about the missing display.
                self.assertNotIn("display", result.stderr.lower().replace("--help", ""))

    def test_qt_options_reach_qt(self):
        """-platform offscreen needs no display: the program runs until SIGTERM, then exits 0."""
        for args in (["-platform", "offscreen"], ["--platform", "offscreen"]):
            with self.subTest(args=args):
                app = subprocess.Popen([KABUTRAY, *args], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, env=no_display_env())
                time.sleep(1.5)
                self.assertIsNone(app.poll(), app.stderr.read() if app.poll() is not None else "")
                app.send_signal(signal.SIGTERM)
                _, err = app.communicate(timeout=20)
                self.assertEqual(app.returncode, 0, err)
                self.assertNotIn("could not connect to display", err)


if __name__ == "__main__":
    unittest.main()
