# SPDX-License-Identifier: MIT
"""The program: options and configuration, one source, its cache, and the front end."""

import argparse
import datetime
import os
import signal
import sys
import threading

from . import cache, frontend, settings, statusclient, upstream
from .record import Permanent

PROG = "kabu-quote-service"

DESCRIPTION = """\
Asks one quote source and serves what it gets as the legacy quote page that kabutray and
kabuquote read, with one upstream request per code and refresh however many clients ask.
Without --port or --socket it listens on $XDG_RUNTIME_DIR/kabutray/quote.sock, or on the socket
systemd hands over. It prints its origin (http://HOST:PORT or unix:PATH) as the first line on
stdout."""

EPILOG = """\
sources:
  yahoo     Yahoo Finance's chart endpoint: no account, about 20 minutes late. Unofficial and
            undocumented; the provider means the data for personal use only. 998407 is ^N225,
            998405 is ^TOPX (a symbol no live run has confirmed), NNNN is NNNN.T.
  jquants   J-Quants API v2 with your API key (--api-key-file, mode 600): end-of-day bars, 12
            weeks late on the free plan, for your private use only. No Nikkei 225: name a
            stand-in for 998407 with --stand-in-998407 CODE. At most --rate-limit requests a
            minute (5, the free plan's).
  command   runs PROGRAM ARGS... CODE (no shell, --command-timeout) and reads one JSON object:
            {"price": N, "previous_close": N, "time": "ISO 8601 with offset", optional "name",
            "open", "high", "low", "volume"}, or {"not_found": true}.
  sample    made-up prices for the demo and tests; --before-open and --seed are for it.

With no source chosen, every quote request is answered with status 503 and words saying how to
choose one. The configuration file ($XDG_CONFIG_HOME/kabutray/quote-service.conf) holds the
same settings as `name = value` lines (e.g. `source = yahoo`); options win. `man
kabu-quote-service` tells the rest."""


def no_source(config):
    """What the user reads while no source is chosen: what to write, and where."""
    home = os.path.expanduser("~")
    shown = "~" + config[len(home):] if config.startswith(home + os.sep) else config
    return (f"相場の取得元が選ばれていません。{shown} に source = yahoo (口座不要) か "
            f"source = jquants (API キー) を書いてください。 / No quote source chosen: put "
            f"source = yahoo (no account) or source = jquants (API key) into {shown}.")


def make_parser():
    p = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION, epilog=EPILOG,
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                usage="%(prog)s [OPTION...] [--source command -- PROGRAM [ARGS...]]")
    s = settings
    p.add_argument("--source", type=s.source_name, metavar="NAME",
                   help="yahoo, jquants, command or sample")
    p.add_argument("--upstream", type=s.origin, metavar="URL",
                   help="ask this scheme://host[:port] instead of the source's own; paths stay")
    p.add_argument("--refresh", type=s.seconds_or_zero, metavar="SECONDS",
                   help="least time between two upstream requests for one code (yahoo 60, "
                        "jquants 1800, command 10)")
    p.add_argument("--proxy", type=s.proxy_url, metavar="URL",
                   help="HTTP proxy for the source (default: http_proxy, https_proxy, no_proxy)")
    p.add_argument("--api-key-file", metavar="FILE",
                   help="jquants: the API key (default: $CREDENTIALS_DIRECTORY/jquants-api-key)")
    p.add_argument("--rate-limit", type=s.count, metavar="N",
                   help="upstream requests a minute, across all codes (yahoo 30, jquants 5, "
                        "command 60)")
    p.add_argument("--stand-in-998407", type=s.stand_in, metavar="CODE", dest="stand_in",
                   help="jquants: the code to show, named as a stand-in, when 998407 is asked")
    p.add_argument("--command-timeout", type=s.seconds, metavar="SECONDS",
                   help="command: stop PROGRAM after this long (default 10)")
    p.add_argument("--socket", metavar="PATH", help="listen on this AF_UNIX socket (mode 0600)")
    p.add_argument("--port", type=s.port_number,
                   help="listen on loopback TCP instead, for the demo and tests (0: a free port)")
    p.add_argument("--host", type=s.loopback, default=None,
                   help="with --port: 127.0.0.1 (the default) or ::1")
    p.add_argument("--config", metavar="FILE",
                   help="the configuration file (default $XDG_CONFIG_HOME/kabutray/"
                        "quote-service.conf)")
    p.add_argument("--status", action="store_true",
                   help="ask the running service (at --socket, --port, KABUTRAY_QUOTE_ORIGIN or "
                        "the default socket) what it did per code, and print it")
    p.add_argument("--quiet", action="store_true", help="no request log on stderr")
    p.add_argument("--idle-timeout", type=s.seconds, metavar="SECONDS",
                   help="close a connection idle this long (default 30)")
    p.add_argument("--before-open", action="store_true",
                   help="sample: start with the session closed (a date in the time place)")
    p.add_argument("--seed", type=int, default=None, help="sample: seed for the price moves")
    p.add_argument("--as-of", type=datetime.date.fromisoformat, metavar="YYYY-MM-DD",
                   help="sample: quotes of that day's close, not of today")
    p.add_argument("--market-hours", choices=("tokyo", "always"),
                   help="ask upstream only when the Tokyo market can have news (tokyo, the "
                        "default), or whenever the refresh is due (always)")
    tuning = p.add_argument_group("tuning (the defaults suit a desktop; tests shorten them)")
    tuning.add_argument("--answer-within", type=s.seconds, metavar="SECONDS",
                        help="answer a client within this long, quote or not (default 2)")
    tuning.add_argument("--backoff", type=s.seconds, metavar="SECONDS",
                        help="first wait after a fault without Retry-After; doubles (default 10)")
    tuning.add_argument("--backoff-max", type=s.seconds, metavar="SECONDS",
                        help="longest such wait (default 600)")
    tuning.add_argument("--drop-after", type=s.seconds, metavar="SECONDS",
                        help="forget a code nobody asked for this long (default 600)")
    tuning.add_argument("--upstream-timeout", type=s.seconds, metavar="SECONDS",
                        help="time bound of one upstream request (default 10)")
    return p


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


