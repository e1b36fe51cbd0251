# SPDX-License-Identifier: MIT
"""What both end-to-end runs of kabutray share: the sample quote service, the X display they
run on (started by tests/with-display), waits with a bound, xdotool and screenshots."""

import http.server
import os
import re
import subprocess
import sys
import threading
import time

# A ticker line: arrow, price, "(" change ") ", update time.
TICKER_LINE = re.compile(r"^[↑↓][0-9,.]+\([+-][0-9,.]+\) [0-9]{1,2}:[0-9]{2}$")
# What the sample service says beside each of its quotes.
SAMPLE_NOTICE = "見本の作り物の相場です / made-up sample prices, not the market"


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(what, predicate, timeout=10.0, step=0.05, pause=time.sleep, must=True):
    """Polls `predicate` until it returns something true, with `pause(step)` between the polls;
    fails the run after `timeout`, or with must=False returns None (for a tool that reports what
    did not come, rather than stopping)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            if not must:
                return None
            fail(f"timed out waiting for {what}")
        pause(step)


class QuoteService:
    """The quote service on a free loopback port, the sample unless `args` say otherwise; its
    request log goes to a file."""

    def __init__(self, script, log_path, args=("--source", "sample", "--seed", "1")):
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(
            [script, "--port", "0", *args],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.origin = self.process.stdout.readline().strip()
        if not self.origin.startswith("http://127.0.0.1:"):
            fail(f"the quote service did not start: {self.origin!r}")

    def requested_codes(self):
        with open(self.log_path) as log:
            return re.findall(r"GET /q\?s=([^& ]*)", log.read())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


def kabutray_env(origin, bus_address):
    env = dict(os.environ)
    env["KABUTRAY_QUOTE_ORIGIN"] = origin
    env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    return env


def xdotool(*args, check=True):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    if check and result.returncode != 0:
        fail(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout.split()


def visible_windows(pid):
    """Mapped windows that carry the process's _NET_WM_PID."""
    return xdotool("search", "--onlyvisible", "--pid", str(pid), check=False)


def window_named(name):
    found = xdotool("search", "--onlyvisible", "--name", f"^{re.escape(name)}$", check=False)
    return found[0] if found else None


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    print(f"screenshot: {path}")


def exit_code(process, timeout=10.0):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("kabutray did not exit")


def serve_price(price):
    """A loopback server whose every page is a quote page with `price` (text, any characters) in
    the price place, in code page 932. Returns the server and its origin."""
    page = (f"<td>取引値<br>15:00 <b>{price}</b></td><td>前日比<br>>+1 (+0.1%)</td>"
            .encode("cp932"))

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=Shift_JIS")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"
