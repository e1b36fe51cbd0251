# SPDX-License-Identifier: MIT
"""The demo of scripts/run --headless, as a user on a machine without a display sees it: the
sample quote service, the tray under Xvfb with the tray host, each tooltip printed; then Ctrl-C
takes the icon down and leaves no process behind.

Environment: TRAY_DEMO (scripts/tray-demo), KABUTRAY (the program under test).
"""

import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

TICKER = re.compile(r"tooltip: [↑↓][0-9,.]+\([+-]?[0-9,.]+\) [0-9]{1,2}:[0-9]{2}$")


def processes_marked(mark):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark.encode() in f.read():
                    found.append(pid)
        except OSError:
            pass
    return found


class TrayDemo(unittest.TestCase):
    def run_demo(self, env, mark):
        """Runs the headless demo until a ticker line shows, then Ctrl-C; returns its lines."""
        env[mark.split("=")[0]] = mark.split("=")[1]
        demo = subprocess.Popen(
            [os.environ["TRAY_DEMO"], "--headless", os.environ["KABUTRAY"]],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True,
            env=env, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(l.rstrip("\n")) for l in demo.stdout])
        reader.start()
        seen = []
        try:
            deadline = time.monotonic() + 30
            while not any(TICKER.search(l) for l in seen) and time.monotonic() < deadline:
                try:
                    seen.append(lines.get(timeout=1))
                except queue.Empty:
                    pass
            self.assertTrue(TICKER.search(seen[-1]), seen)
        finally:
            demo.send_signal(signal.SIGINT)
            status = demo.wait(timeout=30)
            reader.join(timeout=10)
            demo.stdout.close()
        while not lines.empty():
            seen.append(lines.get())
        self.assertEqual(status, 130, seen)
        self.assertIn("icon taken down", "\n".join(seen))
        self.assertEqual(processes_marked(mark), [], "helpers left running")
        return seen

    def test_headless_demo_prints_tooltips_and_cleans_up(self):
        mark = f"KABU_DEMO_MARK={uuid.uuid4()}"
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "KABUTRAY_QUOTE_ORIGIN")}
        seen = self.run_demo(env, mark)
        self.assertTrue(any("started the sample quote service at http://127.0.0.1:" in l
                            for l in seen), seen)
        tips = [l.split("tooltip: ", 1)[1] for l in seen if "tooltip: " in l]
        self.assertEqual(tips[0], "app", seen)
        # The demo's prices are made up, and it says so beside them.
        self.assertTrue(any(l.endswith("note: 見本の作り物の相場です / made-up sample prices, not "
                                       "the market") for l in seen), seen)
        self.assertTrue(any(re.search(r"icon up \(image [0-9]", l) for l in seen), seen)

    def test_the_tray_reaches_a_socket_activated_service(self):
        # The user's socket in a runtime directory of its own, activated as systemd's socket
        # unit would, with the sample source named.
        if not shutil.which("systemd-socket-activate"):
            self.skipTest("no systemd-socket-activate (package systemd)")
        runtime = tempfile.TemporaryDirectory()
        self.addCleanup(runtime.cleanup)
        os.mkdir(os.path.join(runtime.name, "kabutray"), 0o700)
        socket_path = os.path.join(runtime.name, "kabutray", "quote.sock")
        service = os.environ["KABU_QUOTE_SERVICE"]
        activator = subprocess.Popen(
            ["systemd-socket-activate", "-l", socket_path, service, "--source", "sample", "--quiet"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.addCleanup(activator.wait)
        self.addCleanup(activator.terminate)
        deadline = time.monotonic() + 10
        while not os.path.exists(socket_path) and time.monotonic() < deadline:
            time.sleep(0.05)
        mark = f"KABU_DEMO_MARK={uuid.uuid4()}"
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(KABUTRAY_QUOTE_ORIGIN="unix:kabutray/quote.sock", XDG_RUNTIME_DIR=runtime.name,
                   http_proxy="http://127.0.0.2:1")
        seen = self.run_demo(env, mark)
        self.assertIn("Quote service: unix:kabutray/quote.sock", seen)
        self.assertFalse(any("started the sample quote service" in l for l in seen), seen)

if __name__ == "__main__":
    unittest.main()
