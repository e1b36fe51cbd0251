# SPDX-License-Identifier: MIT
"""Runs the status-bar snippets of the README, taken from their files as each bar would take
them, against the sample quote service; and checks that the README quotes each file whole.

Environment: KABUQUOTE_DIR (the folder of the kabuquote under test), SERVICE (the sample quote
service), README (the user's guides, separated by os.pathsep).
"""

import configparser
import json
import os
import pty
import re
import select
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TICKER_LINE = re.compile(r"^[↑↓][0-9,.]+\([+-]?[0-9,.]+\) [0-9]{1,2}:[0-9]{2}$")


def snippet(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


def ini(name):
    parser = configparser.ConfigParser(interpolation=None)
    parser.read_string(snippet(name))
    return parser


def waybar_command():
    return json.loads(snippet("waybar-config.json"))["custom/kabutray"]["exec"]


def polybar_command():
    return ini("polybar.ini")["module/kabutray"]["exec"]


def i3blocks_command():
    return ini("i3blocks.conf")["kabutray"]["command"]


class Examples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = subprocess.Popen(["/usr/bin/python3", os.environ["SERVICE"], "--port", "0",
                                        "--quiet"], stdout=subprocess.PIPE, text=True)
        origin = cls.service.stdout.readline().strip()
        assert origin.startswith("http://127.0.0.1:"), origin
        cls.env = dict(os.environ, KABUTRAY_QUOTE_ORIGIN=origin, LC_ALL="C.UTF-8", no_proxy="127.0.0.1",
                       PATH=os.environ["KABUQUOTE_DIR"] + os.pathsep + os.environ["PATH"])

    @classmethod
    def tearDownClass(cls):
        cls.service.terminate()
        cls.service.wait(timeout=10)
        cls.service.stdout.close()

    def run_once(self, command):
        proc = subprocess.run(["/bin/sh", "-c", command], capture_output=True, text=True,
                              env=self.env, timeout=20, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout

    def test_interval_bars_print_the_ticker_line(self):
        for bar, command in (("polybar", polybar_command()), ("i3blocks", i3blocks_command())):
            with self.subTest(bar=bar):
                self.assertRegex(self.run_once(command).rstrip("\n"), TICKER_LINE)

    def test_waybar_gets_one_json_object_a_second(self):
        proc = subprocess.Popen(["/bin/sh", "-c", "exec " + waybar_command()],
                                stdout=subprocess.PIPE, text=True, env=self.env)
        try:
            started = time.monotonic()
            objects = [json.loads(proc.stdout.readline()) for _ in range(2)]
            self.assertLess(time.monotonic() - started, 15)
        finally:
            proc.terminate()
            proc.wait(timeout=10)
            proc.stdout.close()
        for obj in objects:
            self.assertRegex(obj["text"], TICKER_LINE)
            self.assertIn(obj["class"], ("up", "down"))
            self.assertIn("日経平均株価", obj["tooltip"])

    def test_tmux_shows_the_line_in_its_status_bar(self):
        # A real tmux server with the snippet as its configuration and a client on a terminal:
        # the status bar is drawn only for a client.
        with tempfile.TemporaryDirectory() as tmp:
            socket = os.path.join(tmp, "tmux")
            env = dict(self.env, TERM="xterm")
            env.pop("TMUX", None)
            pid, fd = pty.fork()
            if pid == 0:
                os.execvpe("tmux", ["tmux", "-S", socket, "-f", os.path.join(HERE, "tmux.conf"),
                                    "new-session"], env)
            screen = b""
            try:
                deadline = time.monotonic() + 15
                while time.monotonic() < deadline:
                    if select.select([fd], [], [], 0.5)[0]:
                        try:
                            screen += os.read(fd, 65536)
                        except OSError:
                            break
                    if re.search(r"[↑↓][0-9,.]+\([+-]?[0-9,.]+\) [0-9]{1,2}:[0-9]{2}",
                                 screen.decode("utf-8", "replace")):
                        break
            finally:
                subprocess.run(["tmux", "-S", socket, "kill-server"], env=env,
                               capture_output=True, timeout=10)
                os.waitpid(pid, 0)
                os.close(fd)
            self.assertRegex(screen.decode("utf-8", "replace"),
                             r"[↑↓][0-9,.]+\([+-]?[0-9,.]+\) [0-9]{1,2}:[0-9]{2}")

    def test_readme_quotes_every_snippet_whole(self):
        for path in os.environ["README"].split(os.pathsep):
            with open(path, encoding="utf-8") as f:
                readme = f.read()
            for name in sorted(os.listdir(HERE)):
                if not name.startswith("test_") and os.path.isfile(os.path.join(HERE, name)):
                    with self.subTest(readme=os.path.basename(path), snippet=name):
                        self.assertTrue(snippet(name).strip("\n") in readme,
                                        f"{os.path.basename(path)} does not quote {name} as it stands")


if __name__ == "__main__":
    unittest.main()
