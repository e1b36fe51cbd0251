# SPDX-License-Identifier: MIT
"""The HTTP client of the web sources, bounded as a polite guest of a public service must be:
5 s to connect, 10 s in all, 4 MiB of body, redirects not followed (a source that moves is a
fault to log, not a path to take), proxies from the settings or else from the environment."""

import datetime
import email.utils
import http.client
import json
import socket
import time
import urllib.error
import urllib.parse
import urllib.request

from . import record
from .record import Decimal

CONNECT_SECONDS = 5.0
TOTAL_SECONDS = 10.0
MAX_BODY = 4 * 1024 * 1024


class Answer:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def retry_after(self):
        """Retry-After in seconds (a number or an HTTP date), or None."""
        value = (self.headers.get("Retry-After") or "").strip()
        if not value:
            return None
        if value.isdigit():
            return float(value)
        try:
            when = email.utils.parsedate_to_datetime(value)
        except (TypeError, ValueError):
            return None
        if when.tzinfo is None:
            return None
        return max(0.0, (when - datetime.datetime.now(datetime.timezone.utc)).total_seconds())

    def json(self):
        """The body as JSON with Decimal numbers; Transient for anything else (HTML where JSON
        was expected, a cut-off body, bytes that are no UTF-8)."""
        kind = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        try:
            return json.loads(self.body.decode("utf-8"), parse_float=Decimal,
                              parse_int=Decimal, parse_constant=_no_constant)
        except (UnicodeDecodeError, ValueError, RecursionError):
            raise record.Transient(f"HTTP {self.status}: no JSON in the answer "
                                   f"({kind or 'no Content-Type'}, {len(self.body)} bytes)")

    def describe(self):
        """One line for the log: the status and, for short plain-text bodies, their text."""
        text = f"HTTP {self.status} {http.client.responses.get(self.status, '')}".rstrip()
        if self.status in (301, 302, 303, 307, 308):
            where = urllib.parse.urlsplit(self.headers.get("Location", ""))
            return f"{text}: redirected to {where.scheme}://{where.netloc}{where.path} (not followed)"
        return text


def _no_constant(name):
    raise ValueError(f"{name} is no JSON number")


class _NoRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


class Client:
    """GETs of one source. `proxy` (a URL) is used for http and https; None takes the
    environment's http_proxy, https_proxy and no_proxy as urllib reads them."""

    def __init__(self, user_agent, proxy=None, total_seconds=TOTAL_SECONDS):
        proxies = {"http": proxy, "https": proxy} if proxy else None
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler(proxies),
                                                  _NoRedirects)
        self.user_agent = user_agent
        self.total = total_seconds
        self.connect = min(CONNECT_SECONDS, total_seconds)

    def get(self, url, headers=()):
        """An Answer for any HTTP status; Transient when no answer came within the bounds."""
        request = urllib.request.Request(url, headers={"User-Agent": self.user_agent,
                                                       "Accept": "application/json",
                                                       **dict(headers)})
        deadline = time.monotonic() + self.total
        try:
            try:
                response = self.opener.open(request, timeout=self.connect)
            except urllib.error.HTTPError as error:
                response = error
            with response:
                body = _read_bounded(response, deadline)
                return Answer(response.status if hasattr(response, "status") else response.code,
                              response.headers, body)
        except record.Failure:
            raise
        except (socket.timeout, TimeoutError):
            raise record.Transient(f"no answer within {self.total:g} s")
        except urllib.error.URLError as error:
            reason = error.reason
            text = getattr(reason, "strerror", None) or str(reason)
            raise record.Transient(f"cannot reach {_where(url)}: {text}")
        except (OSError, http.client.HTTPException, ValueError) as error:
            text = getattr(error, "strerror", None) or str(error) or type(error).__name__
            raise record.Transient(f"{_where(url)}: {text}")


def _where(url):
    parts = urllib.parse.urlsplit(url)
    return f"{parts.scheme}://{parts.netloc}"


def _read_bounded(response, deadline):
    raw = getattr(getattr(response, "fp", None), "raw", None)
    sock = getattr(raw, "_sock", None)
    chunks, size = [], 0
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise record.Transient("the answer took longer than its time bound")
        if sock is not None and not response.isclosed():
            try:
                sock.settimeout(min(left, CONNECT_SECONDS))
            except OSError:
                pass  # closed once the whole body was read
        chunk = response.read(65536)
        if not chunk:
            return b"".join(chunks)
        size += len(chunk)
        if size > MAX_BODY:
            raise record.Transient(f"the answer is larger than {MAX_BODY // (1024 * 1024)} MiB")
        chunks.append(chunk)


def replace_origin(address, upstream):
    """`address` with the scheme, host and port of `upstream`; the path stays."""
    if not upstream:
        return address
    base, new = urllib.parse.urlsplit(address), urllib.parse.urlsplit(upstream)
    return urllib.parse.urlunsplit((new.scheme, new.netloc, base.path, base.query, ""))


def check_upstream(text):
    """An --upstream value: scheme://host[:port] of http or https, nothing else."""
    parts = urllib.parse.urlsplit(text)
    if parts.scheme not in ("http", "https") or not parts.hostname:
        raise ValueError(f"{text!r} is no http:// or https:// origin")
    if parts.path not in ("", "/") or parts.query or parts.fragment or parts.username:
        raise ValueError(f"{text!r}: only scheme, host and port (the paths stay the source's)")
    parts.port  # raises ValueError for a bad port
    return f"{parts.scheme}://{parts.netloc}"


def number(value, what):
    """A JSON number (a Decimal from Answer.json), or Transient naming `what`."""
    if isinstance(value, Decimal) and value.is_finite():
        return value
    raise record.Transient(f"{what} is {_kind(value)}, not a number")


def optional_number(value):
    return value if isinstance(value, Decimal) and value.is_finite() else None


def _kind(value):
    return "null or missing" if value is None else type(value).__name__ if not isinstance(
        value, str) else "text"
