# SPDX-License-Identifier: MIT
"""The program: options and configuration, one source, its cache, and the front end."""

import os
import signal
import sys
import threading

from . import cache, clock, frontend, settings
from .record import Permanent

PROG = "kabu-quote-service"

DESCRIPTION = """\
Asks one quote source and serves what it gets as the legacy quote page that kabutray and
kabuquote read, with one upstream request per code and refresh however many clients ask.
Without --port or --socket it listens on $XDG_RUNTIME_DIR/kabutray/quote.sock, or on the socket
systemd hands over. It prints its origin (http://HOST:PORT or unix:PATH) as the first line on
stdout."""

EPILOG = """\
sources (yahoo unless another is chosen):
  yahoo     Yahoo Finance's chart endpoint: no account, about 20 minutes late. Unofficial and
            undocumented; the provider means the data for personal use only. 998407 is ^N225,
            998405 is ^TOPX (a symbol no live run has confirmed), NNNN is NNNN.T.
  jquants   J-Quants API v2 with your API key (--api-key-file, mode 600): end-of-day bars, 12
            weeks late on the free plan, for your private use only. No Nikkei 225: name a
            stand-in for 998407 with --stand-in-998407 CODE.
  command   runs PROGRAM ARGS... CODE (no shell, --command-timeout) and reads one JSON object:
            {"price": N, "previous_close": N, "time": "ISO 8601 with offset", optional "name",
            "open", "high", "low", "volume"}, or {"not_found": true}.
  sample    made-up prices for the demo and tests; --before-open, --seed and --as-of are for it.

The configuration file ($XDG_CONFIG_HOME/kabutray/quote-service.conf) holds the same settings as
`name = value` lines (e.g. `source = jquants`); options win. `man kabu-quote-service` tells the
rest."""


DESCRIPTION_JA = """\
相場の取得元一つに尋ね、得たものを kabutray と kabuquote が読む旧形式の相場
ページにして返します。クライアントがいくつ尋ねても、上流へのリクエストはコード
と更新間隔ごとに一つです。--port も --socket もなければ
$XDG_RUNTIME_DIR/kabutray/quote.sock か、systemd が渡すソケットで待ち受けます。
標準出力の最初の行に自分のオリジン (http://HOST:PORT か unix:PATH) を書きます。"""

EPILOG_JA = """\
取得元 (ほかを選ばなければ yahoo):
  yahoo     Yahoo Finance の chart エンドポイント: アカウント不要、約 20 分
            遅れ。非公式で文書もなく、提供者はデータを個人の利用に限っています。
            998407 は ^N225、998405 は ^TOPX (実際の応答で確かめられていない
            記号)、NNNN は NNNN.T です。
  jquants   API キー (--api-key-file、モード 600) を使う J-Quants API v2: 日足、
            無料プランは 12 週遅れ、自分だけの利用に限ります。日経平均株価はない
            ので、998407 の代わりを --stand-in-998407 CODE で指定します。
  command   PROGRAM ARGS... CODE を実行し (シェルなし、--command-timeout)、JSON
            オブジェクト一つを読みます: {"price": N, "previous_close": N,
            "time": "時差付きの ISO 8601"、省略できる "name"、"open"、"high"、
            "low"、"volume"}、または {"not_found": true}。
  sample    デモとテスト用の作り物の価格。--before-open、--seed、--as-of は
            このためのもの。

設定ファイル ($XDG_CONFIG_HOME/kabutray/quote-service.conf) は同じ設定を
`name = value` の行で持ちます (たとえば `source = jquants`)。オプションが優先
します。ほかは `man kabu-quote-service` にあります。"""


def make_parser(japanese=None):
    """The command line; its help in Japanese under a Japanese locale (or as `japanese` says)."""
    if japanese is None:
        japanese = settings.wants_japanese(os.environ)
    return settings.make_parser(
        japanese=japanese, prog=PROG, description=DESCRIPTION_JA if japanese else DESCRIPTION,
        epilog=EPILOG_JA if japanese else EPILOG,
        usage="%(prog)s [OPTION...] [--source command -- PROGRAM [ARGS...]]")


class OffsetClock(clock.Clock):
    """The machine's clock, moved so that the calendar starts at `start` (--pretend-now) and
    goes on from there; waits and intervals are the machine's own."""

    def __init__(self, start):
        self.offset = start - super().now()

    def now(self):
        return super().now() + self.offset


class Log:
    def __init__(self):
        self.lock = threading.Lock()

    def __call__(self, text):
        line = "".join(c if c.isprintable() else "?" for c in text)
        with self.lock:
            try:
                sys.stderr.write(line + "\n")
                sys.stderr.flush()
            except (OSError, ValueError):
                pass


def make_source(args, time):
    """The source the settings name, its defaults filled into `args`."""
    kind = settings.source_class(args.source)
    settings.for_source(args, kind)
    if args.source == "yahoo":
        return kind(args.upstream, args.proxy, args.upstream_timeout)
    if args.source == "jquants":
        return kind(key_file=args.api_key_file, upstream_origin=args.upstream, proxy=args.proxy,
                    stand_in=args.stand_in, total_seconds=args.upstream_timeout, clock=time)
    if args.source == "command":
        return kind(args.command, args.command_timeout)
    return kind(args.seed, args.before_open, as_of=args.as_of, clock=time)


