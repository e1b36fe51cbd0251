# SPDX-License-Identifier: MIT
"""The HTTP front end: HTTP/1.1 with keep-alive on loopback TCP (--port), on an AF_UNIX socket
of its own (--socket, or the default one in $XDG_RUNTIME_DIR), or on the socket systemd hands
over as fd 3. Whatever a client sends, the log gets at most one line a request and no
traceback; a connection idle for `idle_timeout` seconds is closed, and so is one whose request
head has not come in full within HEAD_SECONDS (or the idle time, if shorter) of its first byte.
However many connections are held open, a new client is answered: past a cap below the
descriptor limit, a new connection makes room by closing the oldest one still reading its
request head.

GET /q?s=CODE[&...]   the quote page of CODE (other query keys are ignored, as the legacy
                      service ignored them)
GET /_status          JSON: the source and, per code, the last success, the last error and when
                      the next upstream request is due
GET /_stats, GET /_control?session=open|closed
                      the sample source only, for the tests and benchmarks: request and
                      connection counts; the pages of a closed session (a date in the time
                      place) or an open one
"""

import errno
import http.server
import json
import os
import re
import socket
import socketserver
import stat
import sys
import threading
import time
import urllib.parse

from . import record, render
from .reply import Reply

CODE = re.compile(r"[0-9]{1,9}")
HEAD_SECONDS = 10.0
MAX_CONNECTIONS = 1024
# Descriptors kept free of connections: upstream requests, a source's program, the log.
SPARE_DESCRIPTORS = 64
# Connections closed to make room that may still hold their descriptor for a moment.
MAX_CLOSING = 32


def _backlog():
    """The listen backlog: the most the system allows, so that a burst of clients waits for
    accept() instead of being refused."""
    try:
        with open("/proc/sys/net/core/somaxconn") as f:
            return max(128, int(f.read()))
    except (OSError, ValueError):
        return 4096


def raise_descriptor_limit():
    """Raises the soft limit on open files to the hard one (at most 65536), and returns the
    soft limit then in force."""
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = 65536 if hard == resource.RLIM_INFINITY else min(hard, 65536)
    if soft != resource.RLIM_INFINITY and soft < want:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
            soft = want
        except (OSError, ValueError):
            pass
    return soft


class _Reader:
    """The request's reader on the socket: the wait for a request is bounded by the idle time,
    a request head by `head` seconds from its first byte however slowly it trickles in. It
    remembers the last line read: an empty one means the client hung up before the blank line
    that ends a request's head."""

    def __init__(self, sock, idle, head):
        self.sock, self.idle, self.head = sock, idle, head
        self.buffer = bytearray()
        self.deadline = None  # of the head being read, once its first byte is in
        self.last = None
        self.closed = False

    def begin(self):
        """A new request: its head's time starts now if a byte of it is here already."""
        self.deadline = time.monotonic() + self.head if self.buffer else None

    def readline(self, limit=-1):
        while True:
            end = self.buffer.find(b"\n", 0, limit if limit > 0 else len(self.buffer))
            if end >= 0:
                size = end + 1
                break
            if 0 < limit <= len(self.buffer):
                size = limit
                break
            if not self._fill():
                size = len(self.buffer)
                break
        self.last = bytes(self.buffer[:size])
        del self.buffer[:size]
        return self.last

    def _fill(self):
        if self.deadline is None:
            timeout = self.idle
        else:
            timeout = self.deadline - time.monotonic()
            if timeout <= 0:
                raise TimeoutError("the request head took too long")
        self.sock.settimeout(timeout)
        try:
            chunk = self.sock.recv(65536)
        finally:
            self.sock.settimeout(self.idle)  # for the answer's writes
        if not chunk:
            return False
        if self.deadline is None:
            self.deadline = time.monotonic() + self.head
        self.buffer += chunk
        return True

    def close(self):
        self.closed = True


