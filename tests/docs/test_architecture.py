# SPDX-License-Identifier: MIT
"""Every test that docs/ARCHITECTURE.md names as a guard is a test of the build tree, and every
function it names in one is a function of that test.

The "guarded by" column of the table holds groups split by ";": a group opens with a CTest
test's name in backticks (`ticker_tests`, or `ticker_tests codeEntry` with a function), and the
names in backticks after it (in parentheses or not) are test functions of that one: Qt Test slots, GoogleTest names (Suite.Name) or Python test methods.
CTest itself says which tests exist and how each runs (ctest --show-only=json-v1), so the check
follows tests that move from folder to folder.

Environment: SOURCE_DIR (the source tree), BUILD_DIR (a configured and built build tree; without
it, SOURCE_DIR/build/default when that is one).
"""

import json
import os
import re
import subprocess
import unittest

ROOT = os.environ.get("SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
BUILD = os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build", "default")
GUARD_COLUMN = "guarded by"


def guard_citations(text):
    """[(test, [function, ...])] in the order the table names them."""
    citations = []
    column = None
    for line in text.splitlines():
        if not line.startswith("|"):
            column = None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if column is None:
            if GUARD_COLUMN in cells:
                column = cells.index(GUARD_COLUMN)
            continue
        if set(line) <= set("|-: ") or column >= len(cells):
            continue
        for group in cells[column].split(";"):
            names = re.findall(r"`([^`]+)`", group)
            if names:
                first = names[0].split()
                citations.append((first[0], first[1:] + names[1:]))
    return citations


def ctest_tests():
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=BUILD, capture_output=True,
                           text=True, timeout=60)
    assert shown.returncode == 0, shown.stderr
    tests = {}
    for test in json.loads(shown.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        tests[test["name"]] = (test.get("command", []), props.get("WORKING_DIRECTORY", BUILD))
    return tests


def _links(binary, library):
    with open(binary, "rb") as f:
        return library in f.read()


def functions_of(command, cwd):
    """The test functions a CTest command runs, or None where it cannot tell."""
    for i, arg in enumerate(command):
        if arg.endswith(".py") and os.path.isfile(arg):
            return python_functions([arg])
        if arg == "unittest" and i > 0 and command[i - 1] == "-m":
            modules = [a for a in command[i + 1:] if not a.startswith("-")]
            return python_functions([os.path.join(cwd, m.replace(".", "/") + ".py")
                                     for m in modules])
    for arg in command:
        if not (arg.startswith(BUILD) and os.path.isfile(arg) and os.access(arg, os.X_OK)):
            continue
        if _links(arg, b"libQt6Test.so"):
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            listed = subprocess.run([arg, "-functions"], capture_output=True, text=True,
                                    timeout=60, env=env)
            assert listed.returncode == 0, (arg, listed.stderr)
            return {line.strip()[:-2] for line in listed.stdout.splitlines()
                    if line.strip().endswith("()")}
        if _links(arg, b"gtest_list_tests"):
            listed = subprocess.run([arg, "--gtest_list_tests"], capture_output=True, text=True,
                                    timeout=60)
            assert listed.returncode == 0, (arg, listed.stderr)
            names, suite = set(), ""
            for line in listed.stdout.splitlines():
                if not line.startswith(" "):
                    suite = line.split()[0].rstrip(".")
                else:
                    names.add(suite + "." + line.split()[0])
            return names
    return None


def python_functions(paths):
    names = set()
    for path in paths:
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                names |= set(re.findall(r"^\s*def (\w+)\(", f.read(), re.M))
    return names


@unittest.skipUnless(os.path.isfile(os.path.join(BUILD, "CTestTestfile.cmake")),
                     "no build tree (set BUILD_DIR)")
class GuardsExist(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(ROOT, "docs", "ARCHITECTURE.md"), encoding="utf-8") as f:
            cls.citations = guard_citations(f.read())
        cls.tests = ctest_tests()

    def test_the_table_cites_tests(self):
        self.assertTrue(self.citations, "no \"%s\" column found" % GUARD_COLUMN)

    def test_every_cited_test_is_a_ctest_test(self):
        missing = sorted({test for test, _ in self.citations} - set(self.tests))
        self.assertEqual(missing, [], "cited in docs/ARCHITECTURE.md, unknown to CTest")

    def test_every_cited_function_is_one_of_its_test(self):
        known = {}
        for test, functions in self.citations:
            if test not in self.tests or not functions:
                continue
            with self.subTest(test=test):
                if test not in known:
                    known[test] = functions_of(*self.tests[test])
                self.assertIsNotNone(known[test], "cannot list the functions of " + test)
                self.assertEqual([f for f in functions if f not in known[test]], [],
                                 "cited as functions of %s, which has none of that name" % test)


class Parsing(unittest.TestCase):
    def test_groups_open_with_the_test(self):
        table = ("| what | guarded by |\n|---|---|\n"
                 "| a | `t1 f1`, `f2`; `t2` (`f3`); `t3` (words) |\n\n| x | y |\n| `no` | `no` |\n")
        expected = [("t1", ["f1", "f2"]), ("t2", ["f3"]), ("t3", [])]
        self.assertEqual(guard_citations(table), expected)
        self.assertEqual(guard_citations(table.replace("`t1 f1`", "`t1` `f1`")), expected)


if __name__ == "__main__":
    unittest.main()
