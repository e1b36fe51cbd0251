# SPDX-License-Identifier: MIT
"""pyflakes over every Python file of the tree: the *.py files and the scripts whose first line
names python. Fails on any finding; skips (77) where pyflakes is missing, except in CI.

usage: lint_python.py SOURCE_DIR"""

import ast
import os
import sys

SKIPPED_DIRS = {".git", "build", "__pycache__"}


def in_ci():
    return os.environ.get("CI", "").lower() in ("1", "true", "yes", "on")


try:
    import pyflakes.checker
    import pyflakes.reporter
except ImportError:
    if in_ci():
        print("lint_python: pyflakes is missing (Debian package pyflakes3)", file=sys.stderr)
        sys.exit(1)
    print("lint_python: pyflakes is not installed; skipped")
    sys.exit(77)


class Checker(pyflakes.checker.Checker):
    # dbus-next reads the string annotations of a service's methods, properties and signals as
    # D-Bus signatures ('s', 'as', 'a{sv}'), not as forward references to Python names.
    def handleStringAnnotation(self, *args, **kwargs):
        pass


def check(path, name, reporter):
    """The number of findings in one file, each reported as pyflakes reports it."""
    with open(path, "rb") as file:
        source = file.read()
    try:
        tree = ast.parse(source, filename=name)
    except SyntaxError as error:
        reporter.syntaxError(name, error.msg, error.lineno, error.offset, error.text)
        return 1
    messages = sorted(Checker(tree, filename=name).messages, key=lambda m: (m.lineno, m.col))
    for message in messages:
        reporter.flake(message)
    return len(messages)


def python_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.endswith(".py"):
                yield path
                continue
            try:
                with open(path, "rb") as file:
                    first = file.readline(200)
            except OSError:
                continue
            if first.startswith(b"#!") and b"python" in first:
                yield path


def main():
    root = sys.argv[1]
    reporter = pyflakes.reporter.Reporter(sys.stdout, sys.stderr)
    files = list(python_files(root))
    findings = sum(check(path, os.path.relpath(path, root), reporter) for path in files)
    print(f"lint_python: {findings} findings in {len(files)} files")
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
