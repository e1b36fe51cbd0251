# SPDX-License-Identifier: MIT
"""kabutray's footprint beside a bare Qt tray program, in one run on one display.

Both run side by side in the same tray for SECONDS (kabutray against the sample quote service,
one fetch a second); then each one's peak resident size (VmHWM) and CPU time (user + system)
are read from /proc and compared. Aim: RSS at most 1.3x, CPU at most 2x the bare program.

Run it on a display with a tray, e.g.
  tests/with-display --tray /usr/bin/python3 bench/footprint/measure.py \\
      build/default/app/kabutray build/default/bench/footprint/bare_tray \\
      tools/kabu-quote-service 60
"""

import os
import subprocess
import sys
import time


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line, 12 and 13 after the command name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    kabutray, bare, service_script, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(
        sys.argv[4])
    service = subprocess.Popen(["/usr/bin/python3", service_script, "--port", "0", "--quiet"],
                               stdout=subprocess.PIPE, text=True)
    origin = service.stdout.readline().strip()
    env = dict(os.environ, KABUTRAY_QUOTE_ORIGIN=origin)
    programs = {"kabutray": subprocess.Popen([kabutray], env=env),
                "bare Qt tray": subprocess.Popen([bare], env=env)}
    try:
        time.sleep(seconds)
        figures = {name: (peak_rss_kib(p.pid), cpu_seconds(p.pid)) for name, p in programs.items()}
        for name, process in programs.items():
            if process.poll() is not None:
                raise SystemExit(f"{name} ended early with {process.returncode}")
    finally:
        for process in programs.values():
            process.terminate()
            process.wait(timeout=10)
        service.terminate()
        service.wait(timeout=10)

    print(f"{seconds:.0f} s side by side, kabutray fetching from {origin} once a second")
    print(f"{'program':<14} {'peak RSS':>10} {'CPU':>8}")
    for name, (rss, cpu) in figures.items():
        print(f"{name:<14} {rss / 1024:>7.1f} MiB {cpu:>6.2f} s")
    (k_rss, k_cpu), (b_rss, b_cpu) = figures["kabutray"], figures["bare Qt tray"]
    print(f"ratio          RSS {k_rss / b_rss:.2f}x (aim <= 1.3)   "
          f"CPU {k_cpu / b_cpu if b_cpu else float('inf'):.2f}x (aim <= 2)")


if __name__ == "__main__":
    main()
