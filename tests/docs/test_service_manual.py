# SPDX-License-Identifier: MIT
"""Holds both manual pages of kabu-quote-service to the program's settings table, which they
restate by hand: each option's default and bounds as the program's --help states them, in
English and in Japanese, and each source's refresh and requests a minute as the running service
states them (its first line on stderr). The two helps are held to each other first: the Japanese
one is made from a table of its own.

Environment: SOURCE_DIR (the source tree), KABU_QUOTE_SERVICE (the program).
"""

import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.environ["SOURCE_DIR"]
SERVICE = os.environ["KABU_QUOTE_SERVICE"]
PAGES = {False: ("tools/kabu-quote-service.1", "OPTIONS", "SOURCES"),
         True: ("man/ja/man1/kabu-quote-service.1", "オプション", "取得元")}

# What the service does beyond the table, each stated in --help and on both pages where the
# option is described: (English, Japanese) words the entry holds.
RULES = {"--drop-after": ("raised to twice the refresh", "更新間隔の 2 倍")}

# How each language writes a default and bounds, in --help and on the page. A default is
# ("value", V), ("none",), ("names", {...}) (what it is taken from) or ("per source", {...});
# bounds are ("range", LOW, HIGH), ("most", HIGH) or ("form", {...}).
WORDS = {
    False: {"default": r"\((default[ :][^()]*)\)", "per source": r"default: the source's: (.*)",
            "none": r"default none", "names": r"default: (.*)", "value": r"default (\S+)",
            "list": r", ", "tail": r"; ", "range": r"(\d+) to (\d+)", "most": r"at most (\d+)"},
    True: {"default": r"\((既定[^()]*)\)", "per source": r"既定は取得元ごと: (.*)",
           "none": r"既定なし", "names": r"既定: (.*)", "value": r"既定 (\S+)",
           "list": r"、", "tail": r"。", "range": r"(\d+) から (\d+)", "most": r"最大 (\d+)"},
}
FORMS = re.compile(r"YYYY-MM-DD|ISO 8601")


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def environment(**extra):
    clean = {k: v for k, v in os.environ.items()
             if not k.startswith(("LC_", "XDG_")) and k not in ("LANG", "CREDENTIALS_DIRECTORY")}
    return dict(clean, **extra)


# --- the program -----------------------------------------------------------------------------

def help_text(japanese):
    # Wide enough that no entry is wrapped: each is one line, or two where the option is long.
    shown = subprocess.run([SERVICE, "--help"], capture_output=True, text=True, timeout=20,
                           env=environment(LC_CTYPE="C.UTF-8", COLUMNS="1000",
                                           **({"LANG": "ja_JP.UTF-8"} if japanese
                                              else {"LC_ALL": "C"})))
    assert shown.returncode == 0 and not shown.stderr, shown
    return shown.stdout


def help_entries(text):
    """{option: (argument, help)} of the options --help lists, --help itself left out."""
    entries, last = {}, None
    for line in text.split("\n"):
        head = re.match(r"  (--[a-z0-9-]+)(?: ([A-Z]+))?(?: {2,}(.*))?$", line)
        if head:
            last = head.group(1)
            entries[last] = (head.group(2) or "", head.group(3) or "")
        elif last and line.startswith(" " * 24):
            entries[last] = (entries[last][0], (entries[last][1] + " " + line.strip()).strip())
        else:
            last = None
    return entries


def help_sources(text):
    """The sources the English --help describes after its options."""
    after = text[text.index("\nsources "):]
    return re.findall(r"^  ([a-z]+) {2,}", after, re.M)


