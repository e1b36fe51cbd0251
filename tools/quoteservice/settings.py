# SPDX-License-Identifier: MIT
"""The settings, each stated once in SCHEMA: its name, its kind (with the values it takes), its
default and its help. The command line, the configuration file, --help and the check of the
manual page's option list are all made from it.

The configuration file holds the same settings as the options (`name = value` lines, the long
option's name without its dashes; `#` starts a comment). An option given on the command line
wins over the file."""

import argparse
import datetime
import importlib
import ipaddress
import os
import re
import shlex
import unicodedata
import urllib.parse

from . import files, upstream
from .record import NIKKEI_225

SOURCES = ("yahoo", "jquants", "command", "sample")
CLASSES = {"yahoo": "Yahoo", "jquants": "JQuants", "command": "Command", "sample": "Sample"}
FILE_NAME = os.path.join("kabutray", "quote-service.conf")
MAX_FILE = 64 * 1024
Invalid = argparse.ArgumentTypeError


def source_class(name):
    module = importlib.import_module(f".sources.{name}", __package__)
    return getattr(module, CLASSES[name])


# --- kinds: text to a value, or Invalid in the user's terms ---------------------------------------

class Kind:
    metavar = None
    limits = ""       # the values it takes, for --help and the manual page
    flag = False

    @property
    def limits_ja(self):
        """The same in the Japanese help."""
        return self.limits

    def __call__(self, text):
        raise NotImplementedError


class Flag(Kind):
    flag = True
    WORDS = {"true": True, "yes": True, "1": True, "false": False, "no": False, "0": False}

    def __call__(self, text):
        if text.lower() not in self.WORDS:
            raise Invalid(f"{text[:40]!r} is neither true nor false")
        return self.WORDS[text.lower()]


def _g(number):
    return f"{number:g}" if isinstance(number, float) else str(number)


class Seconds(Kind):
    metavar = "SECONDS"

    def __init__(self, most, zero=False):
        self.most, self.zero = float(most), zero
        self.limits = f"0 to {_g(self.most)}" if zero else f"at most {_g(self.most)}"

    @property
    def limits_ja(self):
        return f"0 から {_g(self.most)}" if self.zero else f"最大 {_g(self.most)}"

    def __call__(self, text):
        try:
            value = float(text)
        except ValueError:
            value = -1.0
        if not (0 < value <= self.most or (self.zero and value == 0)):
            raise Invalid(f"{text[:40]!r} is no positive number of seconds up to "
                          f"{_g(self.most)}{' (or 0)' if self.zero else ''}")
        return value


class Whole(Kind):
    metavar = "N"

    def __init__(self, least, most):
        self.least, self.most = least, most
        self.limits = f"{least} to {most}"

    @property
    def limits_ja(self):
        return f"{self.least} から {self.most}"

    def __call__(self, text):
        if not re.fullmatch(r"\s*[+-]?[0-9]{1,20}\s*", text):
            raise Invalid(f"invalid int value: {text[:40]!r}")
        value = int(text)
        if not self.least <= value <= self.most:
            what = "positive whole number" if self.least == 1 else "whole number"
            raise Invalid(f"{text[:40]!r} is no {what} from {self.least} to {self.most}")
        return value


class Port(Whole):
    def __init__(self):
        super().__init__(0, 65535)

    def __call__(self, text):
        try:
            return super().__call__(text)
        except Invalid:
            raise Invalid(f"{text[:40]!r} is no port number (0 to 65535)")


class Choice(Kind):
    def __init__(self, metavar, *names):
        self.metavar, self.names = metavar, names
        self.limits = ", ".join(names[:-1]) + " or " + names[-1]

    def __call__(self, text):
        if text not in self.names:
            raise Invalid(f"{text[:40]!r} is none of {', '.join(self.names)}")
        return text


class Check(Kind):
    """Text that a function checks (and may rewrite), raising Invalid."""

    def __init__(self, metavar, check, limits="", limits_ja=None):
        self.metavar, self.check, self.limits = metavar, check, limits
        self._limits_ja = limits if limits_ja is None else limits_ja

    @property
    def limits_ja(self):
        return self._limits_ja

    def __call__(self, text):
        return self.check(text)


def _date(text):
    if not re.fullmatch(r"[0-9]{4}-[0-9]{2}-[0-9]{2}", text.strip()):
        raise Invalid(f"{text[:40]!r} is no date written YYYY-MM-DD")
    try:
        return datetime.date.fromisoformat(text.strip())
    except ValueError:
        raise Invalid(f"{text[:40]!r} is no date of the calendar")


