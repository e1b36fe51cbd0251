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
import json
import os
import signal
import subprocess

from .. import record, upstream
from ..record import Decimal

TIMEOUT_SECONDS = 10.0
MAX_OUTPUT = 1024 * 1024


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
        try:
            proc = subprocess.Popen([*self.argv, str(code)], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True, close_fds=True)
        except OSError as error:
            raise record.Transient(f"cannot run {self.argv[0]}: {error.strerror or error}")
        try:
            out, err = proc.communicate(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            _kill(proc)
            raise record.Transient(f"{os.path.basename(self.argv[0])} gave no answer within "
                                   f"{self.timeout:g} s and was stopped")
        finally:
            _kill(proc)
        program = os.path.basename(self.argv[0])
        if proc.returncode != 0:
            said = _first_line(err)
            how = (f"was killed by signal {-proc.returncode}" if proc.returncode < 0
                   else f"exited with status {proc.returncode}")
            raise record.Transient(f"{program} {how}{': ' + said if said else ''}")
        if len(out) > MAX_OUTPUT:
            raise record.Transient(f"{program} wrote more than {MAX_OUTPUT // 1024} KiB")
        try:
            answer = json.loads(out.decode("utf-8"), parse_float=Decimal, parse_int=Decimal,
                                parse_constant=_no_constant)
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


def _no_constant(name):
    raise ValueError(name)


def _first_line(data):
    lines = data.decode("utf-8", errors="replace").strip().splitlines()
    if not lines:
        return ""
    return "".join(c if c.isprintable() else "?" for c in lines[0])[:160]


def _kill(proc):
    """Ends the program and whatever it started, and reaps it."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass
        proc.wait()
        for stream in (proc.stdout, proc.stderr):
            if stream:
                stream.close()
