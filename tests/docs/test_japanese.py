# SPDX-License-Identifier: MIT
"""Keeps the Japanese documents in step with the English ones, in what a program can compare
without reading prose: options, environment variables, exit statuses, commands and examples. It
also renders the Japanese manual pages as man-db does, finds them installed, and runs
kabuquote --help in both languages.

Environment: SOURCE_DIR (the source tree), BUILD_DIR (a build tree to install), KABUQUOTE.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unicodedata
import unittest

ROOT = os.environ["SOURCE_DIR"]
MAN_PAGES = (("packaging/kabutray.1", "man/ja/man1/kabutray.1"),
             ("cli/kabuquote.1", "man/ja/man1/kabuquote.1"),
             ("tools/kabu-quote-service.1", "man/ja/man1/kabu-quote-service.1"))
SECTIONS = {"NAME": "名前", "SYNOPSIS": "書式", "DESCRIPTION": "説明", "OPTIONS": "オプション",
            "OUTPUT": "出力", "ENVIRONMENT": "環境変数", "FILES": "ファイル", "FETCHING": "取得",
            "EXIT STATUS": "終了ステータス", "EXAMPLES": "例", "BUGS": "バグ", "SOURCES": "取得元",
            "SEE ALSO": "関連項目"}

# Tokens are cut at ASCII boundaries: Python's \w and \b count Japanese letters as word
# characters, and Japanese text puts them right against an option or a variable.
OPTION = re.compile(r"(?<![A-Za-z0-9_-])--?[A-Za-z][A-Za-z0-9_-]*")
LONG_OPTION = re.compile(r"(?<![A-Za-z0-9_-])--[A-Za-z][A-Za-z0-9_-]*")
VARIABLE = re.compile(r"(?<![A-Za-z0-9_])(?:[A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9]|[a-z]+_proxy"
                      r"|DISPLAY|LANG|PATH)(?![A-Za-z0-9_])")
# Inline code that is a command to type, as opposed to a name or a value.
COMMAND = re.compile(r"^(?:[A-Z_]+=\S+ )*(?:scripts/\S+|(?:kabuquote|kabutray|man|sudo|cmake|cpack"
                     r"|busctl|gtk-update-icon-cache|clang-format|dpkg-reconfigure|jq) .*)$")


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def width(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


# --- manual pages ------------------------------------------------------------------------------

def roff_plain(text):
    """The source without comments, and with the escapes that hide hyphens spelt out."""
    text = "\n".join(line for line in text.split("\n") if not line.startswith('.\\"'))
    return text.replace("\\-", "-").replace("\\&", "")


def sections(text):
    """[(name, body)] in order, the .SH name unquoted."""
    parts = re.split(r"^\.SH +(.*)$", roff_plain(text), flags=re.M)
    return [(name.strip().strip('"'), body) for name, body in zip(parts[1::2], parts[2::2])]


def exit_statuses(body):
    tags = re.findall(r"^\.TP\n\.B +(\d+)\s*$", body, re.M)
    return set(tags) if tags else set(re.findall(r"^(\d+)\b", body, re.M))


def no_fill_blocks(text):
    return sorted(re.findall(r"^\.nf\n(.*?)^\.fi$", roff_plain(text), re.M | re.S))


def title(text):
    """The name, the section and the version of the .TH line."""
    fields = re.findall(r'"[^"]*"|\S+', re.search(r"^\.TH (.*)$", text, re.M).group(1))
    return fields[0], fields[1], re.search(r"\d+\.\d+\.\d+", fields[3]).group(0)


class ManualPages(unittest.TestCase):
    def pairs(self):
        return [(japanese, read(english), read(japanese)) for english, japanese in MAN_PAGES]

    def test_the_same_sections_in_the_same_order(self):
        for page, english, japanese in self.pairs():
            with self.subTest(page=page):
                self.assertEqual([SECTIONS.get(name, name) for name, _ in sections(english)],
                                 [name for name, _ in sections(japanese)])

    def test_the_same_title_name_and_synopsis(self):
        for page, english, japanese in self.pairs():
            with self.subTest(page=page):
                self.assertEqual(title(english), title(japanese))
                en, ja = dict(sections(english)), dict(sections(japanese))
                self.assertEqual(en["NAME"].split(" - ")[0].strip(), ja["名前"].split(" - ")[0].strip())
                self.assertEqual(en["SYNOPSIS"], ja["書式"])

    def test_the_same_options_variables_and_examples(self):
        for page, english, japanese in self.pairs():
            with self.subTest(page=page):
                en, ja = roff_plain(english), roff_plain(japanese)
                self.assertEqual(set(OPTION.findall(en)), set(OPTION.findall(ja)), "options")
                self.assertEqual(set(VARIABLE.findall(en)), set(VARIABLE.findall(ja)), "variables")
                self.assertEqual(no_fill_blocks(english), no_fill_blocks(japanese), "examples")

    def test_the_same_exit_statuses(self):
        for page, english, japanese in self.pairs():
            with self.subTest(page=page):
                en, ja = dict(sections(english)), dict(sections(japanese))
                self.assertTrue(exit_statuses(en["EXIT STATUS"]))
                self.assertEqual(exit_statuses(en["EXIT STATUS"]), exit_statuses(ja["終了ステータス"]))


class Rendering(unittest.TestCase):
    """The pages as man-db shows them, which takes a Japanese page's language from its folder
    (man/ja/man1) and then needs that locale: one is built here, so none must be installed."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.locales = os.path.join(cls.tmp, "locales")
        os.mkdir(cls.locales)
        made = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8",
                               os.path.join(cls.locales, "ja_JP.UTF-8")],
                              capture_output=True, text=True)
        assert made.returncode == 0, "localedef (package locales): " + made.stderr
        cls.env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "MAN"))}
        cls.env.update(LANG="ja_JP.UTF-8", LOCPATH=cls.locales, MANWIDTH="80", MANPAGER="cat",
                       MAN_DISABLE_SECCOMP="1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def man(self, *args, **env):
        return subprocess.run(["man", *args], capture_output=True, text=True, timeout=60,
                              env=dict(self.env, **env), cwd=self.tmp)

    def test_every_page_renders_without_warnings_and_fits_the_width(self):
        folder = os.path.join(self.tmp, "man", "ja", "man1")
        os.makedirs(folder, exist_ok=True)
        for english, japanese in MAN_PAGES:
            shutil.copy(os.path.join(ROOT, japanese), folder)
            for page, lang, heading in ((os.path.join(folder, os.path.basename(japanese)),
                                         "ja_JP.UTF-8", "名前"),
                                        (os.path.join(ROOT, english), "C.UTF-8", "NAME")):
                with self.subTest(page=page):
                    shown = self.man("--warnings", "-l", page, LANG=lang)
                    self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                    self.assertIn("\n" + heading + "\n", shown.stdout)
                    # Japanese has no spaces to break at: lines that fit show that groff was
                    # given the Japanese line-breaking rules. Examples may be wider.
                    self.assertEqual([line for line in shown.stdout.splitlines()
                                      if width(line) > 80 and width(line) > len(line)], [])

    @unittest.skipUnless(os.environ.get("BUILD_DIR"), "no build tree")
    def test_installed_pages_follow_the_language(self):
        prefix = os.path.join(self.tmp, "prefix")
        installed = subprocess.run(["cmake", "--install", os.environ["BUILD_DIR"], "--prefix",
                                    prefix], capture_output=True, text=True, timeout=120)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        manpath = os.path.join(prefix, "share", "man")
        for name in ("kabutray", "kabuquote", "kabu-quote-service"):
            for lang, folder in (("ja_JP.UTF-8", "ja/man1"), ("C.UTF-8", "man1")):
                with self.subTest(page=name, lang=lang):
                    where = self.man("-w", name, LANG=lang, MANPATH=manpath)
                    self.assertEqual(where.stdout.strip(),
                                     os.path.join(manpath, folder, name + ".1"))


# --- READMEs -----------------------------------------------------------------------------------

def fenced_blocks(text):
    return re.findall(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S)


def shell_blocks(text):
    """The shell blocks with their comments taken off: those are translated."""
    return sorted("\n".join(re.sub(r"\s+# .*$|^# .*$", "", line) for line in body.split("\n"))
                  for kind, body in fenced_blocks(text) if kind == "sh")


def inline_commands(text):
    prose = re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S)
    spans = (" ".join(span.split()) for span in re.findall(r"`([^`]+)`", prose))
    return {span for span in spans if COMMAND.match(span)}


