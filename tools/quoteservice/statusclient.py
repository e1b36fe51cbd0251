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
import unicodedata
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
    """Why there is no status, in the user's terms: English, and Japanese where it differs."""

    def __init__(self, text, japanese=None):
        super().__init__(text)
        self.japanese = japanese or text

    def say(self, japanese):
        return self.japanese if japanese else str(self)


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
                         "unix: origin", f"KABUTRAY_QUOTE_ORIGIN {origin[:80]!r} は http://、"
                         "https://、unix: のどのオリジンでもありません")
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
            raise Failed("XDG_RUNTIME_DIR is unset or not absolute: give --socket PATH",
                         "XDG_RUNTIME_DIR が未設定か絶対パスではありません: --socket PATH を"
                         "指定してください")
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
            raise _too_large()
        body = reply.read(MAX_BODY + 1)
    except Failed:
        raise
    except (OSError, http.client.HTTPException) as error:
        if late.is_set() or isinstance(error, TimeoutError):
            raise _too_late()
        if isinstance(error, http.client.IncompleteRead):
            raise Failed("the answer broke off", "応答が途中で切れました")
        if isinstance(error, http.client.HTTPException):
            raise Failed("the answer is no HTTP", "応答が HTTP ではありません")
        raise Failed(error.strerror or "the connection failed",
                     error.strerror or "接続に失敗しました")
    finally:
        timer.cancel()
        connection.close()
    if late.is_set():
        raise _too_late()
    if len(body) > MAX_BODY:
        raise _too_large()
    if reply.status != 200:
        raise Failed(f"no status there (HTTP {reply.status})",
                     f"そこには状態がありません (HTTP {reply.status})")
    try:
        status = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        raise Failed("the answer is no JSON", "応答が JSON ではありません")
    if not isinstance(status, dict):
        raise Failed("the answer is no JSON object", "応答が JSON オブジェクトではありません")
    return status


def _too_late():
    return Failed(f"no answer within {SECONDS:g} s", f"{SECONDS:g} 秒のうちに応答がありません")


def _too_large():
    return Failed(f"the answer is larger than {MAX_BODY // 1024 // 1024} MiB",
                  f"応答が {MAX_BODY // 1024 // 1024} MiB を超えています")


def run(args, write, japanese=False):
    """Asks and prints, in Japanese with `japanese`; the exit status. `write(text)` gives a
    reason when stdout fails."""
    try:
        shown, connection = where(args)
    except Failed as error:
        sys.stderr.write(f"{PROG}: {error.say(japanese)}\n")
        return 1
    try:
        status = ask(connection)
    except Failed as error:
        sys.stderr.write(f"{PROG}: {shown} から応答がありません: {error.say(True)}\n" if japanese
                         else f"{PROG}: no answer from {shown}: {error}\n")
        return 1
    why = write(report(shown, status, japanese))
    if why:
        sys.stderr.write(f"{PROG}: " + ("状態を標準出力に書けません" if japanese else
                                        "cannot print the status on stdout") + f": {why}\n")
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


# The report's words; what the service says (its delay, terms, errors) stays as it says it.
WORDS = {
    "service": "サービス", "source": "取得元", "none": "なし", "refresh": "更新間隔",
    "requests": "上流へのリクエスト", "delay": "遅れ", "terms": "利用条件",
    "rate limit": "上限", "a minute": "回/分", "market closed": "市場は閉まっています",
    "until": "次に開くのは", "paused": "上流へのリクエストを止めています。再開は",
    "problem": "問題", "codes": "コード", "no code": "まだどのコードも尋ねられていません",
    "last success": "最後の成功", "none yet": "まだなし", "last error": "最後のエラー",
    "next request": "次の取得",
}


def report(shown, status, japanese=False):
    def w(english):
        return WORDS[english] if japanese else english

    def label(name):
        return "  " + _label(w(name) + ":", 15)

    lines = [f"{w('service')}: {shown}"]
    source = status.get("source")
    if source is None:
        lines.append(f"{w('source')}: {w('none')}")
    elif japanese:
        lines.append(f"取得元: {_text(source)} ({_text(status.get('address'))})、更新間隔 "
                     f"{_text(status.get('refresh'))} 秒、上流へのリクエスト "
                     f"{_text(status.get('upstream_requests'), '0')} 回")
    else:
        lines.append(f"source: {_text(source)} ({_text(status.get('address'))}), refresh "
                     f"{_text(status.get('refresh'))} s, "
                     f"{_text(status.get('upstream_requests'), '0')} upstream requests")
    if source is not None:
        lines.append(f"  {w('delay')}: {_text(status.get('delay'))}")
        lines.append(f"  {w('terms')}: {_text(status.get('terms'))}")
        if status.get("rate_limit") is not None:
            lines.append(f"  上限: 1 分に {_text(status.get('rate_limit'))} 回" if japanese else
                         f"  rate limit: {_text(status.get('rate_limit'))} upstream requests a "
                         "minute")
    market = _object(status.get("market"))
    if market.get("open") is False:
        until = market.get("closed_until")
        if japanese:
            lines.append("市場は閉まっています" + ("" if until is None else
                                                 f" (次に開くのは {_text(until)})"))
        else:
            lines.append("market closed" + ("" if until is None else f" until {_text(until)}"))
    if status.get("paused_until"):
        lines.append(f"上流へのリクエストを止めています (再開は {_text(status.get('paused_until'))})"
                     if japanese else
                     f"upstream requests paused until {_text(status.get('paused_until'))}")
    if status.get("problem"):
        lines.append(f"{w('problem')}: {_text(status['problem'])}")
    codes = status.get("codes") or {}
    if not isinstance(codes, dict):
        lines.append(f"{w('codes')}: ?")
        codes = {}
    elif not codes:
        lines.append(w("no code") if japanese else "no code asked for yet")
    for code, e in codes.items():
        e = _object(e)
        lines.append(f"{code[:20]}: {_text(e.get('source'))}")
        lines.append(label("last success") + _text(e.get("last_success"), w("none yet")))
        error = e.get("last_error")
        lines.append(label("last error") + (w("none") if not error else
                                            f"{_text(_object(error).get('time'))} "
                                            f"{_text(_object(error).get('text'))}"))
        lines.append(label("next request") + _text(e.get("next_request")))
    return "".join("".join(c if c.isprintable() else "?" for c in line) + "\n"
                   for line in lines)


def _label(text, columns):
    """`text` padded with spaces to `columns` columns (a Japanese character takes two)."""
    used = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
    return text + " " * max(1, columns - used)