def _dates(text):
    return tuple(_date(part) for part in text.split(",")) if text.strip() else ()


def _instant(text):
    try:
        when = datetime.datetime.fromisoformat(text.strip())
    except ValueError:
        when = None
    if when is None or when.utcoffset() is None or not 1970 <= when.year <= 9000:
        raise Invalid(f"{text[:40]!r} is no ISO 8601 time with an offset, such as "
                      "2026-12-18T10:00:00+09:00")
    return when


def _origin(text):
    try:
        return upstream.check_upstream(text)
    except ValueError as error:
        raise Invalid(str(error))


def _proxy(text):
    """A proxy's http(s)://[user:password@]host[:port]; the text itself is never shown."""
    parts = urllib.parse.urlsplit(text)
    try:
        parts.port
        good = parts.scheme in ("http", "https") and parts.hostname and \
            parts.path in ("", "/") and not parts.query and not parts.fragment
    except ValueError:
        good = False
    if not good:
        raise Invalid("is no http:// or https:// proxy address")
    return text


def _stand_in(text):
    if not re.fullmatch(r"[0-9]{1,9}", text) or int(text) in (0, NIKKEI_225):
        raise Invalid(f"{text[:40]!r} is no code to stand in for {NIKKEI_225}")
    return int(text)


def _loopback(text):
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        address = None
    # An IPv4-mapped address (::ffff:127.0.0.1) is no IPv6 loopback, though Python 3.13 calls it
    # one: refused on every Python alike.
    if (address is None or not address.is_loopback or getattr(address, "scope_id", None)
            or getattr(address, "ipv4_mapped", None) is not None):
        raise Invalid(f"{text[:40]!r}: only a loopback address, such as 127.0.0.1 or ::1, is "
                      "allowed")
    return str(address)


def _path(text):
    if not text or "\0" in text:
        raise Invalid("is no path")
    return text


def _program(text):
    try:
        words = shlex.split(text)
    except ValueError:
        raise Invalid("a quotation mark is not closed")
    if not words:
        raise Invalid("no program")
    return words


# --- the schema ------------------------------------------------------------------------------------

class SourceDefault:
    """The default is the source's own: the attribute `name` of its class."""

    def __init__(self, name):
        self.name = name

    def text(self):
        values = []
        for source in SOURCES:
            value = getattr(source_class(source), self.name, None)
            if value:
                values.append(f"{source} {_g(value)}")
        return "default: the source's" + (f": {', '.join(values)}" if values else "")

    def text_ja(self):
        values = [f"{source} {_g(getattr(source_class(source), self.name))}" for source in SOURCES
                  if getattr(source_class(source), self.name, None)]
        return "既定は取得元ごと" + (f": {'、'.join(values)}" if values else "")


class Setting:
    __slots__ = ("name", "kind", "default", "help", "shown", "tuning", "option", "in_file", "dest",
                 "help_ja", "shown_ja")

    def __init__(self, name, kind, default, help, shown="", tuning=False, option=True,
                 in_file=True, dest="", help_ja="", shown_ja=""):
        self.name = name          # the long option without its dashes, and the file's key
        self.kind = kind
        self.default = default    # None: unset; a SourceDefault: the source's
        self.help = help
        self.help_ja = help_ja or help  # the same in the Japanese help
        self.shown = shown        # the default in words, where the value alone says too little
        self.shown_ja = shown_ja or shown
        self.tuning = tuning
        self.option = option      # on the command line
        self.in_file = in_file    # in the configuration file
        self.dest = dest

    @property
    def key(self):
        return self.dest or self.name.replace("-", "_")

    def default_text(self):
        """"default 30", "default: the source's: ..." or "" for none."""
        if self.shown:
            return self.shown
        if isinstance(self.default, SourceDefault):
            return self.default.text()
        if self.default is None or self.kind.flag:
            return ""
        return f"default {_g(self.default) if self.default != () else 'none'}"

    def default_text_ja(self):
        if self.shown_ja:
            return self.shown_ja
        if isinstance(self.default, SourceDefault):
            return self.default.text_ja()
        if self.default is None or self.kind.flag:
            return ""
        return "既定なし" if self.default == () else f"既定 {_g(self.default)}"

    def help_text(self, japanese=False):
        default = self.default_text_ja() if japanese else self.default_text()
        limits = self.kind.limits_ja if japanese else self.kind.limits
        text = (self.help_ja if japanese else self.help) + (f" ({default})" if default else "")
        return text + ((f"。{limits}" if japanese else f"; {limits}") if limits and not
                       isinstance(self.kind, Choice) else "")