def facts(help, japanese):
    """(default, bounds) of one entry of --help, each None where it states none."""
    words = WORDS[japanese]
    default = None
    stated = re.findall(words["default"], help)
    if stated:
        text = stated[-1]
        if m := re.fullmatch(words["per source"], text):
            default = ("per source", tuple(sorted(
                tuple(item.split(" ")) for item in re.split(words["list"], m.group(1)))))
        elif re.fullmatch(words["none"], text):
            default = ("none",)
        elif m := re.fullmatch(words["names"], text):
            default = ("names", frozenset(re.split(words["list"], m.group(1))))
        elif m := re.fullmatch(words["value"], text):
            default = ("value", m.group(1))
        else:
            raise AssertionError("a default of no known form: " + text)
    bounds = None
    tail = re.split(words["tail"], help)[-1]
    if m := re.fullmatch(words["range"], tail):
        bounds = ("range", m.group(1), m.group(2))
    elif m := re.fullmatch(words["most"], tail):
        bounds = ("most", m.group(1))
    elif FORMS.search(tail):
        bounds = ("form", frozenset(FORMS.findall(tail)))
    return default, bounds


class Service:
    """The service run as a user runs it, on a loopback port with nothing asked: its first line
    on stderr names its source's refresh and budget."""

    def __init__(self, source):
        self.tmp = tempfile.TemporaryDirectory()
        for folder in ("config", "run"):
            os.mkdir(os.path.join(self.tmp.name, folder), 0o700)
        self.args = [SERVICE, "--source", source, "--port", "0",
                     "--upstream", "http://127.0.0.1:9"] + (["--", "/bin/true"]
                                                           if source == "command" else [])
        self.env = environment(XDG_CONFIG_HOME=os.path.join(self.tmp.name, "config"),
                               XDG_RUNTIME_DIR=os.path.join(self.tmp.name, "run"),
                               LC_ALL="C.UTF-8")

    def first_line(self):
        with subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, env=self.env) as process:
            try:
                return process.stderr.readline()
            finally:
                process.terminate()
                process.communicate(timeout=20)
                self.tmp.cleanup()


def source_figures(source):
    """(refresh, requests a minute or None) the running service states for the source."""
    line = Service(source).first_line()
    m = re.search(r"^kabu-quote-service: source (\S+) .*; refresh ([0-9.]+) s"
                  r"(?:, at most (\d+) upstream requests a minute)?$", line)
    assert m and m.group(1) == source, line
    return m.group(2), m.group(3)


# --- the pages ---------------------------------------------------------------------------------

def plain(roff):
    """The words of some roff as a reader sees them, on one line: no macros, quotes, escapes."""
    text, glued = "", True
    for line in roff.split("\n"):
        if line.startswith("."):
            macro = re.match(r"\.(?:B|I|BR|RB|BI|IB|IR|RI) +(.*)$", line)
            if not macro:
                continue
            line = macro.group(1).replace('"', "")
        # \c joins the next line's words to this one's without a space.
        text += ("" if glued else " ") + line.removesuffix("\\c")
        glued = line.endswith("\\c")
    return " ".join(re.sub(r"\\[&%]", "", text).replace("\\-", "-").split())


def page_entries(page, section):
    """{tag: (argument, text)} of the tagged paragraphs of one section of a page."""
    body = re.split(r"^\.SH +\"?" + re.escape(section) + "\"?\n", read(page), flags=re.M)[1]
    body = re.split(r"^\.SH ", body, flags=re.M)[0]
    entries = {}
    for tag, text in re.findall(r"^\.TP\n\.BI? +([^\n]*)\n(.*?)(?=^\.TP\n|\Z)", body, re.M | re.S):
        words = plain(".B " + tag).split(" ")
        entries[words[0]] = (" ".join(words[1:]), plain(text))
    return entries


def stated_default(default, text, japanese):
    """Whether a page's entry states the default: none of it, or the reason."""
    kind = default[0]
    if kind == "value":
        value = re.escape(default[1])
        form = (rf"\(既定 {value}[、)]|(?<![\w.]){value} \(既定\)" if japanese
                else rf"\(default {value}[,)]|(?<![\w.]){value} \(the default\)")
        return re.search(form, text) is not None
    if kind == "none":
        return re.search(r"\(既定は?なし\)" if japanese else r"\(default none\)", text) is not None
    if kind == "names":
        return all(name in text for name in default[1])
    # Per source: the page sends the reader to its sources, checked there.
    return ("既定は取得元ごと" if japanese else "(default: the source's") in text


