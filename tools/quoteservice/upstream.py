# SPDX-License-Identifier: MIT
"""The HTTP client of the web sources, bounded as a polite guest of a public service must be:
5 s to connect, 10 s in all whatever the server sends (a watchdog cuts a connection at its
deadline, a dripped head or body too), 4 MiB of body, redirects not followed (a source that
moves is a fault to log, not a path to take), proxies from the settings or else from the
environment. Numbers in JSON are bounded before anything converts them."""

import http.client
import json
import os
import socket
import threading
import time
import urllib.parse

from . import record
from .record import Decimal

CONNECT_SECONDS = 5.0
TOTAL_SECONDS = 10.0
MAX_BODY = 4 * 1024 * 1024
# A quote's numbers are short: a longer text or a larger exponent is garbage, and converting
# or formatting one such as 1e600000 would take seconds.
MAX_NUMBER_TEXT = 40
MAX_EXPONENT = 20


class OutOfRange:
    """What the loader gives for a JSON number beyond the bounds above."""

    def __init__(self, text):
        self.text = text[:24]

    def __repr__(self):
        return f"OutOfRange({self.text!r})"


def _number(text):
    if len(text) > MAX_NUMBER_TEXT:
        return OutOfRange(text)
    value = Decimal(text)
    if abs(value.adjusted()) > MAX_EXPONENT:
        return OutOfRange(text)
    return value


def _no_constant(name):
    raise ValueError(f"{name} is no JSON number")


def loads(data):
    """JSON of UTF-8 bytes with numbers as Decimals (OutOfRange beyond the bounds); ValueError,
    UnicodeDecodeError or RecursionError for anything else."""
    return json.loads(data.decode("utf-8"), parse_float=_number, parse_int=_number,
                      parse_constant=_no_constant)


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
        import datetime
        import email.utils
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
            return loads(self.body)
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


class _Watchdog:
    """One thread for all requests: it shuts down the socket of a request whose deadline has
    passed, so that a read blocked on a server that drips a byte at a time returns."""

    def __init__(self):
        self.wake = threading.Condition()
        self.watched = {}  # connection -> deadline
        self.thread = None

    def watch(self, connection, deadline):
        with self.wake:
            self.watched[connection] = deadline
            if self.thread is None:
                self.thread = threading.Thread(target=self._run, daemon=True,
                                               name="upstream deadlines")
                self.thread.start()
            self.wake.notify()

    def forget(self, connection):
        with self.wake:
            self.watched.pop(connection, None)

    def _run(self):
        with self.wake:
            while True:
                now = time.monotonic()
                for connection, deadline in list(self.watched.items()):
                    sock = connection.held or connection.sock
                    if deadline > now or sock is None:
                        continue
                    connection.cut = True
                    try:
                        # The socket's own shutdown: an SSLSocket's would drop its TLS state
                        # under the reading thread.
                        socket.socket.shutdown(sock, socket.SHUT_RDWR)
                    except OSError:
                        continue
                    del self.watched[connection]
                # One still connecting has no socket yet: it is looked at again shortly.
                soonest = min(self.watched.values(), default=None)
                self.wake.wait(None if soonest is None else max(0.05, soonest - now))


_watchdog = _Watchdog()


class _Connection(http.client.HTTPConnection):
    held = None   # the socket once connected, even after http.client has let go of it
    cut = False   # the watchdog shut it down


class _TlsConnection(_Connection):
    default_port = 443
    _context = None

    def __init__(self, host, port, timeout, server_hostname):
        super().__init__(host, port, timeout=timeout)
        self.server_hostname = server_hostname

    def connect(self):
        super().connect()  # TCP, and through a proxy the CONNECT tunnel
        import ssl  # only an https source pays for it
        if _TlsConnection._context is None:
            _TlsConnection._context = ssl.create_default_context()
        # The handshake on the wrapped socket, where the watchdog finds it.
        self.sock = _TlsConnection._context.wrap_socket(self.sock, do_handshake_on_connect=False,
                                                        server_hostname=self.server_hostname)
        self.sock.do_handshake()


def _environment_proxies():
    """The environment's proxies as urllib reads them ({} without any *_proxy variable but
    no_proxy, and then urllib.request, which loads ssl, is not even loaded)."""
    if not any(value and name.lower().endswith("_proxy") and name.lower() != "no_proxy"
               for name, value in os.environ.items()):
        return {}
    import urllib.request
    return urllib.request.getproxies()


def _bypassed(host):
    import urllib.request
    return urllib.request.proxy_bypass(host)