def make_source(args):
    """The source the settings name, or (None, the 503 answer) when none can be made."""
    timeout = args.upstream_timeout or upstream.TOTAL_SECONDS
    if args.source == "yahoo":
        from .sources.yahoo import Yahoo
        return Yahoo(args.upstream, args.proxy, timeout)
    if args.source == "jquants":
        from .sources.jquants import JQuants
        return JQuants(args.api_key_file, args.upstream, args.proxy, args.stand_in, timeout)
    if args.source == "command":
        from .sources.command import Command, TIMEOUT_SECONDS
        return Command(args.command, args.command_timeout or TIMEOUT_SECONDS)
    if args.source == "sample":
        from .sources.sample import Sample
        return Sample(args.seed, args.before_open, as_of=args.as_of)
    return None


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
    parser = make_parser()
    args, problem = settings.parse(parser, sys.argv[1:] if argv is None else argv)
    if args.host is not None and args.port is None and not args.status:
        parser.error("--host goes with --port")
    if args.socket is not None and args.port is not None:
        parser.error("--socket and --port exclude each other")
    if args.status:
        sys.exit(statusclient.run(args))

    log = Log()
    try:
        server, socket_path = listen(args)
    except OSError as error:
        sys.exit(f"{PROG}: {error.args[-1] if error.args else error}")

    source = None if problem else make_source(args)
    # systemd and `kill` stop the service with SIGTERM: leave through the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    origin = server.origin()
    # The origin is the first line, before anything is said about the source (even where a
    # caller reads stdout and stderr as one).
    if origin and not getattr(server, "activated", False):
        print(origin, flush=True)
    answer = None
    if problem is not None:
        log(f"{PROG}: {problem}")
        answer = cache.error_answer(f"相場サービスの設定ファイルに誤りがあります: {problem} / "
                                    f"The quote service's configuration is wrong: {problem}")
    elif source is None:
        words = no_source(args.config or settings.default_config())
        log(f"{PROG}: no quote source chosen; every quote request gets the answer: {words}")
        answer = cache.error_answer(words)
    elif isinstance(getattr(source, "problem", None), Permanent):
        log(f"{PROG}: {source.problem}")
    refresh = args.refresh if args.refresh is not None else getattr(source, "refresh", 60.0)
    store = None if source is None else cache.Cache(
        source, refresh, log, rate_limit=args.rate_limit,
        market_hours=args.market_hours or "tokyo", answer_within=args.answer_within or 2.0,
        backoff=args.backoff or 10.0, backoff_max=args.backoff_max or 600.0,
        drop_after=args.drop_after or 600.0)
    about = {"service": PROG, "source": None if source is None else source.name,
             "address": None if source is None else source.redact(source.address),
             "refresh": refresh if source is not None else None}
    app = frontend.App(store, answer, about, log)

    tcp = isinstance(server, frontend.TcpServer) and socket_path is None
    try:
        frontend.serve(server, app, args.idle_timeout or 30.0, args.quiet, tcp and not args.quiet)
    finally:
        if socket_path:
            try:
                os.unlink(socket_path)
            except OSError:
                pass
    return 0
