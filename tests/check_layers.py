# SPDX-License-Identifier: MIT
"""Every #include of the program's folders against the layers' direction:

    app -> ticker -> platform/qt -> platform -> text
           ticker -> quote -> text
    cli -> platform, quote, text
    service -> quote, text       (kabu-quote-service: never Qt, never platform)

The build gives each layer an include root of its own, so most wrong includes fail to compile.
This check also sees what no compile does: a header of a lower layer that names a higher one but
is only ever included from above, where that root is visible. Fails with one line per include.

usage: check_layers.py SOURCE_DIR"""

import os
import re
import sys

# Each layer and the layers its files may include, itself among them.
ALLOWED = {
    "text": {"text"},
    "quote": {"quote", "text"},
    "platform": {"platform", "text"},
    "platform/qt": {"platform/qt", "platform", "text"},
    "ticker": {"ticker", "platform/qt", "platform", "quote", "text"},
    "app": {"app", "ticker", "platform/qt", "platform", "quote", "text"},
    "cli": {"cli", "platform", "quote", "text"},
    "service": {"service", "quote", "text"},
}
# The deepest folder first, so that platform/qt/sni/X.h belongs to platform/qt.
LAYERS = sorted(ALLOWED, key=len, reverse=True)
SOURCES = (".h", ".cpp", ".h.in")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def layer_of(path):
    """The layer a path of the tree (or an include of one) belongs to; None for none."""
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def findings(root):
    for top in sorted({layer.split("/")[0] for layer in ALLOWED}):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                own = layer_of(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
                    text = file.read()
                for match in INCLUDE.finditer(text):
                    included = match.group(1)
                    line = text.count("\n", 0, match.start()) + 1
                    if ".." in included.split("/"):
                        yield f"{path}:{line}: \"{included}\": a relative path around the layers"
                        continue
                    target = layer_of(included)
                    # A name without a layer's folder is one beside the file (its .moc, say).
                    if target is not None and target not in ALLOWED[own]:
                        yield (f"{path}:{line}: \"{included}\": {own} must not include {target}"
                               f" (it may include {', '.join(sorted(ALLOWED[own]))})")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = list(findings(sys.argv[1]))
    for finding in found:
        print(finding)
    if found:
        print(f"check_layers: {len(found)} includes against the layers", file=sys.stderr)
        sys.exit(1)
    print("check_layers: every include follows the layers")


if __name__ == "__main__":
    main()
