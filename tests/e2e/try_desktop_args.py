# SPDX-License-Identifier: MIT
"""scripts/try-desktop's command line: what it refuses, before it starts anything.

Environment: SOURCE_DIR (the source tree), KABUTRAY (a built kabutray).
"""

import os
import subprocess
import unittest

TOOL = os.path.join(os.environ["SOURCE_DIR"], "scripts", "try-desktop")
KABUTRAY = os.environ["KABUTRAY"]


def run(*args):
    return subprocess.run(["/usr/bin/python3", "-B", TOOL, *args], capture_output=True,
                          text=True, timeout=30)


class CommandLine(unittest.TestCase):
    def test_refused(self):
        for args, message in (
                (["windows"], "invalid choice: 'windows'"),
                (["lxqt", "wayland"], "invalid choice: 'wayland'"),
                (["kde", "--phase", "early"], "invalid choice: 'early'"),
                (["gnome", "--kabutray", "/nonexistent/kabutray"], "is not an executable"),
                (["fake", "--kabutray", TOOL + ".d"], "is not an executable"),
                ([], "the following arguments are required: host")):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("usage: try-desktop", result.stderr)

    def test_help_names_every_host_and_path(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        for word in ("{fake,gnome,kde,lxqt}", "{sni,xembed}", "--check", "--keep"):
            self.assertIn(word, result.stdout)


if __name__ == "__main__":
    unittest.main()
