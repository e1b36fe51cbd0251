# SPDX-License-Identifier: MIT
"""Runs the kabuquote under test (path in $KABUQUOTE) on pages written to a temporary folder."""

import json
import os
import subprocess
import tempfile

KABUQUOTE = os.environ.get("KABUQUOTE", "kabuquote")


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout.decode("utf-8")
        self.err = proc.stderr.decode("utf-8")

    def json(self):
        return json.loads(self.out)


def run(*args, env=None, timeout=20):
    full_env = dict(os.environ)
    full_env.update(env or {})
    proc = subprocess.run([KABUQUOTE, *args], capture_output=True, timeout=timeout,
                          env=full_env, stdin=subprocess.DEVNULL)
    return Run(proc)


class PageFiles:
    """Writes pages (bytes) to files and gives their names as --page arguments."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory()

    def args(self, *pages):
        out = []
        for i, page in enumerate(pages):
            name = os.path.join(self._dir.name, f"page{i}.html")
            with open(name, "wb") as f:
                f.write(page)
            out += ["--page", name]
        return out

    def cleanup(self):
        self._dir.cleanup()