def stated_bounds(bounds, text, japanese):
    if bounds[0] == "form":
        return all(form in text for form in bounds[1])
    if bounds[0] == "range":
        form = f"{bounds[1]}〜{bounds[2]}" if japanese else f"{bounds[1]} to {bounds[2]}"
    else:
        form = f"最大 {bounds[1]}" if japanese else f"at most {bounds[1]}"
    return re.search(r"(?<![0-9])" + re.escape(form) + r"(?![0-9])", text) is not None


class ManualPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.helps = {japanese: help_entries(help_text(japanese)) for japanese in (False, True)}
        cls.facts = {japanese: {option: facts(help, japanese)
                                for option, (_, help) in cls.helps[japanese].items()}
                     for japanese in (False, True)}
        cls.sources = help_sources(help_text(False))

    def test_the_helps_state_the_same_defaults_and_bounds(self):
        self.assertIn("--drop-after", self.facts[False])
        self.assertEqual({o: a for o, (a, _) in self.helps[False].items()},
                         {o: a for o, (a, _) in self.helps[True].items()})
        for option, stated in self.facts[False].items():
            with self.subTest(option=option):
                self.assertEqual(stated, self.facts[True][option])

    def test_each_page_states_every_options_default_and_bounds(self):
        for japanese in (False, True):
            page, section, _ = PAGES[japanese]
            listed = page_entries(page, section)
            self.assertEqual(set(listed), set(self.helps[japanese]), page)
            for option, (default, bounds) in self.facts[japanese].items():
                argument, text = listed.get(option, ("", ""))
                with self.subTest(page=page, option=option):
                    self.assertEqual(argument, self.helps[japanese][option][0])
                    if default:
                        self.assertTrue(stated_default(default, text, japanese),
                                        f"{default} not on the page: {text}")
                    if bounds:
                        self.assertTrue(stated_bounds(bounds, text, japanese),
                                        f"{bounds} not on the page: {text}")

    def test_each_sources_defaults_are_what_the_service_takes(self):
        running = {source: source_figures(source) for source in self.sources}
        self.assertEqual(set(running), {"yahoo", "jquants", "command", "sample"})
        # The sources that ask anyone have a budget; the sample makes its prices up.
        asking = {source for source, (_, budget) in running.items() if budget}
        self.assertEqual(self.facts[False]["--refresh"][0],
                         ("per source", tuple(sorted((s, running[s][0]) for s in asking))))
        self.assertEqual(self.facts[False]["--rate-limit"][0],
                         ("per source", tuple(sorted((s, running[s][1]) for s in asking))))
        for japanese in (False, True):
            page, _, section = PAGES[japanese]
            listed = page_entries(page, section)
            self.assertEqual(set(listed), set(running), page)
            for source in asking:
                refresh, budget = running[source]
                text = listed[source][1]
                with self.subTest(page=page, source=source):
                    if japanese:
                        self.assertIn(f"更新間隔の既定は {refresh} 秒", text)
                        self.assertIn(f"要求は 1 分に {budget} 回まで", text)
                    else:
                        self.assertIn(f"Default refresh {refresh} s", text)
                        self.assertIn(f"at most {budget} requests a minute", text)

    def test_the_rules_beyond_the_table_are_stated_where_the_option_is(self):
        for option, words in RULES.items():
            for japanese in (False, True):
                page, section, _ = PAGES[japanese]
                with self.subTest(option=option, japanese=japanese):
                    self.assertIn(words[japanese], self.helps[japanese][option][1])
                    self.assertIn(words[japanese], page_entries(page, section)[option][1])


if __name__ == "__main__":
    unittest.main()