class Client:
    """GETs of one source. `proxy` (a URL) is used for http and https; None takes the
    environment's http_proxy, https_proxy and no_proxy as urllib reads them."""

    def __init__(self, user_agent, proxy=None, total_seconds=TOTAL_SECONDS):
        self.proxies = {"http": proxy, "https": proxy} if proxy else _environment_proxies()
        # urllib honours the environment's no_proxy for a proxy given outright too.
        self.no_proxy = any(name.lower() == "no_proxy" for name in os.environ)
        self.user_agent = user_agent
        self.total = total_seconds
        self.connect = min(CONNECT_SECONDS, total_seconds)

    def get(self, url, headers=()):
        """An Answer for any HTTP status; Transient when no answer came within the bounds."""
        parts = urllib.parse.urlsplit(url)
        sent = {"User-Agent": self.user_agent, "Accept": "application/json",
                "Connection": "close", **dict(headers)}
        deadline = time.monotonic() + self.total
        try:
            connection, target = self._connection(parts, sent)
        except ValueError as error:
            raise record.Transient(f"{_where(url)}: {error}")
        _watchdog.watch(connection, deadline)
        response = None
        try:
            try:
                connection.connect()
            except OSError as error:
                if connection.cut:
                    raise socket.timeout()
                text = getattr(error, "strerror", None) or str(error) or type(error).__name__
                raise record.Transient(f"cannot reach {_where(url)}: {text}",
                                       record.UNREACHABLE, text)
            connection.held = connection.sock
            connection.request("GET", target, headers=sent)
            response = connection.getresponse()
            body = _read_bounded(response)
            if connection.cut:
                raise socket.timeout()
            return Answer(response.status, response.headers, body)
        except record.Failure:
            raise
        except (OSError, http.client.HTTPException, ValueError) as error:
            if connection.cut or isinstance(error, (socket.timeout, TimeoutError)):
                raise record.Transient(f"no answer within {self.total:g} s", record.UNREACHABLE)
            text = getattr(error, "strerror", None) or str(error) or type(error).__name__
            raise record.Transient(f"{_where(url)}: {text}",
                                   record.UNREACHABLE if isinstance(error, OSError)
                                   else record.UNREADABLE, text)
        finally:
            _watchdog.forget(connection)
            if response is not None:
                response.close()
            connection.close()
            if connection.held is not None:
                connection.held.close()

    def _connection(self, parts, sent):
        """The connection for a URL, straight or through the proxy, and the request target."""
        if parts.scheme not in ("http", "https") or not parts.hostname:
            raise ValueError("no http:// or https:// address")
        tls = parts.scheme == "https"
        host, port = parts.hostname, parts.port or (443 if tls else 80)
        target = urllib.parse.urlunsplit(("", "", parts.path or "/", parts.query, ""))
        proxy = self.proxies.get(parts.scheme)
        if proxy and not (self.no_proxy and _bypassed(parts.netloc.rpartition("@")[2])):
            if "://" not in proxy:
                proxy = "http://" + proxy
            via = urllib.parse.urlsplit(proxy)
            if not via.hostname:
                raise ValueError("the proxy address has no host")
            auth = {}
            if via.username is not None:
                import base64
                pair = f"{urllib.parse.unquote(via.username)}:" \
                       f"{urllib.parse.unquote(via.password or '')}"
                auth["Proxy-Authorization"] = "Basic " + base64.b64encode(
                    pair.encode("utf-8")).decode("ascii")
            proxy_port = via.port or 8080
            if tls:
                connection = _TlsConnection(via.hostname, proxy_port, self.connect, host)
                connection.set_tunnel(host, port, auth)
                return connection, target
            sent.update(auth)
            # An http proxy is sent the absolute URL; its Host header names the upstream.
            return _Connection(via.hostname, proxy_port, timeout=self.connect), \
                urllib.parse.urlunsplit((parts.scheme, parts.netloc.rpartition("@")[2],
                                         parts.path or "/", parts.query, ""))
        if tls:
            return _TlsConnection(host, port, self.connect, host), target
        return _Connection(host, port, timeout=self.connect), target


def _where(url):
    parts = urllib.parse.urlsplit(url)
    return f"{parts.scheme}://{parts.netloc}"


def _read_bounded(response):
    chunks, size = [], 0
    while True:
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
    if isinstance(value, OutOfRange):
        raise record.Transient(f"{what} is out of range", record.REFUSED)
    raise record.Transient(f"{what} is {_kind(value)}, not a number", record.REFUSED)


def optional_number(value, what="a number"):
    """The number, or None for anything else; Transient for one out of range (garbage, not a
    missing figure)."""
    if isinstance(value, OutOfRange):
        raise record.Transient(f"{what} is out of range", record.REFUSED)
    return value if isinstance(value, Decimal) and value.is_finite() else None


def _kind(value):
    return "null or missing" if value is None else type(value).__name__ if not isinstance(
        value, str) else "text"