class _Slot:
    """A connection as the server counts it: since when it waits for a request head (None
    while its request is answered), and whether it was closed to make room."""

    __slots__ = ("sock", "waiting_since", "evicted")

    def __init__(self, sock):
        self.sock, self.waiting_since, self.evicted = sock, time.monotonic(), False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An answer to a request line too broken to name a version still has a status line.
    default_request_version = "HTTP/1.0"

    def version_string(self):
        return "kabu-quote-service"

    def address_string(self):
        address = self.client_address
        return address[0] if isinstance(address, tuple) and address else "local"

    def setup(self):
        self.timeout = self.server.idle_timeout
        super().setup()
        self.rfile.close()
        self.rfile = _Reader(self.connection, self.timeout, min(HEAD_SECONDS, self.timeout))
        self.slot = self.server.slot(self.connection)
        self.notes = []
        if self.connection.family in (socket.AF_INET, socket.AF_INET6):
            # Head and body go out as separate writes; without this the client's delayed ACK
            # holds every other answer back by 40 ms.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.server.app.connected()

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, TimeoutError) as error:
            self.note(f"connection ended: {error.strerror or error}")
        except Exception as error:  # a bug here must not end the service or spill a traceback
            self.note(f"failed: {record.own_fault(error)}")
            self.close_connection = True
        finally:
            self.write_log()

    def handle_one_request(self):
        self.rfile.begin()
        self.slot.waiting_since = time.monotonic()
        super().handle_one_request()
        self.write_log()  # on a failure, handle() adds why and writes the one line

    def parse_request(self):
        line = self.raw_requestline
        if line and not line.endswith(b"\n") and len(line) <= 65536:
            return self.hung_up()
        if not super().parse_request():
            return False
        if self.rfile.last == b"":
            return self.hung_up()
        self.slot.waiting_since = None
        return True

    def hung_up(self):
        if not self.slot.evicted:
            self.note("hung up in the middle of a request")
        elif self.server.log_requests:
            self.note("closed in the middle of a request to make room for a new connection")
        self.close_connection = True
        return False

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        self.reply(self.server.app.answer(url.path, query))

    def reply(self, reply):
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(reply.body)))
        for name, value in reply.headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(reply.body)

    def log_request(self, code="-", size="-"):
        if not self.server.log_requests:
            return
        request = self.requestline.encode("unicode_escape").decode("ascii")
        self.note(f'"{request}" {code.value if hasattr(code, "value") else code}')

    def log_error(self, format, *args):
        if format.startswith("Request timed out"):
            if self.server.log_requests:
                head = self.rfile.deadline is not None and self.slot.waiting_since is not None
                self.note(f"request head not complete within {self.rfile.head:g} s, connection "
                          "closed" if head else f"idle for {self.timeout:g} s, connection closed")
        else:
            super().log_error(format, *args)

    def log_message(self, format, *args):
        # The request line and error texts may carry any byte a client sent.
        self.note((format % args).encode("unicode_escape").decode("ascii"))

    def note(self, text):
        self.notes.append(text)

    def write_log(self):
        notes, self.notes = self.notes, []
        if notes and not self.server.quiet:
            self.server.app.log(f"{self.address_string()} {'; '.join(notes)}")


class _Serving:
    daemon_threads = True
    block_on_close = False
    request_queue_size = _backlog()
    max_connections = MAX_CONNECTIONS

    def __init__(self, *args, **kwargs):
        self._slots = {}  # socket -> _Slot
        self._slots_lock = threading.Lock()
        super().__init__(*args, **kwargs)

    def handle_error(self, request, client_address):
        # The handler logs its own failures; this is the last resort, one line.
        error = sys.exc_info()[1]
        if not self.quiet:
            self.app.log(f"failed: {record.own_fault(error)}")

    def get_request(self):
        try:
            return super().get_request()
        except OSError as error:
            # Out of descriptors or memory: the listening socket stays readable, and without a
            # pause the accept loop would spin on it.
            if error.errno in (errno.EMFILE, errno.ENFILE, errno.ENOBUFS, errno.ENOMEM):
                time.sleep(0.05)
            raise

    def verify_request(self, request, client_address):
        """Counts the connection in; at the cap it closes the oldest connection still waiting
        for its request head to make room, and without one this one is refused."""
        with self._slots_lock:
            slots = self._slots
            if len(slots) >= self.max_connections:
                waiting = [s for s in slots.values() if not s.evicted and
                           s.waiting_since is not None]
                closing = sum(1 for s in slots.values() if s.evicted)
                if not waiting or closing >= MAX_CLOSING:
                    return False
                oldest = min(waiting, key=lambda s: s.waiting_since)
                oldest.evicted = True
                try:
                    oldest.sock.shutdown(socket.SHUT_RDWR)  # its reader sees the end at once
                except OSError:
                    pass
            slots[request] = _Slot(request)
        return True

    def slot(self, request):
        with self._slots_lock:
            return self._slots.get(request) or _Slot(request)

    def shutdown_request(self, request):
        with self._slots_lock:
            self._slots.pop(request, None)
        super().shutdown_request(request)


class TcpServer(_Serving, http.server.ThreadingHTTPServer):
    def __init__(self, address):
        self.address_family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        super().__init__(address, Handler)

    def server_bind(self):
        # HTTPServer would look the address up for a host name; a loopback service asks no one.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def origin(self):
        host, port = self.server_address[:2]
        return f"http://[{host}]:{port}" if self.address_family == socket.AF_INET6 \
            else f"http://{host}:{port}"