def links(text):
    return set(re.findall(r"\]\(([^)#]+)\)", text)) - {"README.md", "README.ja.md"}


class Readmes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.en, cls.ja = read("README.md"), read("README.ja.md")

    def test_each_links_the_other_in_its_first_lines(self):
        self.assertIn("(README.ja.md)", "\n".join(self.en.split("\n")[:5]))
        self.assertIn("(README.md)", "\n".join(self.ja.split("\n")[:5]))

    def test_the_same_options_variables_and_links(self):
        self.assertEqual(set(LONG_OPTION.findall(self.en)), set(LONG_OPTION.findall(self.ja)))
        self.assertEqual(set(VARIABLE.findall(self.en)), set(VARIABLE.findall(self.ja)))
        self.assertEqual(links(self.en), links(self.ja))

    def test_the_same_commands(self):
        self.assertEqual(shell_blocks(self.en), shell_blocks(self.ja))
        self.assertEqual(inline_commands(self.en), inline_commands(self.ja))

    def test_the_kabuquote_synopsis(self):
        synopsis = [body for kind, body in fenced_blocks(self.en) if body.startswith("kabuquote ")]
        self.assertTrue(synopsis)
        for body in synopsis:
            self.assertIn(body, self.ja)


# --- the programs' --help ------------------------------------------------------------------------

