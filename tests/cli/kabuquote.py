# SPDX-License-Identifier: MIT
"""Runs the kabuquote under test (path in $KABUQUOTE) on pages written to a temporary folder."""

import json
import os
import queue
import subprocess
import tempfile
import threading

KABUQUOTE = os.environ.get("KABUQUOTE", "kabuquote")


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout.decode("utf-8")
        self.err = proc.stderr.decode("utf-8")

    def json(self):
        return json.loads(self.out)


def run(*args, env=None, timeout=20, stdout=None):
    """Runs kabuquote; `stdout` is a shell redirection of its output, such as ">/dev/full"."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    command = [KABUQUOTE, *args]
    if stdout:
        command = ["/bin/sh", "-c", f'exec "$@" {stdout}', "sh", *command]
    proc = subprocess.run(command, capture_output=True, timeout=timeout,
                          env=full_env, stdin=subprocess.DEVNULL)
    return Run(proc)


class LineReader:
    """Lines of a pipe, each waited for with a bound."""

    def __init__(self, pipe):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(pipe,), daemon=True).start()

    def _read(self, pipe):
        for line in pipe:
            self.lines.put(line.decode("utf-8"))

    def next_line(self, timeout):
        return self.lines.get(timeout=timeout)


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