def _command_timeout():
    from .sources.command import TIMEOUT_SECONDS
    return TIMEOUT_SECONDS


SCHEMA = (
    Setting("source", Choice("NAME", *SOURCES), "yahoo",
            "the quote source: yahoo, jquants, command or sample",
            help_ja="相場の取得元: yahoo、jquants、command、sample のどれか"),
    Setting("upstream", Check("URL", _origin), None,
            "ask this scheme://host[:port] instead of the source's own; paths stay",
            help_ja="取得元自身の代わりにこの scheme://host[:port] に尋ねる。パスはそのまま"),
    Setting("refresh", Seconds(86400, zero=True), SourceDefault("refresh"),
            "least time between two upstream requests for one code",
            help_ja="一つのコードについて、上流へのリクエストの最小の間隔"),
    Setting("rate-limit", Whole(1, 10000), SourceDefault("rate_limit"),
            "upstream requests a minute, across all codes",
            help_ja="全コード合わせて 1 分あたりの上流へのリクエスト数"),
    Setting("max-codes", Whole(1, 100000), 500, "codes the cache holds",
            help_ja="キャッシュが持つコードの数"),
    Setting("market-hours", Choice("WHEN", "tokyo", "always"), "tokyo",
            "tokyo: ask upstream only while the Tokyo market can have a new answer; always: "
            "whenever a code is due (another market, night trading)",
            help_ja="tokyo: 東京市場に新しい答えがありうる間だけ上流に尋ねる。always: コードの"
            "時期が来ればいつでも (別の市場、夜間取引)"),
    Setting("closed-on", Check("DATES", _dates, "YYYY-MM-DD,...", "YYYY-MM-DD,..."), (),
            "extra days the exchange is closed, comma-separated",
            help_ja="取引所が休むほかの日、コンマ区切り"),
    Setting("proxy", Check("URL", _proxy), None, "HTTP proxy for the source",
            shown="default: http_proxy, https_proxy, no_proxy",
            help_ja="取得元への HTTP プロキシ", shown_ja="既定: http_proxy、https_proxy、no_proxy"),
    Setting("api-key-file", Check("FILE", _path), None, "jquants: the file of the API key, mode 600",
            shown="default: $CREDENTIALS_DIRECTORY/jquants-api-key",
            help_ja="jquants: API キーのファイル、モード 600",
            shown_ja="既定: $CREDENTIALS_DIRECTORY/jquants-api-key"),
    Setting("stand-in-998407", Check("CODE", _stand_in), None,
            "jquants: the code to show, named as a stand-in, when 998407 is asked",
            dest="stand_in", help_ja="jquants: 998407 を尋ねられたときに代わりと明示して表示するコード"),
    Setting("command-timeout", Seconds(3600), _command_timeout(),
            "command: stop PROGRAM after this long",
            help_ja="command: PROGRAM をこの時間で止める"),
    Setting("socket", Check("PATH", _path), None, "listen on this AF_UNIX socket, mode 0600",
            shown="default: $XDG_RUNTIME_DIR/kabutray/quote.sock",
            help_ja="この AF_UNIX ソケット (モード 0600) で待ち受ける",
            shown_ja="既定: $XDG_RUNTIME_DIR/kabutray/quote.sock"),
    Setting("port", Port(), None,
            "listen on loopback TCP instead, for the demo and tests (0: a free port)",
            help_ja="代わりにループバックの TCP で待ち受ける。デモとテスト用 (0: 空いているポート)"),
    Setting("host", Check("ADDRESS", _loopback), "127.0.0.1", "with --port: 127.0.0.1 or ::1",
            help_ja="--port とともに: 127.0.0.1 か ::1"),
    Setting("config", Check("FILE", _path), None, "the configuration file",
            shown="default: $XDG_CONFIG_HOME/kabutray/quote-service.conf", in_file=False,
            help_ja="設定ファイル", shown_ja="既定: $XDG_CONFIG_HOME/kabutray/quote-service.conf"),
    Setting("status", Flag(), False,
            "ask the running service (at --socket, --port, KABUTRAY_QUOTE_ORIGIN or the default "
            "socket) what it did per code, and print it", in_file=False,
            help_ja="動いているサービス (--socket、--port、KABUTRAY_QUOTE_ORIGIN か既定のソケット)"
            "に、コードごとに何をしたかを尋ねて表示する"),
    Setting("quiet", Flag(), False, "no request log on stderr",
            help_ja="標準エラー出力にリクエストのログを書かない"),
    Setting("idle-timeout", Seconds(3600), 30.0, "close a connection idle this long",
            help_ja="この時間何も来ない接続を閉じる"),
    Setting("before-open", Flag(), False,
            "sample: start with the session closed (a date in the time place)",
            help_ja="sample: 取引時間前の状態で始める (時刻の場所に日付)"),
    Setting("seed", Whole(0, 2 ** 32 - 1), None, "sample: seed for the price moves",
            help_ja="sample: 価格の動きの乱数の種"),
    Setting("as-of", Check("DATE", _date, "YYYY-MM-DD"), None,
            "sample: serve the quotes of that day", help_ja="sample: その日の相場を返す"),
    Setting("answer-within", Seconds(60), 2.0,
            "answer a client within this long, quote or not", tuning=True,
            help_ja="相場があってもなくても、この時間のうちにクライアントに答える"),
    Setting("backoff", Seconds(3600), 10.0,
            "first wait after a fault without Retry-After; doubles", tuning=True,
            help_ja="Retry-After のない障害の後の最初の待ち時間。倍々に延びる"),
    Setting("backoff-max", Seconds(86400), 600.0, "longest such wait", tuning=True,
            help_ja="その待ち時間の最大"),
    Setting("drop-after", Seconds(7 * 86400), 600.0,
            "forget a code nobody asked for this long", tuning=True,
            help_ja="この時間誰も尋ねなかったコードを忘れる"),
    Setting("upstream-timeout", Seconds(300), upstream.TOTAL_SECONDS,
            "time bound of one upstream request", tuning=True,
            help_ja="上流へのリクエスト一つの時間の上限"),
    Setting("pretend-now", Check("TIME", _instant, "ISO 8601 with an offset",
                                 "時差付きの ISO 8601"), None,
            "run the clock as if the service started at this time, which then moves on (for "
            "tests and demos)", tuning=True,
            help_ja="サービスがこの時刻に起動したかのように時計を動かす (テストとデモ用)"),
    # On the command line the program comes after `--`.
    Setting("command", Check("PROGRAM", _program), None,
            "command: PROGRAM ARGS..., split as a shell would but run with no shell",
            option=False, help_ja="command: PROGRAM ARGS...。シェルのように分けるが、シェルなしで実行する"),
)
BY_NAME = {s.name: s for s in SCHEMA}
TUNING = "tuning (the defaults suit a desktop; tests shorten them)"
TUNING_JA = "調整 (既定はデスクトップ向け。テストは短くする)"


