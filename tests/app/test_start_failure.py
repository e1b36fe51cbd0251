# SPDX-License-Identifier: MIT
"""What escapes kabutray's start-up ends it with exit status 1, the error on stderr and in the
error box. Run under tests/with-display. A preloaded socketpair() that fails, as in a process
out of file descriptors, keeps the program from watching for termination signals."""

import os
import subprocess
import threading
import unittest

KABUTRAY = os.environ["KABUTRAY"]
SOCKETPAIR_FAILS = os.environ["SOCKETPAIR_FAILS"]


class StartFailure(unittest.TestCase):
    def test_exit_status_1_with_the_error_on_stderr_and_in_the_box(self):
        env = dict(os.environ, LD_PRELOAD=SOCKETPAIR_FAILS, no_proxy="*",
                   KABUTRAY_QUOTE_ORIGIN="http://127.0.0.1:1")
        app = subprocess.Popen([KABUTRAY], stderr=subprocess.PIPE, text=True, env=env)
        watchdog = threading.Timer(30, app.kill)
        watchdog.start()
        try:
            said = []
            for line in app.stderr:
                if line.startswith("kabutray:"):
                    said.append(line)
                    break
            self.assertEqual(said, ["kabutray: cannot watch for termination signals: socketpair: "
                                    "Too many open files\n"])
            boxes = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                    "^kabutray$"], capture_output=True, text=True,
                                   timeout=10).stdout.split()
            self.assertEqual(len(boxes), 1)
            self.assertIsNone(app.poll(), "the box waits for the user")
            subprocess.run(["xdotool", "windowfocus", "--sync", boxes[0], "key", "Return"],
                           check=True, timeout=10)
            self.assertEqual(app.wait(timeout=10), 1)
        finally:
            watchdog.cancel()
            if app.poll() is None:
                app.kill()
                app.wait()


if __name__ == "__main__":
    unittest.main()
