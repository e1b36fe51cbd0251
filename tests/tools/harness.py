# SPDX-License-Identifier: MIT
"""What the bridge tests share: the service as a subprocess on a free loopback port, and the
loopback stand-ins of the sources, built from the shapes the providers document (no recorded
data). Nothing here talks to anything but loopback."""

import datetime
import http.client
import http.server
import json
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# How the service is started: the built program CTest names, else the default preset's.
SERVICE = os.environ.get("KABU_QUOTE_SERVICE") or os.path.join(
    ROOT, "build", "default", "service", "kabu-quote-service")
COMMAND = [SERVICE]
PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "quote-program")
# Short bounds, so that back-off and recovery take a second, not minutes; and no waiting for the
# market to open, whatever the day the tests run.
FAST = ["--answer-within", "1", "--backoff", "0.2", "--backoff-max", "0.8",
        "--upstream-timeout", "2", "--market-hours", "always"]
JST = datetime.timezone(datetime.timedelta(hours=9))


def today(days=0, hour=15, minute=0, second=0):
    """An aware time in JST on today's date (days later), as the service's clock sees it."""
    day = datetime.datetime.now(JST).date() + datetime.timedelta(days=days)
    return datetime.datetime.combine(day, datetime.time(hour, minute, second), JST)


def shown_date(when):
    """The time place of a quote of an earlier day."""
    return f"{when.month}月{when.day}日"


def last_wins(args):
    """The arguments with each option given once, its last value kept: the service refuses an
    option given twice, and the tests give FAST first and then what a test needs."""
    end = args.index("--") if "--" in args else len(args)
    options, at = {}, 0
    while at < end:
        word = args[at]
        takes = word.startswith("--") and at + 1 < end and not args[at + 1].startswith("--")
        options.pop(word, None)
        options[word] = args[at + 1:at + 2] if takes else []
        at += 2 if takes else 1
    return [w for option, value in options.items() for w in (option, *value)] + list(args[end:])


class Service:
    def __init__(self, *args, env=None, port=True, preexec_fn=None):
        args = last_wins(list(args))
        environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", no_proxy="127.0.0.1,::1",
                           NO_PROXY="127.0.0.1,::1")
        environment.pop("KABUTRAY_QUOTE_ORIGIN", None)
        environment.setdefault("XDG_CONFIG_HOME", "/nonexistent")
        # A runtime folder of its own, unless the test gives one: what the service keeps there
        # (a source's pause and budget) never reaches another test's service.
        self.runtime = None
        if "XDG_RUNTIME_DIR" not in (env or {}):
            self.runtime = tempfile.mkdtemp(prefix="kabu-service-run-")
            os.chmod(self.runtime, 0o700)
            environment["XDG_RUNTIME_DIR"] = self.runtime
        # yahoo is the default source: should a test forget --upstream, its requests meet a
        # closed loopback port, never the provider (a test of proxies sets its own).
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
            environment[name] = "http://127.0.0.1:9"
        environment.update(env or {})
        self.proc = subprocess.Popen([*COMMAND,
                                      *(["--port", "0"] if port else []), *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, env=environment,
                                     preexec_fn=preexec_fn)
        self.origin = self.proc.stdout.readline().decode().strip()
        # The service's first log line says what it asks (or what is wrong with its settings).
        self.first = self.proc.stderr.readline().decode("utf-8", errors="replace") \
            if self.origin else ""
        self.rest = ""
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.origin:
            self.stop()
            raise AssertionError(f"the service did not start: {self.log()}")

    def _read(self):
        for line in self.proc.stderr:
            self.lines.put(line.decode("utf-8", errors="replace"))

    def get(self, target, timeout=10):
        """(status, headers, body, seconds) of one GET."""
        parts = urllib.parse.urlsplit(self.origin)
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=timeout)
        started = time.monotonic()
        try:
            connection.request("GET", target)
            reply = connection.getresponse()
            body = reply.read()
            return reply.status, reply.headers, body, time.monotonic() - started
        finally:
            connection.close()

    def quote(self, code):
        return self.get(f"/q?s={urllib.parse.quote(code, safe='%')}&d=c&k=c3&z=m&h=on")

    def status(self):
        return json.loads(self.get("/_status")[2].decode("utf-8"))

    def log(self, settle=0.0):
        time.sleep(settle)
        out = []
        while not self.lines.empty():
            out.append(self.lines.get())
        return out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=10)
        if not self.proc.stdout.closed:
            self.rest = self.proc.stdout.read().decode("utf-8", errors="replace")
        self.proc.stdout.close()
        self.proc.stderr.close()
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
        # The service's stdout past its first line.
        return self.rest


