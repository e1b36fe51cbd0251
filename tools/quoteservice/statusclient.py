# SPDX-License-Identifier: MIT
"""kabu-quote-service --status: asks the running service for GET /_status over its socket or
origin and prints the source (its delay and terms), whether the market is closed, and per code
the last success, the last error and when the next upstream request is due, so that a user can
see why the tray shows an old line. Whatever answers, it prints a report or one line: the answer
is bounded in time and size, and fields of the wrong kind show as "?"."""

import http.client
import json
import os
import socket
import sys
import threading
import urllib.parse

PROG = "kabu-quote-service --status"
SECONDS = 5.0                  # the whole exchange, however the other side trickles
MAX_BODY = 16 * 1024 * 1024    # a status of many codes is large, but not this large


class _UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.path)


class Failed(Exception):
    """Why there is no status, in the user's terms."""


def where(args):
    """(shown origin, connection) of the service to ask."""
    if args.port is not None:
        host = args.host or "127.0.0.1"
        shown = f"http://[{host}]:{args.port}" if ":" in host else f"http://{host}:{args.port}"
        return shown, http.client.HTTPConnection(host, args.port, timeout=SECONDS)
    path = args.socket
    origin = os.environ.get("KABUTRAY_QUOTE_ORIGIN")
    if path is None and origin and not origin.startswith("unix:"):
        parts = urllib.parse.urlsplit(origin)
        try:
            port = parts.port
        except ValueError:
            port = -1
        if parts.scheme not in ("http", "https") or not parts.hostname or port == -1:
            raise Failed(f"KABUTRAY_QUOTE_ORIGIN {origin[:80]!r} is no http://, https:// or "
                         "unix: origin")
        kind = http.client.HTTPSConnection if parts.scheme == "https" else \
            http.client.HTTPConnection
        return origin, kind(parts.hostname, port, timeout=SECONDS)
    if path is None and origin:
        path = origin[len("unix:"):]
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if path is None:
        path = "kabutray/quote.sock"
    if not os.path.isabs(path):
        if not os.path.isabs(runtime):
            raise Failed("XDG_RUNTIME_DIR is unset or not absolute: give --socket PATH")
        path = os.path.join(runtime, path)
    return f"unix:{path}", _UnixConnection(path, SECONDS)


def ask(connection):
    """The status object; Failed saying why there is none."""
    late = threading.Event()

    def cut():
        late.set()
        sock = connection.sock
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    timer = threading.Timer(SECONDS, cut)
    timer.daemon = True
    timer.start()
    try:
        connection.request("GET", "/_status")
        reply = connection.getresponse()
        length = reply.getheader("Content-Length", "")
        if length.strip().isdigit() and int(length) > MAX_BODY:
            raise Failed(f"the answer is larger than {MAX_BODY // 1024 // 1024} MiB")
        body = reply.read(MAX_BODY + 1)
    except Failed:
        raise
    except (OSError, http.client.HTTPException) as error:
        if late.is_set() or isinstance(error, TimeoutError):
            raise Failed(f"no answer within {SECONDS:g} s")
        if isinstance(error, http.client.IncompleteRead):
            raise Failed("the answer broke off")
        if isinstance(error, http.client.HTTPException):
            raise Failed("the answer is no HTTP")
        raise Failed(error.strerror or "the connection failed")
    finally:
        timer.cancel()
        connection.close()
    if late.is_set():
        raise Failed(f"no answer within {SECONDS:g} s")
    if len(body) > MAX_BODY:
        raise Failed(f"the answer is larger than {MAX_BODY // 1024 // 1024} MiB")
    if reply.status != 200:
        raise Failed(f"no status there (HTTP {reply.status})")
    try:
        status = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        raise Failed("the answer is no JSON")
    if not isinstance(status, dict):
        raise Failed("the answer is no JSON object")
    return status


def run(args, write):
    """Asks and prints; the exit status. `write(text)` gives a reason when stdout fails."""
    try:
        shown, connection = where(args)
    except Failed as error:
        sys.stderr.write(f"{PROG}: {error}\n")
        return 1
    try:
        status = ask(connection)
    except Failed as error:
        sys.stderr.write(f"{PROG}: no answer from {shown}: {error}\n")
        return 1
    why = write(report(shown, status))
    if why:
        sys.stderr.write(f"{PROG}: cannot print the status on stdout: {why}\n")
        return 1
    return 0


def _text(value, unknown="?"):
    """A field as text: strings and numbers as they are, anything else as `unknown`."""
    if isinstance(value, bool) or value is None:
        return unknown
    if isinstance(value, float):
        return f"{value:g}"
    if isinstance(value, (str, int)):
        return str(value)[:200]
    return unknown


def _object(value):
    return value if isinstance(value, dict) else {}


def report(shown, status):
    lines = [f"service: {shown}"]
    source = status.get("source")
    if source is None:
        lines.append("source: none")
    else:
        lines.append(f"source: {_text(source)} ({_text(status.get('address'))}), refresh "
                     f"{_text(status.get('refresh'))} s, "
                     f"{_text(status.get('upstream_requests'), '0')} upstream requests")
        lines.append(f"  delay: {_text(status.get('delay'))}")
        lines.append(f"  terms: {_text(status.get('terms'))}")
        if status.get("rate_limit") is not None:
            lines.append(f"  rate limit: {_text(status.get('rate_limit'))} upstream requests a "
                         "minute")
    market = _object(status.get("market"))
    if market.get("open") is False:
        until = market.get("closed_until")
        lines.append("market closed" + ("" if until is None else f" until {_text(until)}"))
    if status.get("paused_until"):
        lines.append(f"upstream requests paused until {_text(status.get('paused_until'))}")
    if status.get("problem"):
        lines.append(f"problem: {_text(status['problem'])}")
    codes = status.get("codes") or {}
    if not isinstance(codes, dict):
        lines.append("codes: ?")
        codes = {}
    elif not codes:
        lines.append("no code asked for yet")
    for code, e in codes.items():
        e = _object(e)
        lines.append(f"{code[:20]}: {_text(e.get('source'))}")
        lines.append(f"  last success:  {_text(e.get('last_success'), 'none yet')}")
        error = e.get("last_error")
        lines.append("  last error:    " + ("none" if not error else
                                           f"{_text(_object(error).get('time'))} "
                                           f"{_text(_object(error).get('text'))}"))
        lines.append(f"  next request:  {_text(e.get('next_request'))}")
    return "".join("".join(c if c.isprintable() else "?" for c in line) + "\n"
                   for line in lines)
