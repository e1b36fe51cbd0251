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
import queue
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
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


def polybar_module():
    return ini("polybar.ini")["module/kabutray"]


def i3blocks_block():
    return ini("i3blocks.conf")["kabutray"]


class Lines:
    """The lines of a pipe as they come, each waited for with a bound."""

    def __init__(self, pipe):
        self._lines = queue.Queue()
        threading.Thread(target=self._read, args=(pipe,), daemon=True).start()

    def _read(self, pipe):
        try:
            for line in pipe:
                self._lines.put(line)
        except (OSError, ValueError):
            pass  # the test closed the pipe: the bar went away

    def next(self, timeout):
        return self._lines.get(timeout=timeout)


class Examples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = subprocess.Popen([os.environ["SERVICE"], "--source", "sample", "--port", "0",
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

    def test_persistent_bars_read_a_line_a_cycle(self):
        # Both bars keep the command running and take each line as it comes, so every line must
        # leave the pipeline when its cycle ends, filter and all.
        polybar, i3blocks = polybar_module(), i3blocks_block()
        self.assertEqual((polybar["tail"], i3blocks["interval"]), ("true", "persist"))
        for bar, command in (("polybar", polybar["exec"]), ("i3blocks", i3blocks["command"])):
            with self.subTest(bar=bar):
                proc = subprocess.Popen(["/bin/sh", "-c", command], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=self.env,
                                        start_new_session=True)
                try:
                    lines = Lines(proc.stdout)
                    for _ in range(3):
                        self.assertRegex(lines.next(timeout=5).rstrip("\n"), TICKER_LINE)
                    # A bar that goes away takes its command with it: kabuquote's next write
                    # fails and ends it.
                    proc.stdout.close()
                    self.assertIsNotNone(proc.wait(timeout=10))
                finally:
                    if proc.poll() is None:
                        os.killpg(proc.pid, signal.SIGKILL)
                        proc.wait()

    def test_i3blocks_shows_every_cycle(self):
        # i3blocks itself, which writes the i3bar protocol to its stdout: one status line for
        # every line of the block's command.
        i3blocks = shutil.which("i3blocks")
        if not i3blocks:
            self.skipTest("i3blocks is not installed")
        proc = subprocess.Popen([i3blocks, "-c", os.path.join(HERE, "i3blocks.conf")],
                                stdout=subprocess.PIPE, text=True, env=self.env,
                                start_new_session=True)
        try:
            lines = Lines(proc.stdout)
            texts = []
            deadline = time.monotonic() + 6
            while len(texts) < 3:
                # The header, then an endless array of status lines: "[[]", ",[...]", ...
                line = lines.next(timeout=max(0.1, deadline - time.monotonic())).strip()
                line = line[1:] if line.startswith((",", "[[")) else line
                if line.startswith("["):
                    blocks = [b for b in json.loads(line) if b.get("name") == "kabutray"]
                    texts += [b["full_text"] for b in blocks]
            for text in texts:
                self.assertRegex(text, TICKER_LINE)
        finally:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=10)
            proc.stdout.close()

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
