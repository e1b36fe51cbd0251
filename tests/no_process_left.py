#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a process that the tests of a build tree started is still running: one whose
environment holds KABU_TEST_RUN=BUILD_DIR (every test runs with it, and what a test starts
inherits it) or whose program lies in the build tree. CTest runs it after every other test (it is
the cleanup of the fixture they all require); a process that is just on its way out is given a
few seconds. Two CTest runs at once in one build tree see each other's processes.

usage: no_process_left.py BUILD_DIR"""

import os
import sys
import time

GRACE_S = 10


def left(build_dir):
    marker = b"KABU_TEST_RUN=" + os.fsencode(build_dir)
    inside = os.fsencode(build_dir.rstrip("/") + "/")
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                if f.read().rpartition(b")")[2].split()[0] in (b"Z", b"X"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
            program = os.readlink(f"/proc/{entry}/exe".encode())
        except OSError:  # gone meanwhile, or not ours to read
            continue
        if marker in environment or program.startswith(inside):
            found.append((int(entry), b" ".join(command).decode(errors="replace").strip()))
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.rsplit("\n\n", 1)[1])
    build_dir = os.path.realpath(sys.argv[1])
    deadline = time.monotonic() + GRACE_S
    while (found := left(build_dir)) and time.monotonic() < deadline:
        time.sleep(0.2)
    if found:
        print(f"still running {GRACE_S} s after the last test, started by the tests of {build_dir}:")
        for pid, command in sorted(found):
            print(f"  {pid}: {command}")
        sys.exit(1)
    print(f"no process of the tests of {build_dir} is left")


if __name__ == "__main__":
    main()
