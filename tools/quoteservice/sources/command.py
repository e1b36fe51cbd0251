# SPDX-License-Identifier: MIT
"""A program of the user's for anything else (a broker's API, a script): run as
PROGRAM ARGS... CODE, with no shell and a time bound, it prints one JSON object on stdout:

    {"price": 13500.25, "previous_close": 13383.77, "time": "2026-12-18T15:00:00+09:00",
     "name": "...", "open": ..., "high": ..., "low": ..., "volume": ...}

price, previous_close (numbers) and time (ISO 8601 with an offset) are required, the rest
optional; {"not_found": true} says the program does not know the code. Any local program may
ask the service for a page, so the service passes only codes that are plain positive decimal
numbers, written without leading zeros."""

import datetime
import os
import select
import signal
import time

from .. import record, upstream
TIMEOUT_SECONDS = 10.0
MAX_OUTPUT = 1024 * 1024
MAX_ERRORS = 4096  # the last this many bytes are kept, and of them the last line is shown
# How long to read on once the program has exited: a helper it left behind may hold its
# stdout open, and what the program printed is its answer.
EXIT_GRACE_SECONDS = 0.3


class Command(record.Source):
    name = "command"
    delay = "as the user's program gives it"
    terms = "those of the user's own provider"
    refresh = 10.0

    def __init__(self, argv, timeout=TIMEOUT_SECONDS):
        self.argv = [os.path.expanduser(argv[0]), *argv[1:]]
        self.timeout = timeout
        # Its arguments may hold a secret of the user's: the status names the program only.
        self.address = os.path.basename(self.argv[0])

    def fetch(self, code):
        if not isinstance(code, int) or code <= 0:
            raise record.NotFound(f"{code!r} is no plain positive number")
        program = os.path.basename(self.argv[0])
        # Loaded here: the settings read TIMEOUT_SECONDS from this module on every start.
        import subprocess
        try:
            proc = subprocess.Popen([*self.argv, str(code)], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True, close_fds=True)
        except OSError as error:
            raise record.Transient(f"cannot run {self.argv[0]}: {error.strerror or error}")
        try:
            out, err, ended = _collect(proc, time.monotonic() + self.timeout)
        finally:
            _kill(proc)
        if ended == "timeout":
            raise record.Transient(f"{program} gave no answer within {self.timeout:g} s and "
                                   "was stopped")
        if ended == "too much":
            raise record.Transient(f"{program} wrote more than {MAX_OUTPUT // 1024} KiB")
        if proc.returncode != 0:
            said = _last_line(err)
            how = (f"was killed by signal {-proc.returncode}" if proc.returncode < 0
                   else f"exited with status {proc.returncode}")
            raise record.Transient(f"{program} {how}{': ' + said if said else ''}")
        try:
            answer = upstream.loads(out)
        except (UnicodeDecodeError, ValueError, RecursionError):
            raise record.Transient(f"{program} printed no JSON object ({len(out)} bytes)")
        if not isinstance(answer, dict):
            raise record.Transient(f"{program} printed JSON that is no object")
        if answer.get("not_found") is True:
            raise record.NotFound(f"{program} does not know {code}")
        try:
            return parse(code, answer)
        except record.Transient as error:
            raise record.Transient(f"{program}: {error}")


def _collect(proc, deadline):
    """(stdout, stderr, how it ended) of the program: "exited", "timeout" or "too much" (more
    than MAX_OUTPUT on stdout). Reading stops soon after the program itself exits, even while
    something it started holds the pipes open; of stderr only the last MAX_ERRORS bytes are kept."""
    out, err = bytearray(), bytearray()
    streams = {proc.stdout.fileno(): out, proc.stderr.fileno(): err}
    poller = select.poll()
    for fd in streams:
        poller.register(fd, select.POLLIN)
    grace = None
    while streams:
        now = time.monotonic()
        if grace is None and _exited(proc):
            grace = now + EXIT_GRACE_SECONDS
        until = min(deadline, grace) if grace is not None else deadline
        if now >= until:
            break
        # Without a way to wait for the exit and the pipes at once, look at the exit often.
        for fd, _ in poller.poll(max(1, min(int((until - now) * 1000) + 1, 50))):
            chunk = os.read(fd, 65536)
            if not chunk:
                poller.unregister(fd)
                del streams[fd]
                continue
            data = streams[fd]
            if data is out:
                out += chunk
                if len(out) > MAX_OUTPUT:
                    return out, err, "too much"
            else:
                err += chunk
                del err[:-MAX_ERRORS]
    # Both pipes closed, or the grace is over: the program has had until the deadline to end.
    while not _exited(proc):
        if time.monotonic() >= deadline:
            return out, err, "timeout"
        time.sleep(0.01)
    return bytes(out), bytes(err), "exited"


def _exited(proc):
    """Whether the program has ended, leaving it unreaped: its process group (named by its
    pid) stays ours to kill until the wait."""
    try:
        return os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return True


def parse(code, answer):
    """A record of the program's object; Transient naming the field that is wrong."""
    time_text = answer.get("time")
    if not isinstance(time_text, str):
        raise record.Transient("time is missing or no text")
    try:
        time = datetime.datetime.fromisoformat(time_text)
    except ValueError:
        raise record.Transient(f"time {time_text[:40]!r} is no ISO 8601 time")
    if time.tzinfo is None:
        raise record.Transient(f"time {time_text[:40]!r} has no offset")
    name = answer.get("name")
    if name is not None and not isinstance(name, str):
        raise record.Transient("name is no text")
    fields = {}
    for key in ("open", "high", "low", "volume"):
        value = answer.get(key)
        if value is not None:
            fields[key] = upstream.number(value, key)
    previous = upstream.number(answer.get("previous_close"), "previous_close")
    if previous <= 0:
        raise record.Transient("previous_close is not above 0")
    return record.Record(code=code, price=upstream.number(answer.get("price"), "price"),
                         previous_close=previous, time=time,
                         name=None if name is None else name[:100], **fields)


def _last_line(data):
    """The last line the program wrote on stderr: where a traceback names its error, after
    whatever came before."""
    lines = data.decode("utf-8", errors="replace").strip().splitlines()
    if not lines:
        return ""
    return "".join(c if c.isprintable() else "?" for c in lines[-1])[:160]


def _kill(proc):
    """Ends the program and whatever it started (its process group, which outlives the
    program while a helper of it runs), and reaps it."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except OSError:
        pass
    proc.wait()
    for stream in (proc.stdout, proc.stderr):
        if stream:
            stream.close()