class UnixServer(_Serving, socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    def __init__(self, path=None, sock=None):
        if sock is not None:
            super().__init__(None, Handler, bind_and_activate=False)
            self.socket.close()
            self.socket = sock
            self.address_family = sock.family
            self.server_address = sock.getsockname()
        else:
            super().__init__(path, Handler, bind_and_activate=False)
            try:
                _bind(self.socket, path)
                self.server_address = path
                self.server_activate()
            except BaseException:
                self.server_close()
                raise

    def origin(self):
        return f"unix:{self.server_address}" if isinstance(self.server_address, str) else ""


class ActivatedTcpServer(TcpServer):
    def __init__(self, sock):
        self.address_family = sock.family
        _Serving.__init__(self, sock.getsockname()[:2], Handler, bind_and_activate=False)
        self.socket.close()
        self.socket = sock


def _bind(sock, path):
    """Binds `path` with mode 0600, making its folder (0700) if missing; a stale socket (one
    nobody listens on) is replaced, anything else at `path` is left alone and refused."""
    folder = os.path.dirname(path) or "."
    if not os.path.isdir(folder):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    # Whoever may write the folder may put their own socket where the tray looks for ours.
    info = os.stat(folder)
    if info.st_uid != os.geteuid():
        raise OSError(errno.EPERM, f"the folder {folder} belongs to another user; not used")
    if info.st_mode & 0o022:
        raise OSError(errno.EPERM, f"the folder {folder} may be written by group or others "
                                   f"(mode {stat.S_IMODE(info.st_mode):04o}); not used")
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        info = None
    if info is not None:
        if not stat.S_ISSOCK(info.st_mode):
            raise OSError(errno.EEXIST, f"{path} exists and is no socket; not replaced")
        probe = socket.socket(socket.AF_UNIX)
        try:
            probe.connect(path)
        except ConnectionRefusedError:
            os.unlink(path)
        except OSError as error:
            raise OSError(error.errno, f"{path}: {error.strerror}")
        else:
            raise OSError(errno.EADDRINUSE, f"a service already listens on {path}")
        finally:
            probe.close()
    old = os.umask(0o177)
    try:
        sock.bind(path)
    finally:
        os.umask(old)
    os.chmod(path, 0o600)


def activated_socket():
    """The socket systemd passed (fd 3), or None when this process was not socket-activated."""
    if os.environ.get("LISTEN_PID") != str(os.getpid()):
        return None
    if os.environ.get("LISTEN_FDS") != "1":
        raise OSError(errno.EINVAL, f"LISTEN_FDS is {os.environ.get('LISTEN_FDS')!r}, "
                                    "one socket was expected")
    for name in ("LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"):
        os.environ.pop(name, None)  # the command source's programs are not meant to see them
    sock = socket.socket(fileno=3)
    os.set_inheritable(3, False)
    return sock


def serve(server, app, idle_timeout, quiet, log_requests):
    server.app, server.idle_timeout = app, idle_timeout
    server.quiet, server.log_requests = quiet, log_requests
    limit = raise_descriptor_limit()
    server.max_connections = min(MAX_CONNECTIONS, max(16, limit - SPARE_DESCRIPTORS
                                                      - MAX_CLOSING))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


class App:
    """What the front end answers, over one cache."""

    def __init__(self, cache, problem, settings, log):
        self.cache, self.problem, self.settings, self.log = cache, problem, settings, log
        self.connections = 0
        self.requests = 0
        self.lock = threading.Lock()

    def connected(self):
        with self.lock:
            self.connections += 1

    def answer(self, path, query):
        with self.lock:
            self.requests += 1
        if path == "/q":
            code_text = query.get("s", [""])[0]
            if self.problem is not None:
                return self.problem
            if not CODE.fullmatch(code_text) or int(code_text) == 0:
                return Reply(200, render.CONTENT_TYPE, render.not_found_page(code_text))
            return self.cache.page(int(code_text))
        if path == "/_status":
            status = dict(self.settings)
            status["problem"] = None if self.problem is None else \
                self.problem.body.decode("utf-8")
            status["connections"] = self.connections
            if self.cache is not None:
                status.update(self.cache.status())
            return Reply(200, "application/json", (json.dumps(status, ensure_ascii=False, indent=1)
                                                   + "\n").encode("utf-8"))
        sample = getattr(self.cache, "source", None) if self.cache else None
        if getattr(sample, "name", None) == "sample":
            if path == "/_stats":
                stats = {"requests": self.requests, "connections": self.connections,
                         "session": "closed" if sample.closed else "open"}
                return Reply(200, "application/json", json.dumps(stats).encode() + b"\n")
            if path == "/_control" and query.get("session", [""])[0] in ("open", "closed"):
                sample.closed = query["session"][0] == "closed"
                return Reply(200, "text/plain; charset=us-ascii",
                             query["session"][0].encode() + b"\n")
        return Reply(404, "text/plain; charset=us-ascii", b"not found\n")
