# SPDX-License-Identifier: MIT
"""The command line and the configuration file, which holds the same settings as the options
(`name = value` lines, the long option's name without its dashes; `#` starts a comment). An
option given on the command line wins over the file."""

import argparse
import ipaddress
import os
import shlex
import urllib.parse

from . import upstream
from .record import NIKKEI_225

SOURCES = ("yahoo", "jquants", "command", "sample")
FILE_NAME = os.path.join("kabutray", "quote-service.conf")
# Not settings: what to do, or where the settings are.
NOT_IN_FILE = {"help", "status", "config"}


def port_number(text):
    try:
        port = int(text)
    except ValueError:
        port = -1
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError(f"{text!r} is no port number (0 to 65535)")
    return port


def seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = 0
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError(f"{text!r} is no positive number of seconds")
    return value


def seconds_or_zero(text):
    if text.strip() in ("0", "0.0"):
        return 0.0
    return seconds(text)


def count(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is no positive whole number")
    return value


def source_name(text):
    if text not in SOURCES:
        raise argparse.ArgumentTypeError(f"{text!r} is none of {', '.join(SOURCES)}")
    return text


def origin(text):
    try:
        return upstream.check_upstream(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error))


def proxy_url(text):
    """A proxy's http(s)://[user:password@]host[:port]; the text itself is never shown."""
    parts = urllib.parse.urlsplit(text)
    try:
        parts.port
        good = parts.scheme in ("http", "https") and parts.hostname and \
            parts.path in ("", "/") and not parts.query and not parts.fragment
    except ValueError:
        good = False
    if not good:
        raise argparse.ArgumentTypeError("is no http:// or https:// proxy address")
    return text


def stand_in(text):
    try:
        code = int(text)
    except ValueError:
        code = 0
    if not text.isdigit() or code <= 0 or code == NIKKEI_225:
        raise argparse.ArgumentTypeError(f"{text!r} is no code to stand in for {NIKKEI_225}")
    return code


def loopback(text):
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        address = None
    # An IPv4-mapped address (::ffff:127.0.0.1) is no IPv6 loopback, though Python 3.13 calls it
    # one: refused on every Python alike.
    if (address is None or not address.is_loopback or getattr(address, "scope_id", None)
            or getattr(address, "ipv4_mapped", None) is not None):
        raise argparse.ArgumentTypeError(
            f"{text!r}: only a loopback address, such as 127.0.0.1 or ::1, is allowed")
    return str(address)


def default_config():
    home = os.environ.get("XDG_CONFIG_HOME")
    if not home or not os.path.isabs(home):
        home = os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(home, FILE_NAME)


class FileError(Exception):
    pass


def read_file(parser, path):
    """{dest: value} from the configuration file; FileError naming the file and line."""
    values = {}
    actions = {a.option_strings[-1].lstrip("-"): a for a in parser._actions
               if a.option_strings and a.dest not in NOT_IN_FILE}
    actions["command"] = None
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except UnicodeDecodeError:
        raise FileError(f"{path}: not UTF-8 text")
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        where = f"{path} line {number}"
        key, sep, value = (part.strip() for part in text.partition("="))
        if not sep:
            raise FileError(f"{where}: no 'name = value'")
        if key not in actions:
            raise FileError(f"{where}: unknown setting {key[:40]!r}")
        action = actions[key]
        try:
            if action is None:
                values["command"] = shlex.split(value)
                if not values["command"]:
                    raise argparse.ArgumentTypeError("no program")
            elif action.nargs == 0:
                if value.lower() not in ("true", "yes", "1", "false", "no", "0"):
                    raise argparse.ArgumentTypeError(f"{value[:40]!r} is neither true nor false")
                values[action.dest] = value.lower() in ("true", "yes", "1")
            else:
                values[action.dest] = action.type(value) if action.type else value
        except (argparse.ArgumentTypeError, ValueError) as error:
            raise FileError(f"{where}: {key}: {error}")
    return values


def parse(parser, argv):
    """The settings of `argv` and the configuration file; (args, problem) where problem is a
    FileError text to answer every client with, or None."""
    command = None
    if "--" in argv:
        at = argv.index("--")
        argv, command = argv[:at], argv[at + 1:]
    args = parser.parse_args(argv)
    args.command = command
    if command is not None and not command:
        parser.error("no PROGRAM after --")
    if args.status:
        return args, None
    if args.source == "command" and not command:
        parser.error("--source command needs the program: --source command -- PROGRAM [ARGS...]")
    path = args.config or default_config()
    problem = None
    if args.config and not os.path.exists(path):
        parser.error(f"--config: {path} does not exist")
    if os.path.exists(path):
        try:
            for dest, value in read_file(parser, path).items():
                if getattr(args, dest, None) in (None, False):
                    setattr(args, dest, value)
        except (FileError, OSError) as error:
            problem = str(error) if isinstance(error, FileError) else \
                f"{path}: {error.strerror or error}"
    if args.source == "command" and not args.command and problem is None:
        problem = f"{path}: source = command needs command = PROGRAM [ARGS...]"
    if args.command and args.source not in (None, "command"):
        parser.error(f"a program after -- is for --source command, not --source {args.source}")
    return args, problem
