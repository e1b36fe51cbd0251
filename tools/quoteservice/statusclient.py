# SPDX-License-Identifier: MIT
"""kabu-quote-service --status: asks the running service for GET /_status over its socket or
origin and prints, per code, the source, the last success, the last error and when the next
upstream request is due, so that a user can see why the tray shows an old line."""

import http.client
import json
import os
import socket
import sys
import urllib.parse


class _UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.path)


def where(args):
    """(shown origin, connection) of the service to ask."""
    if args.port is not None:
        host = args.host or "127.0.0.1"
        shown = f"http://[{host}]:{args.port}" if ":" in host else f"http://{host}:{args.port}"
        return shown, http.client.HTTPConnection(host, args.port, timeout=10)
    path = args.socket
    origin = os.environ.get("KABUTRAY_QUOTE_ORIGIN")
    if path is None and origin and not origin.startswith("unix:"):
        parts = urllib.parse.urlsplit(origin)
        kind = http.client.HTTPSConnection if parts.scheme == "https" else \
            http.client.HTTPConnection
        return origin, kind(parts.hostname, parts.port, timeout=10)
    if path is None and origin:
        path = origin[len("unix:"):]
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if path is None:
        path = "kabutray/quote.sock"
    if not os.path.isabs(path):
        if not os.path.isabs(runtime):
            raise OSError("XDG_RUNTIME_DIR is unset or not absolute: give --socket PATH")
        path = os.path.join(runtime, path)
    return f"unix:{path}", _UnixConnection(path, 10)


def run(args):
    try:
        shown, connection = where(args)
    except OSError as error:
        print(f"kabu-quote-service --status: {error}", file=sys.stderr)
        return 1
    try:
        connection.request("GET", "/_status")
        reply = connection.getresponse()
        body = reply.read(4 * 1024 * 1024)
        status = json.loads(body.decode("utf-8")) if reply.status == 200 else None
    except (OSError, http.client.HTTPException, ValueError) as error:
        why = getattr(error, "strerror", None) or str(error) or type(error).__name__
        print(f"kabu-quote-service --status: no answer from {shown}: {why}", file=sys.stderr)
        return 1
    finally:
        connection.close()
    if not isinstance(status, dict):
        print(f"kabu-quote-service --status: {shown} has no status (HTTP {reply.status})",
              file=sys.stderr)
        return 1
    print(report(shown, status), end="")
    return 0


def report(shown, status):
    lines = [f"service: {shown}"]
    source = status.get("source")
    if source:
        lines.append(f"source: {source} ({status.get('address')}), refresh "
                     f"{status.get('refresh'):g} s, {status.get('upstream_requests', 0)} "
                     "upstream requests")
    else:
        lines.append("source: none chosen")
    if status.get("problem"):
        lines.append(f"problem: {status['problem']}")
    codes = status.get("codes") or {}
    if not codes:
        lines.append("no code asked for yet")
    for code, e in codes.items():
        lines.append(f"{code}: {e.get('source')}")
        lines.append(f"  last success:  {e.get('last_success') or 'none yet'}")
        error = e.get("last_error")
        lines.append("  last error:    " + ("none" if not error else
                                           f"{error.get('time')} {error.get('text')}"))
        lines.append(f"  next request:  {e.get('next_request')}")
    return "".join("".join(c if c.isprintable() else "?" for c in line) + "\n"
                   for line in lines)