class _Once(argparse.Action):
    """Stores the value, refusing a second one: which of two would be meant is anyone's guess."""

    def __call__(self, parser, namespace, values, option_string=None):
        if getattr(namespace, self.dest, None) is not None:
            parser.error(f"{option_string} is given twice")
        setattr(namespace, self.dest, True if self.nargs == 0 else values)


def wants_japanese(environ):
    """Whether the help and the status speak Japanese: the first of LC_ALL, LC_MESSAGES and LANG
    that is set and not empty names the language, as kabuquote's help chooses."""
    for name in ("LC_ALL", "LC_MESSAGES", "LANG"):
        value = environ.get(name)
        if value:
            return value.startswith("ja") and (len(value) == 2 or value[2] in "_.@")
    return False


def _columns(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


class _JapaneseFormatter(argparse.RawDescriptionHelpFormatter):
    """Japanese has no spaces to break at, and each of its characters takes two columns: the
    help is wrapped by columns, at a space or after a Japanese comma or full stop where one is
    near, else anywhere."""

    def add_usage(self, usage, actions, groups, prefix=None):
        super().add_usage(usage, actions, groups, "使い方: " if prefix is None else prefix)

    def _split_lines(self, text, width):
        lines, line, used, cut = [], "", 0, None
        for c in " ".join(text.split()):
            line += c
            used += _columns(c)
            if c in " 、。":
                cut = len(line)
            if used > width:
                at = cut if cut and cut > len(line) // 2 else len(line) - 1
                lines.append(line[:at].rstrip())
                line = line[at:].lstrip()
                used, cut = _columns(line), None
        return lines + ([line] if line else [])


def make_parser(japanese=False, **kwargs):
    """The command line of SCHEMA: every setting starts as None, so that the file can fill in
    what the command line leaves out. With `japanese`, its help is in Japanese."""
    formatter = _JapaneseFormatter if japanese else argparse.RawDescriptionHelpFormatter
    parser = argparse.ArgumentParser(formatter_class=formatter, add_help=not japanese, **kwargs)
    if japanese:
        parser._optionals.title = "オプション"
        parser.add_argument("-h", "--help", action="help", help="このヘルプを表示して終了する")
    tuning = parser.add_argument_group(TUNING_JA if japanese else TUNING)
    for s in SCHEMA:
        if not s.option:
            continue
        extra = {"nargs": 0} if s.kind.flag else {"type": s.kind, "metavar": s.kind.metavar}
        (tuning if s.tuning else parser).add_argument(
            f"--{s.name}", dest=s.key, default=None, action=_Once, help=s.help_text(japanese),
            **extra)
    return parser


def default_config():
    home = os.environ.get("XDG_CONFIG_HOME")
    if not home or not os.path.isabs(home):
        home = os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(home, FILE_NAME)


class FileError(Exception):
    pass


def _read_text(path):
    """The file's text: a regular file of at most MAX_FILE bytes, in UTF-8."""
    try:
        data = files.read_small(path, MAX_FILE)
    except files.Refused as why:
        raise FileError(f"{path}: {why}")
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError:
        raise FileError(f"{path}: not UTF-8 text")


def read_file(path):
    """{key: value} from the configuration file; FileError naming the file and line."""
    values, seen = {}, {}
    for number, line in enumerate(_read_text(path).splitlines(), 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        where = f"{path} line {number}"
        key, sep, value = (part.strip() for part in text.partition("="))
        if not sep:
            raise FileError(f"{where}: no 'name = value'")
        setting = BY_NAME.get(key)
        if setting is None or not setting.in_file:
            raise FileError(f"{where}: unknown setting {key[:40]!r}")
        if key in seen:
            raise FileError(f"{where}: {key} is set twice (first on line {seen[key]})")
        seen[key] = number
        try:
            values[setting.key] = setting.kind(value)
        except Invalid as error:
            raise FileError(f"{where}: {key}: {error}")
    return values


def parse(parser, argv):
    """The settings of `argv` and the configuration file, defaults filled in (all but the
    source's own); (args, problem) where problem is a FileError text to answer every client
    with, or None."""
    command = None
    if "--" in argv:
        at = argv.index("--")
        argv, command = argv[:at], argv[at + 1:]
    args = parser.parse_args(argv)
    args.command = command
    if command is not None and not command:
        parser.error("no PROGRAM after --")
    if args.host is not None and args.port is None and not args.status:
        parser.error("--host goes with --port")
    if args.socket is not None and args.port is not None:
        parser.error("--socket and --port exclude each other")
    problem = None
    if not args.status:
        if args.source == "command" and not command:
            parser.error("--source command needs the program: "
                         "--source command -- PROGRAM [ARGS...]")
        path = args.config or default_config()
        if args.config and not os.path.lexists(path):
            parser.error(f"--config: {path} does not exist")
        typed_source, in_file = args.source, {}
        if os.path.lexists(path):
            try:
                in_file = read_file(path)
                for key, value in in_file.items():
                    if getattr(args, key, None) is None:
                        setattr(args, key, value)
            except FileError as error:
                problem = str(error)
        if args.source == "command" and not args.command and problem is None:
            problem = f"{path}: source = command needs command = PROGRAM [ARGS...]"
        if args.command and command is None:
            # The file's program. Its source named on the command line instead (a source tried
            # by hand beside the installed service) leaves it out, as it leaves out the file's
            # settings of any other source; a file whose own source is another is told.
            if typed_source not in (None, "command"):
                args.command = None
            elif args.source != "command" and problem is None:
                problem = (f"{path}: command = is for source = command, "
                           + (f"not source = {args.source}" if "source" in in_file
                              else "and the file sets no source")
                           + "; set source = command, or take command out")
        if command and args.source not in (None, "command"):
            parser.error(f"a program after -- is for --source command, not --source "
                         f"{args.source}")
        if command and args.source is None and problem is None:
            parser.error("a program after -- is for --source command")
    for s in SCHEMA:
        if getattr(args, s.key, None) is None and not isinstance(s.default, SourceDefault):
            setattr(args, s.key, s.default)
    return args, problem


def for_source(args, source):
    """Fills in the settings whose default is the source's own (None where it has none)."""
    for s in SCHEMA:
        if isinstance(s.default, SourceDefault) and getattr(args, s.key, None) is None:
            setattr(args, s.key, getattr(source, s.default.name, None))
    return args