# Each program's help, in English and in Japanese; kabutray's where the build has it.
PROGRAMS = {"kabuquote": [os.environ["KABUQUOTE"]],
            "kabutray": [os.environ["KABUTRAY"]] if os.environ.get("KABUTRAY") else None,
            "kabu-quote-service": [os.environ["KABU_QUOTE_SERVICE"]]}


def help_text(program="kabuquote", **env):
    # LC_CTYPE picks the character set of the output, never the language of the help.
    clean = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANG")}
    clean.update(LC_CTYPE="C.UTF-8", COLUMNS="80")
    shown = subprocess.run([*PROGRAMS[program], "--help"], capture_output=True, text=True,
                           env=dict(clean, **env), timeout=20)
    assert shown.returncode == 0 and not shown.stderr, shown
    return shown.stdout


def programs(test):
    found = [name for name, command in PROGRAMS.items() if command]
    test.assertIn("kabu-quote-service", found)
    return found


def usage_lines(text):
    return [line.split(":", 1)[-1].strip() for line in text.split("\n\n")[0].split("\n")]


def help_exit_statuses(text, label):
    after = text[text.index(label):]
    return set(re.findall(r"(?<![0-9.])([0-9])(?![0-9.])(?! ?MiB)(?! ?s\b)", after))


class Help(unittest.TestCase):
    def test_every_program_follows_the_language(self):
        for program in programs(self):
            for env, japanese in (({"LANG": "C.UTF-8"}, False), ({"LANG": "ja_JP.UTF-8"}, True),
                                  ({"LC_ALL": "C", "LANG": "ja_JP.UTF-8"}, False),
                                  ({"LC_MESSAGES": "ja_JP.UTF-8", "LANG": "C"}, True)):
                with self.subTest(program=program, env=env):
                    first = help_text(program, **env).split("\n")[0]
                    self.assertTrue(first.lower().startswith("使い方: " if japanese else "usage: "),
                                    first)

    def test_every_programs_japanese_help_says_what_the_english_one_says(self):
        for program in programs(self):
            with self.subTest(program=program):
                en, ja = help_text(program, LC_ALL="C"), help_text(program, LANG="ja_JP.UTF-8")
                self.assertRegex(ja, "[ぁ-んァ-ン一-龯]")
                self.assertEqual(set(OPTION.findall(en)), set(OPTION.findall(ja)))
                self.assertEqual(set(VARIABLE.findall(en)), set(VARIABLE.findall(ja)))
                self.assertEqual(usage_lines(en), usage_lines(ja))
                if "Exit status" in en:
                    self.assertEqual(help_exit_statuses(en, "Exit status"),
                                     help_exit_statuses(ja, "終了ステータス"))
                self.assertLessEqual(max(width(line) for line in ja.splitlines()), 80)

    def test_the_language_follows_the_first_variable_set(self):
        for env, japanese in (({}, False),
                              ({"LANG": "ja_JP.UTF-8"}, True),
                              ({"LANG": "ja_JP.eucJP"}, True),
                              ({"LANG": "ja"}, True),
                              ({"LANG": "C.UTF-8"}, False),
                              ({"LC_MESSAGES": "ja_JP.UTF-8", "LANG": "C"}, True),
                              ({"LC_ALL": "C", "LANG": "ja_JP.UTF-8"}, False),
                              ({"LC_ALL": "en_US.UTF-8", "LC_MESSAGES": "ja_JP.UTF-8"}, False),
                              ({"LC_ALL": "", "LC_MESSAGES": "", "LANG": "ja_JP.UTF-8"}, True),
                              ({"LC_ALL": "ja_JP.UTF-8", "LANG": "C"}, True)):
            with self.subTest(env=env):
                first = help_text(**env).split("\n")[0]
                self.assertTrue(first.startswith("使い方: " if japanese else "Usage: "), first)

    def test_japanese_help_says_what_the_english_one_says(self):
        en, ja = help_text(LC_ALL="C"), help_text(LANG="ja_JP.UTF-8")
        self.assertRegex(ja, "[ぁ-んァ-ン一-龯]")
        self.assertEqual(set(OPTION.findall(en)), set(OPTION.findall(ja)))
        self.assertEqual(set(VARIABLE.findall(en)), set(VARIABLE.findall(ja)))
        self.assertEqual(usage_lines(en), usage_lines(ja))
        self.assertEqual(help_exit_statuses(en, "Exit status"),
                         help_exit_statuses(ja, "終了ステータス"))
        self.assertLessEqual(max(width(line) for line in ja.splitlines()), 80)


if __name__ == "__main__":
    unittest.main()