PRICE = re.compile(r"取引値<br>([^ ]*) <b>([^<]*)</b>")
CHANGE = re.compile(r"前日比<br><font color=[^>]*>([^ ]*) \(([^%]*)%\)")
NOT_FOUND = "に一致する銘柄は見つかりませんでした。"


def figures(body):
    """(time, price, change, percent) of a quote page; None for a page without a quote."""
    text = body.decode("euc_jp")
    price, change = PRICE.search(text), CHANGE.search(text)
    if not price or not change:
        return None
    return price.group(1), price.group(2), change.group(1), change.group(2)


def field(body, label):
    found = re.search(label + r"<br>([^<]*)<", body.decode("euc_jp"))
    return found.group(1) if found else None


def wait_until(predicate, timeout=5.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


# --- the stand-ins --------------------------------------------------------------------------------

class StandIn(http.server.ThreadingHTTPServer):
    """A loopback HTTP server whose answers a test changes while it runs. `faults` maps a key
    (a symbol, a code) to a fault name; every request is recorded."""

    daemon_threads = True

    def __init__(self, port=0):
        super().__init__(("127.0.0.1", port), _StandInHandler)
        self.requests = []          # (path, query dict, headers)
        self.faults = {}
        self.delay = 0.0
        self.lock = threading.Lock()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def count(self, path_part=""):
        with self.lock:
            return sum(1 for path, _, _ in self.requests if path_part in path)

    def close(self):
        self.shutdown()
        self.server_close()

    def answer(self, path, query, headers):
        raise NotImplementedError


class _StandInHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        with self.server.lock:
            self.server.requests.append((url.path, query, self.headers))
        if self.server.delay:
            time.sleep(self.server.delay)
        status, headers, body = self.server.answer(url.path, query, self.headers)
        if body is None:  # hang: no answer until the client gives up
            time.sleep(30)
            return
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def json_answer(status, value):
    return status, [("Content-Type", "application/json")], json.dumps(value).encode()


def fault_answer(fault):
    """The faults a web source may show, each as the provider sends it where one is known."""
    if fault == "429":
        return 429, [("Content-Type", "text/plain"), ("Retry-After", "1")], b"Too Many Requests"
    if fault == "429 no Retry-After":
        return 429, [("Content-Type", "text/plain")], b"Edge: Too Many Requests"
    if fault == "500":
        return 500, [("Content-Type", "text/html")], b"<html><body>Internal error</body></html>"
    if fault == "503":
        return 503, [("Content-Type", "text/plain")], b"Service Unavailable"
    if fault == "html":
        return 200, [("Content-Type", "text/html")], b"<!DOCTYPE html><html><body>Sign in</body>"
    if fault == "bad json":
        return 200, [("Content-Type", "application/json")], b'{"chart": {"result": [{"meta": '
    if fault == "not utf-8":
        return 200, [("Content-Type", "application/json")], b'{"chart": "\xff\xfe"}'
    if fault == "empty":
        return 200, [("Content-Type", "application/json")], b""
    if fault == "json list":
        return json_answer(200, [1, 2, 3])
    if fault == "redirect":
        return 302, [("Location", "http://127.0.0.1:9/elsewhere?x=1")], b""
    if fault == "huge":
        return 200, [("Content-Type", "application/json")], b" " * (5 * 1024 * 1024)
    if fault == "hang":
        return 200, [], None
    return None


# --- Yahoo -------------------------------------------------------------------------------------

def chart(symbol, price, previous, when, kind="EQUITY", hint=2, name=None, opens=None,
          high=None, low=None, volume=None):
    """A v8 chart answer of the documented shape (range=1d, so previousClose is there)."""
    meta = {"currency": "JPY", "symbol": symbol, "exchangeName": "JPX", "instrumentType": kind,
            "regularMarketTime": when, "gmtoffset": 32400, "timezone": "JST",
            "exchangeTimezoneName": "Asia/Tokyo", "regularMarketPrice": price,
            "chartPreviousClose": previous, "previousClose": previous, "priceHint": hint,
            "regularMarketDayHigh": high, "regularMarketDayLow": low,
            "regularMarketVolume": volume, "dataGranularity": "5m", "range": "1d"}
    if name:
        meta["longName"] = name
    opens = opens if opens is not None else [None, price]
    stamps = [when - 300, when] if when is not None else [None, None]
    return {"chart": {"result": [{"meta": meta, "timestamp": stamps,
                                  "indicators": {"quote": [{"open": opens, "high": [None, high],
                                                            "low": [None, low],
                                                            "close": [None, price],
                                                            "volume": [None, volume]}]}}],
                      "error": None}}


class Yahoo(StandIn):
    def __init__(self, port=0):
        super().__init__(port)
        self.charts = {}

    def answer(self, path, query, headers):
        if not headers.get("User-Agent"):
            return 429, [("Content-Type", "text/plain")], b"Too Many Requests"
        symbol = urllib.parse.unquote(path.rsplit("/", 1)[-1])
        if not path.startswith("/v8/finance/chart/"):
            return 404, [("Content-Type", "text/plain")], b"Not Found"
        fault = self.faults.get(symbol)
        shown = fault_answer(fault) if fault else None
        if shown:
            return shown
        if fault == "nulls":
            value = chart(symbol, None, None, None)
            return json_answer(200, value)
        if fault == "missing keys":
            meta = dict(chart(symbol, 1.0, 1.0, 1)["chart"]["result"][0]["meta"])
            del meta["regularMarketPrice"]
            return json_answer(200, {"chart": {"result": [{"meta": meta}], "error": None}})
        if fault == "no result":
            return json_answer(200, {"chart": {"result": None, "error": None}})
        if fault == "meta null":
            return json_answer(200, {"chart": {"result": [{"meta": None}], "error": None}})
        if symbol not in self.charts:
            return json_answer(404, {"chart": {"result": None, "error": {
                "code": "Not Found", "description": "No data found, symbol may be delisted"}}})
        return json_answer(200, self.charts[symbol])


# --- J-Quants ----------------------------------------------------------------------------------

def bar(date, close, adj_close=None, code="72030", o=None, h=None, low=None, volume=None):
    """A row of /v2/equities/bars/daily as documented; null OHLC on a day without trades."""
    return {"Date": date, "Code": code, "O": o, "H": h, "L": low, "C": close, "UL": "0",
            "LL": "0", "Vo": volume, "Va": None if volume is None else volume * 1000,
            "AdjFactor": 1.0, "AdjO": o, "AdjH": h, "AdjL": low,
            "AdjC": close if adj_close is None else adj_close, "AdjVo": volume}


class JQuants(StandIn):
    """Pages answers two rows at a time with pagination_key, as long answers come."""

    PAGE = 2

    def __init__(self, key):
        super().__init__()
        self.key = key
        self.stocks = {}     # "7203" -> rows
        self.topix = []

    def answer(self, path, query, headers):
        if headers.get("x-api-key") != self.key:
            # A body that names what it got: the service must never pass the key on.
            return json_answer(403, {"message": f"Invalid API key: {headers.get('x-api-key')}"})
        fault = self.faults.get(query.get("code", "topix"))
        if fault == "429":
            return 429, [("Content-Type", "application/json"), ("Retry-After", "1")], \
                json.dumps({"message": "Rate limit exceeded"}).encode()
        if fault == "403":
            return json_answer(403, {"message": "This API is not available on your plan."})
        shown = fault_answer(fault) if fault else None
        if shown:
            return shown
        if path == "/v2/indices/bars/daily/topix":
            rows = [{k: v for k, v in row.items() if k != "Code"} for row in self.topix]
        elif path == "/v2/equities/bars/daily":
            rows = self.stocks.get(query.get("code", "").removesuffix("0")
                                   if len(query.get("code", "")) == 5 else query.get("code"), [])
        else:
            return json_answer(404, {"message": "Not Found"})
        if fault == "nulls":
            rows = [dict(row, C=None, Date=None) for row in rows]
        if fault == "same key":  # a paging loop: every page names the first one again
            return json_answer(200, {"data": rows[:self.PAGE], "pagination_key": "0"})
        start = int(query.get("pagination_key", "0"))
        body = {"data": rows[start:start + self.PAGE]}
        if start + self.PAGE < len(rows):
            body["pagination_key"] = str(start + self.PAGE)
        return json_answer(200, body)


if __name__ == "__main__":
    # The Yahoo stand-in as a program of its own, for the package's checks: it prints its origin
    # first and serves the Nikkei 225 until it is stopped.
    import signal
    import sys
    yahoo = Yahoo()
    yahoo.charts["^N225"] = chart("^N225", 38123.45, 37999.99, int(time.time()), kind="INDEX")
    print(yahoo.origin, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.pause()
