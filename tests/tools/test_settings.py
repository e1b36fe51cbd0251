# SPDX-License-Identifier: MIT
"""The settings schema against what is written of it: the manual page lists exactly its options,
with their defaults and bounds, and each source's defaults as the source states them; the file
and the command line together give what the schema says; the clock of --pretend-now."""

import datetime
import os
import re
import sys
import tempfile
import time
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)

from quoteservice import main, settings  # noqa: E402

JST = datetime.timezone(datetime.timedelta(hours=9))


def manual_sections():
    with open(os.path.join(TOOLS, "kabu-quote-service.1"), encoding="utf-8") as f:
        text = f.read().replace("\\-", "-").replace("\\&", "")
    parts = re.split(r"^\.SH +(.*)$", text, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def entries(body):
    """{tag: (argument, text)} of a section's .TP paragraphs."""
    found = re.findall(r'^\.TP\n\.BI? +(\S+)(?: +"\s*([^"]*)")?\n(.*?)(?=^\.TP|\Z)', body,
                       re.M | re.S)
    return {tag: (argument, " ".join(re.sub(r"^\.[A-Z]+ ?", "", text, flags=re.M).split()))
            for tag, argument, text in found}


class ManualPage(unittest.TestCase):
    def test_it_lists_exactly_the_schemas_options_with_their_defaults_and_bounds(self):
        listed = entries(manual_sections()["OPTIONS"])
        schema = {f"--{s.name}": s for s in settings.SCHEMA if s.option}
        self.assertEqual(set(listed), set(schema))
        for option, s in schema.items():
            with self.subTest(option):
                argument, text = listed[option]
                self.assertEqual(argument or None, s.kind.metavar)
                default = s.default_text()
                if default.startswith("default: the source's"):
                    self.assertIn("the source's", text)
                elif default.startswith("default "):
                    value = default.removeprefix("default ")
                    self.assertTrue(default in text or f"{value} (the default)" in text, text)
                most = getattr(s.kind, "most", None)
                if most is not None:
                    self.assertIn(f"{most:g}" if isinstance(most, float) else str(most), text)

    def test_each_sources_defaults_are_the_sources_own(self):
        listed = entries(manual_sections()["SOURCES"])
        for name in settings.SOURCES:
            with self.subTest(name):
                kind, text = settings.source_class(name), listed[name][1]
                if kind.refresh:
                    self.assertIn(f"Default refresh {kind.refresh:g} s", text)
                if getattr(kind, "rate_limit", None):
                    self.assertIn(f"at most {kind.rate_limit} requests a minute", text)


class Parsing(unittest.TestCase):
    def test_the_file_fills_in_what_the_command_line_leaves_and_the_schema_the_rest(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "quote-service.conf")
            with open(path, "w", encoding="utf-8") as f:
                f.write("source = sample\nrefresh = 5\nclosed-on = 2026-12-30, 2027-01-04\n"
                        "market-hours = always\nquiet = yes\n")
            args, problem = settings.parse(main.make_parser(), [
                "--config", path, "--refresh", "7", "--pretend-now", "2026-12-18T09:00:00+09:00"])
        self.assertIsNone(problem)
        got = {key: getattr(args, key) for key in (
            "source", "refresh", "closed_on", "market_hours", "quiet", "max_codes",
            "answer_within", "host", "pretend_now", "rate_limit")}
        self.assertEqual(got, {
            "source": "sample", "refresh": 7.0,
            "closed_on": (datetime.date(2026, 12, 30), datetime.date(2027, 1, 4)),
            "market_hours": "always", "quiet": True, "max_codes": 500, "answer_within": 2.0,
            "host": "127.0.0.1", "pretend_now": datetime.datetime(2026, 12, 18, 9, tzinfo=JST),
            "rate_limit": None})

    # `command =` of the file belongs to `source = command`: another source named on the
    # command line (a source tried by hand) leaves it out; a file without that source is told,
    # naming the file's setting, not a `--` that nobody typed.
    def test_the_files_program_and_its_source(self):
        for what, text, argv, source, program, says in (
                ("its own source", "source = command\ncommand = prog x\n", [], "command",
                 ["prog", "x"], None),
                ("another source tried by hand", "source = command\ncommand = prog x\n",
                 ["--source", "yahoo", "--port", "0"], "yahoo", None, None),
                ("no source in the file", "command = prog x\n", [], None, ["prog", "x"],
                 "command = is for source = command, and the file sets no source; set "
                 "source = command, or take command out"),
                ("another source in the file", "source = sample\ncommand = prog\n", [],
                 "sample", ["prog"], "command = is for source = command, not source = sample; "
                 "set source = command, or take command out")):
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "quote-service.conf")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                args, problem = settings.parse(main.make_parser(), ["--config", path, *argv])
                self.assertEqual((args.source, args.command), (source or "yahoo", program))
                if says:
                    self.assertEqual(problem, f"{path}: {says}")
                    self.assertNotIn("--", problem)
                else:
                    self.assertIsNone(problem)

    def test_the_pretended_clock_starts_there_and_moves_on(self):
        start = datetime.datetime(2026, 12, 18, 9, 0, tzinfo=JST)
        clock = main.OffsetClock(start)
        first = clock.now()
        self.assertLess(abs(first - start), datetime.timedelta(seconds=5))
        self.assertEqual(first.utcoffset(), datetime.timedelta(hours=9))
        time.sleep(0.02)
        self.assertGreater(clock.now(), first)


if __name__ == "__main__":
    unittest.main()