def about(source, args):
    """What the first log line and /_status say of the source."""
    return {"service": PROG, "source": source.name,
            "address": source.redact(source.address), "delay": source.delay,
            "terms": source.terms, "refresh": args.refresh, "rate_limit": args.rate_limit}


def first_line(facts):
    limit = facts["rate_limit"]
    return (f"{PROG}: source {facts['source']} ({facts['address']}): {facts['delay']}; "
            f"{facts['terms']}; refresh {facts['refresh']:g} s"
            + (f", at most {limit} upstream requests a minute" if limit else ""))


def write_out(text):
    """Writes `text` on stdout; the reason in words when it cannot (stdout closed, the reader
    gone), after which stdout goes to /dev/null so that Python's flush at exit stays quiet."""
    if sys.stdout is None:
        return "stdout is closed"
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
        return None
    except (OSError, ValueError) as error:
        why = getattr(error, "strerror", None) or "stdout is closed"
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
    except (OSError, ValueError):
        sys.stdout = None
    return why


def listen(args):
    """The server the settings ask for; OSError with a message fit for the user."""
    sock = frontend.activated_socket()
    if sock is not None:
        if sock.family == frontend.socket.AF_UNIX:
            server = frontend.UnixServer(sock=sock)
        else:
            server = frontend.ActivatedTcpServer(sock)
        server.activated = True  # systemd knows where: nothing to print
        return server, None
    if args.port is not None:
        host = args.host or "127.0.0.1"
        try:
            return frontend.TcpServer((host, args.port)), None
        except OSError as error:
            raise OSError(f"cannot listen on {host} port {args.port}: {error.strerror or error}")
    path = args.socket
    if path is None:
        runtime = os.environ.get("XDG_RUNTIME_DIR")
        if not runtime or not os.path.isabs(runtime):
            raise OSError("XDG_RUNTIME_DIR is unset or not absolute: give --socket PATH or "
                          "--port N")
        path = os.path.join(runtime, "kabutray", "quote.sock")
    path = os.path.abspath(path)
    try:
        return frontend.UnixServer(path), path
    except OSError as error:
        raise OSError(f"cannot listen on {path}: {error.strerror or error}")


def main(argv=None):
    try:
        return run(sys.argv[1:] if argv is None else argv)
    except Exception:
        # A fault of ours: one line in our own words and where, not Python's text.
        import traceback
        where = traceback.extract_tb(sys.exc_info()[2])[-1]
        sys.stderr.write(f"{PROG}: stopped by an internal fault at "
                         f"{os.path.basename(where.filename)} line {where.lineno}\n")
        return 70


def run(argv):
    parser = make_parser()
    args, problem = settings.parse(parser, argv)
    if args.status:
        from . import statusclient  # only here: the service itself never loads it
        return statusclient.run(args, write_out, settings.wants_japanese(os.environ))

    log = Log()
    try:
        server, socket_path = listen(args)
    except OSError as error:
        sys.stderr.write(f"{PROG}: {error.args[-1] if error.args else error}\n")
        return 1
    try:
        return serve(args, problem, server, log)
    finally:
        if socket_path:
            try:
                os.unlink(socket_path)
            except OSError:
                pass


def serve(args, problem, server, log):
    time = clock.SYSTEM if args.pretend_now is None else OffsetClock(args.pretend_now)
    source = None if problem else make_source(args, time)
    # systemd and `kill` stop the service with SIGTERM: leave through the clean-up of run().
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    origin = server.origin()
    # The origin is the first line, before anything is said about the source (even where a
    # caller reads stdout and stderr as one).
    if origin and not getattr(server, "activated", False):
        why = write_out(origin + "\n")
        if why:
            log(f"{PROG}: cannot print the origin {origin} on stdout: {why}")
            server.server_close()
            return 1
    answer, store, facts = None, None, {"service": PROG, "source": None}
    if problem is not None:
        log(f"{PROG}: {problem}")
        answer = cache.error_answer(f"相場サービスの設定ファイルに誤りがあります: {problem} / "
                                    f"The quote service's configuration is wrong: {problem}")
    else:
        facts = about(source, args)
        log(first_line(facts))
        if isinstance(source.problem, Permanent):
            log(f"{PROG}: {source.problem}")
        store = cache.Cache(
            source, args.refresh, log, clock=time, rate_limit=args.rate_limit,
            max_codes=args.max_codes, market_hours=args.market_hours,
            closed_on=tuple(args.closed_on), answer_within=args.answer_within,
            backoff=args.backoff, backoff_max=args.backoff_max, drop_after=args.drop_after)
    app = frontend.App(store, answer, facts, log)
    tcp = isinstance(server, frontend.TcpServer)
    frontend.serve(server, app, args.idle_timeout, args.quiet, tcp and not args.quiet)
    return 0
