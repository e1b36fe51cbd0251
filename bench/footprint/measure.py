# SPDX-License-Identifier: MIT
"""kabutray's footprint beside a bare Qt tray program, in one run on one display.

Both run side by side for SECONDS (kabutray against the sample quote service, one fetch a
second); then each one's peak resident size (VmHWM) and CPU time (the run time of all its
threads, from schedstat) are read from /proc and compared. Aim: RSS at most 1.3x, CPU at most
2x the bare program.

XEmbed: run it on a display with a tray,
  tests/with-display --tray /usr/bin/python3 bench/footprint/measure.py \\
      build/default/app/kabutray build/default/bench/footprint/bare_tray \\
      build/default/service/kabu-quote-service 60
StatusNotifierItem: add --sni and leave out --tray; it brings its own bus and host.
"""

import asyncio
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e"))


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def cpu_seconds(pid):
    total_ns = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
            total_ns += int(schedstat.read().split()[0])
    return total_ns / 1e9


def start_sni_host():
    """A private bus with a StatusNotifierItem host, served from a thread of its own."""
    from sni_watcher import serve_watcher, start_bus
    address, pid = start_bus()
    loop = asyncio.new_event_loop()
    ready = threading.Event()
    served = {}

    def serve():
        asyncio.set_event_loop(loop)
        served["bus"], served["watcher"] = loop.run_until_complete(serve_watcher(address))
        ready.set()
        loop.run_forever()
    threading.Thread(target=serve, daemon=True).start()
    if not ready.wait(timeout=20):
        raise SystemExit("the StatusNotifierItem host did not start")
    return address, pid, served["watcher"]


def main():
    args = [arg for arg in sys.argv[1:] if arg != "--sni"]
    sni = "--sni" in sys.argv
    kabutray, bare, service_script, seconds = args[0], args[1], args[2], float(args[3])
    bus_pid = watcher = None
    if sni:
        os.environ["DBUS_SESSION_BUS_ADDRESS"], bus_pid, watcher = start_sni_host()
    service = subprocess.Popen([service_script, "--source", "sample", "--port", "0",
                                "--quiet"],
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
        if watcher and len(watcher.items) != 2:
            raise SystemExit(f"items registered with the host: {watcher.items}")
    finally:
        for process in programs.values():
            process.terminate()
            process.wait(timeout=10)
        service.terminate()
        service.wait(timeout=10)
        if bus_pid:
            from sni_watcher import stop_bus
            stop_bus(bus_pid)

    path = "StatusNotifierItem" if sni else "XEmbed"
    print(f"{seconds:.0f} s side by side on the {path} path, kabutray fetching from {origin} "
          "once a second")
    print(f"{'program':<14} {'peak RSS':>10} {'CPU':>8}")
    for name, (rss, cpu) in figures.items():
        print(f"{name:<14} {rss / 1024:>7.1f} MiB {cpu:>6.2f} s")
    (k_rss, k_cpu), (b_rss, b_cpu) = figures["kabutray"], figures["bare Qt tray"]
    print(f"ratio          RSS {k_rss / b_rss:.2f}x (aim <= 1.3)   "
          f"CPU {k_cpu / b_cpu if b_cpu else float('inf'):.2f}x (aim <= 2)")


if __name__ == "__main__":
    main()
