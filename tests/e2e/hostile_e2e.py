# SPDX-License-Identifier: MIT
"""kabutray's icon against broken, slow and hostile peers on the session bus: one case per
fault, each with its own private dbus-daemon (small limits, so that a flood reaches them in
seconds), the fake watcher of sni_watcher.py misbehaving, an XEmbed tray (tests/with-display
--tray) and the sample quote service. Every case ends with SIGTERM, which must end the program
with 0 within a few seconds.

usage: hostile_e2e.py KABUTRAY QUOTE_SERVICE ARTIFACT_DIR CASE [SCALE]
SCALE (default 1) multiplies the floods; bench/hostile/measure runs the cases with larger ones.
Each case prints "figure: NAME=VALUE" lines (seconds without an icon, CPU seconds, RSS in MB).
"""

import asyncio
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from dbus_next import Message, MessageType, Variant
from dbus_next.aio import MessageBus

import e2e_common as e2e
from sni_watcher import ITEM_PATH, SilentWatcher, serve_watcher, start_bus, stop_bus

MENU_PATH = "/MenuBar"
MENU = "com.canonical.dbusmenu"
ITEM = "org.kde.StatusNotifierItem"
# Small enough that one oversized reply or a few hundred unanswered calls reach them.
LIMITS = ("<limit name=\"max_message_size\">4000000</limit>"
          "<limit name=\"max_replies_per_connection\">300</limit>")
HERE = os.path.dirname(os.path.abspath(__file__))


def figure(name, value):
    print(f"figure: {name}={value:.3f}" if isinstance(value, float) else f"figure: {name}={value}",
          flush=True)


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    status = open(f"/proc/{pid}/status").read()
    return int(re.search(r"VmRSS:\s+(\d+)", status).group(1)) / 1024


def docked(pid):
    """kabutray's windows that a tray has embedded."""
    found = []
    for window in e2e.visible_windows(pid):
        tree = subprocess.run(["xwininfo", "-tree", "-id", window], capture_output=True,
                              text=True, timeout=10).stdout
        ids = {line.split(":")[0].strip(): line.split()[3] for line in tree.splitlines()
               if "window id:" in line}
        if ids.get("Parent window id") not in (None, ids.get("Root window id")):
            found.append(window)
    return found


def has_controls(text):
    return any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in text)


# A price that carries line breaks, a tab, an escape sequence and a bell.
CONTROL_CHARACTER_PRICE = "1\r\n2\t3\x1b[1m4\x07"


class Run:
    """One kabutray on one private bus, with the fake watcher and a client of its own."""

    def __init__(self, args, name):
        self.kabutray, self.service_script, self.artifacts = args
        self.name = name
        self.app = None
        self.watcher_bus = self.watcher = self.client = None
        self.bus_pid = None
        self.service = None
        self.page_server = None
        self.directory = None
        self.log_path = os.path.join(self.artifacts, f"hostile-{name}.log")

    async def start_bus(self, config=LIMITS, address=None):
        self.address, self.bus_pid = start_bus(config, address)
        self.client = await MessageBus(bus_address=self.address).connect()

    async def start_watcher(self, **misbehaviour):
        self.watcher_bus, self.watcher = await serve_watcher(self.address)
        for key, value in misbehaviour.items():
            setattr(self.watcher, key, value)

    def start_kabutray(self, origin=None):
        if origin is None:
            self.service = e2e.QuoteService(self.service_script, os.path.join(
                self.artifacts, f"hostile-{self.name}-service.log"))
            origin = self.service.origin
        self.log = open(self.log_path, "w")
        self.app = subprocess.Popen([self.kabutray], env=e2e.kabutray_env(origin, self.address),
                                    stdout=self.log, stderr=subprocess.STDOUT)
        self.started = time.monotonic()
        self.item = f"org.kde.StatusNotifierItem-{self.app.pid}-1"

    def serve_price(self, price):
        self.page_server, origin = e2e.serve_price(price)
        return origin

    async def wait_for(self, what, predicate, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if self.app.poll() is not None:
                e2e.fail(f"kabutray exited ({self.app.returncode}) waiting for {what}")
            if time.monotonic() > deadline:
                e2e.fail(f"timed out waiting for {what}")
            await asyncio.sleep(0.05)

    def registered(self):
        return self.watcher is not None and self.item in self.watcher.items

    def icons(self):
        """What the user sees: the item in a watcher that took it, and docked XEmbed icons."""
        return (1 if self.registered() else 0) + len(docked(self.app.pid))

    async def call(self, destination, path, interface, member, signature="", body=(),
                   timeout=10.0):
        return await asyncio.wait_for(self.client.call(Message(
            destination=destination, path=path, interface=interface, member=member,
            signature=signature, body=list(body))), timeout)

    async def has_owner(self, name):
        reply = await self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameHasOwner", "s", [name])
        return reply.body[0]

    async def item_prop(self, name, timeout=10.0):
        reply = await self.call(self.item, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                                "ss", [ITEM, name], timeout)
        if reply.message_type != MessageType.METHOD_RETURN:
            e2e.fail(f"reading {name}: {reply.error_name} {reply.body}")
        return reply.body[0].value

    async def latency(self, timeout=30.0):
        """How long the item (the program's event loop) takes to answer a property read."""
        start = time.monotonic()
        try:
            await self.item_prop("Id", timeout)
        except asyncio.TimeoutError:
            pass
        return time.monotonic() - start

    async def stop(self, within=5.0):
        if self.app and self.app.poll() is None:
            sent = time.monotonic()
            self.app.send_signal(signal.SIGTERM)
            deadline = sent + within
            while self.app.poll() is None and time.monotonic() < deadline:
                await asyncio.sleep(0.05)
            figure("sigterm_to_exit_s", time.monotonic() - sent)
            if self.app.poll() is None:
                self.app.kill()
                self.app.wait()
                e2e.fail(f"SIGTERM did not end kabutray within {within} s")
            if self.app.returncode != 0:
                e2e.fail(f"kabutray exited {self.app.returncode} after SIGTERM")

    def close(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        for bus in (self.client, self.watcher_bus):
            if bus:
                try:
                    bus.disconnect()
                except Exception:
                    pass
        if self.bus_pid:
            stop_bus(self.bus_pid)
        if self.service:
            self.service.stop()
        if self.page_server:
            self.page_server.shutdown()
        if self.directory:
            shutil.rmtree(self.directory, ignore_errors=True)

    def log_lines(self, pattern):
        self.log.flush()
        return [line for line in open(self.log_path) if re.search(pattern, line)]


async def group_properties_flood(run, scale):
    """Fault 1: a GetGroupProperties call of one id repeated far beyond the bus's message limit
    gets a reply of each entry once, and the item stays on the bus. (The call itself must stay
    under the limit: 950,000 ids at most.)"""
    await run.start_bus()
    await run.start_watcher()
    run.start_kabutray()
    await run.wait_for("the item to register", run.registered)
    rss, start = rss_mb(run.app.pid), time.monotonic()
    reply = await run.call(run.item, MENU_PATH, MENU, "GetGroupProperties", "aias",
                           [[1] * min(300000 * scale, 950000), []], timeout=60)
    figure("call_s", time.monotonic() - start)
    await asyncio.sleep(0.5)
    figure("rss_growth_mb", rss_mb(run.app.pid) - rss)
    if not await run.has_owner(run.item):
        e2e.fail("the item left the bus after GetGroupProperties")
    if reply.message_type != MessageType.METHOD_RETURN:
        e2e.fail(f"GetGroupProperties: {reply.error_name}")
    figure("reply_entries", len(reply.body[0]))
    if [entry[0] for entry in reply.body[0]] != [1]:
        e2e.fail(f"entries {[entry[0] for entry in reply.body[0]][:5]}..., not [1]")
    if await run.item_prop("Id") != "kabutray" or run.icons() != 1:
        e2e.fail("the item stopped answering or the icon went")


async def bus_lost(run, scale):
    """Fault 2: the session bus goes: the XEmbed icon stands in, with one line on stderr; a bus
    at the same address comes back: the item registers with its watcher and the XEmbed icon
    goes."""
    directory = run.directory = tempfile.mkdtemp(prefix="kabu-bus-")
    address = f"unix:path={directory}/bus"
    await run.start_bus(None, address)
    # The address without the daemon's guid, which the next daemon does not share.
    run.address = address
    await run.start_watcher()
    run.start_kabutray()
    await run.wait_for("the item to register", run.registered)
    stop_bus(run.bus_pid, signal.SIGKILL)
    lost = time.monotonic()
    run.watcher = None
    await run.wait_for("the XEmbed icon to stand in", lambda: docked(run.app.pid), 8)
    figure("no_icon_after_bus_loss_s", time.monotonic() - lost)
    if len(run.log_lines("session bus")) != 1:
        e2e.fail(f"not one line about the lost bus: {run.log_lines('bus')}")
    os.unlink(f"{directory}/bus")
    await run.start_bus(None, address)
    run.address = address
    await run.start_watcher()
    back = time.monotonic()
    await run.wait_for("the item to register with the new bus's watcher",
                       lambda: run.registered() and not docked(run.app.pid), 10)
    figure("item_back_after_bus_s", time.monotonic() - back)


async def host_signal_flood(run, scale):
    """Fault 3: a watcher that answers nothing floods host signals. One question is out at a
    time: CPU and memory stay small, the program answers at once, the bus never refuses its
    calls, the item registers as soon as a watcher that behaves takes over, and SIGTERM in the
    middle of a flood ends it."""
    await run.start_bus()
    silent = SilentWatcher(run.address)
    run.start_kabutray()
    # Long enough for a build that freezes at start-up (fault 5) to get to the flood.
    await run.wait_for("the XEmbed icon to stand in", lambda: docked(run.app.pid), 40)
    await asyncio.sleep(0.5)
    cpu, rss = cpu_seconds(run.app.pid), rss_mb(run.app.pid)
    flood = asyncio.get_running_loop().run_in_executor(None, silent.flood_host_signals,
                                                       3.0 * scale)
    worst = 0.0
    while not flood.done():
        worst = max(worst, await run.latency())
        await asyncio.sleep(0.1)
    figure("signals_sent", await flood)
    figure("event_loop_stall_s", worst)
    await asyncio.sleep(2.0)
    figure("cpu_flood_s", cpu_seconds(run.app.pid) - cpu)
    figure("rss_growth_mb", rss_mb(run.app.pid) - rss)
    if worst > 1.0:
        e2e.fail(f"the program took {worst:.1f} s to answer during the flood")
    # Receiving the signals costs something; more than one core over the flood and the two
    # seconds after it is the work they were turned into.
    if cpu_seconds(run.app.pid) - cpu > 3.0 * scale + 2.0:
        e2e.fail(f"the flood cost {cpu_seconds(run.app.pid) - cpu:.1f} s of CPU")
    if rss_mb(run.app.pid) - rss > 40:
        e2e.fail(f"resident size grew by {rss_mb(run.app.pid) - rss:.0f} MB")
    if not docked(run.app.pid):
        e2e.fail("the XEmbed icon went during the flood")
    if run.log_lines("LimitsExceeded"):
        e2e.fail("the bus refused the program's calls")
    if len(run.log_lines("does not answer")) > 1:
        e2e.fail("more than one line about the silent watcher")
    silent.close()
    await run.start_watcher()
    handed = time.monotonic()
    await run.wait_for("the item to register with a watcher that behaves",
                       lambda: run.registered() and not docked(run.app.pid), 5)
    figure("registered_after_flood_s", time.monotonic() - handed)


async def host_signal_flood_sigterm(run, scale):
    """Fault 3 too: SIGTERM at the end of a flood of host signals, with whatever the flood left
    to do, ends the program."""
    await run.start_bus()
    silent = SilentWatcher(run.address)
    run.start_kabutray()
    await run.wait_for("the XEmbed icon to stand in", lambda: docked(run.app.pid), 40)
    flood = asyncio.get_running_loop().run_in_executor(None, silent.flood_host_signals,
                                                       3.0 * scale)
    await asyncio.sleep(2.8 * scale)
    await run.stop(1.0)
    await flood
    silent.close()


async def registration_refused(run, scale, register):
    """Fault 4: a watcher that says a host is there but refuses the item, or never answers the
    registration: the XEmbed icon stays."""
    await run.start_bus()
    await run.start_watcher(register=register)
    run.start_kabutray()
    await run.wait_for("an icon", lambda: run.icons() == 1, 8)
    figure("no_icon_s", time.monotonic() - run.started)
    await asyncio.sleep(7.0)  # past the wait for an answer to the registration
    if run.icons() != 1 or not docked(run.app.pid):
        e2e.fail(f"{run.icons()} icons after the registration was {register}d")
    if not run.watcher.registrations:
        e2e.fail("the item never asked to register")


async def hung_watcher_at_start(run, scale):
    """Fault 5: a watcher that hangs (a stopped process owns the name) at start-up: the XEmbed
    icon stands in within seconds and the program's event loop never waits."""
    await run.start_bus()
    hung = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py"),
                             run.address], stdout=subprocess.PIPE, text=True)
    try:
        if hung.stdout.readline().strip() != "ready":
            e2e.fail("the watcher did not start")
        hung.send_signal(signal.SIGSTOP)
        run.start_kabutray()
        await run.wait_for("the item on the bus", lambda: True)
        worst = 0.0
        docked_at = None
        while time.monotonic() - run.started < 8.0 * scale:
            if await run.has_owner(run.item):
                worst = max(worst, await run.latency())
            if docked_at is None and docked(run.app.pid):
                docked_at = time.monotonic() - run.started
            await asyncio.sleep(0.2)
        figure("no_icon_s", docked_at if docked_at is not None else float("inf"))
        figure("event_loop_stall_s", worst)
        if docked_at is None or docked_at > 5.0:
            e2e.fail(f"no icon within 5 s (docked at {docked_at})")
        if worst > 2.0:
            e2e.fail(f"the event loop stalled for {worst:.1f} s")
        await run.stop()
    finally:
        hung.kill()
        hung.wait()


async def second_item(run, scale):
    """Fault 6: a watcher that tells the program "no host" and anyone asking later "host" gets
    no item but the program's own: Qt puts none of its own on the bus."""
    await run.start_bus()
    await run.start_watcher(host_answers=[Variant("b", False), Variant("b", True)])
    run.start_kabutray()
    others = lambda: [s for s in run.watcher.registrations if s != run.item]
    await run.wait_for("an icon", lambda: docked(run.app.pid) or others(), 8)
    await asyncio.sleep(3.0)
    others = others()
    if others or await run.has_owner(f"org.kde.StatusNotifierItem-{run.app.pid}-2"):
        e2e.fail(f"another item registered: {others}")
    if run.icons() != 1:
        e2e.fail(f"{run.icons()} icons")


async def group_properties_product(run, scale):
    """Fault 7: GetGroupProperties with many ids and many property names costs their sum, not
    their product."""
    await run.start_bus()
    await run.start_watcher()
    run.start_kabutray()
    await run.wait_for("the item to register", run.registered)
    count = 20000 * scale
    ids = [1, 2, 3] * (count // 3)
    names = [f"name-{n}" for n in range(count)] + ["label"]
    start = time.monotonic()
    reply = await run.call(run.item, MENU_PATH, MENU, "GetGroupProperties", "aias", [ids, names],
                           timeout=120)
    took = time.monotonic() - start
    figure("reply_s", took)
    entries = {entry[0]: entry[1] for entry in reply.body[0]}
    if sorted(entries) != [1, 2, 3] or set(entries[1]) != {"label"} or entries[2]:
        e2e.fail(f"unexpected entries {entries}")
    if took > 2.0:
        e2e.fail(f"the reply took {took:.1f} s")


async def click_batch(run, scale):
    """Fault 8: a batch of clicks on the code entry while its dialog is open is one click: the
    dialog stays the only one, and the batch costs little."""
    await run.start_bus()
    await run.start_watcher()
    run.start_kabutray()
    await run.wait_for("the item to register", run.registered)
    click = [1, "clicked", Variant("i", 0), 0]
    await run.call(run.item, MENU_PATH, MENU, "Event", "isvu", click)
    await run.wait_for("the code dialog", lambda: e2e.visible_windows(run.app.pid))
    cpu, rss = cpu_seconds(run.app.pid), rss_mb(run.app.pid)
    for _ in range(scale):  # 50,000 a call stays under the bus's message limit
        await run.call(run.item, MENU_PATH, MENU, "EventGroup", "a(isvu)", [[click] * 50000],
                       timeout=120)
    for _ in range(20):
        await asyncio.gather(*(run.call(run.item, MENU_PATH, MENU, "Event", "isvu", click, 120)
                               for _ in range(100)))
    await asyncio.sleep(0.2)
    figure("answer_after_batch_s", await run.latency(120))
    await asyncio.sleep(2.0)
    figure("cpu_batch_s", cpu_seconds(run.app.pid) - cpu)
    figure("rss_growth_mb", rss_mb(run.app.pid) - rss)
    if len(e2e.visible_windows(run.app.pid)) != 1:
        e2e.fail(f"{len(e2e.visible_windows(run.app.pid))} windows, not the one dialog")
    if cpu_seconds(run.app.pid) - cpu > 1.0:
        e2e.fail(f"the batch cost {cpu_seconds(run.app.pid) - cpu:.1f} s of CPU")


async def control_characters(run, scale):
    """Fault 9: control characters of the page reach neither the tooltip title, the label nor
    the XEmbed window's name: each is U+FFFD."""
    await run.start_bus()
    await run.start_watcher()
    run.start_kabutray(run.serve_price(CONTROL_CHARACTER_PRICE))
    await run.wait_for("the item to register", run.registered)
    deadline = time.monotonic() + 10
    while (await run.item_prop("XAyatanaLabel")) == "app" and time.monotonic() < deadline:
        await asyncio.sleep(0.1)
    title = (await run.item_prop("ToolTip"))[2]
    label = await run.item_prop("XAyatanaLabel")
    print(f"title {title!r} label {label!r}")
    if has_controls(title) or has_controls(label) or "\ufffd" not in label:
        e2e.fail(f"control characters in the title {title!r} or the label {label!r}")
    run.watcher_bus.disconnect()
    run.watcher = None
    window = (await run.wait_for("the XEmbed icon", lambda: docked(run.app.pid)))[0]
    out = subprocess.run(["xprop", "-id", window, "-notype", "_NET_WM_NAME"],
                         capture_output=True, text=True, timeout=10).stdout
    name = out.split(" = ", 1)[1].strip()
    print(f"window name {name}")
    if "\\" in name or has_controls(name) or "\ufffd" not in name:
        e2e.fail(f"control characters in the window name {name}")


async def odd_host_answer(run, scale, answer):
    """Fault 10: an answer to IsStatusNotifierHostRegistered that is no boolean is no host."""
    await run.start_bus()
    await run.start_watcher(host_answers=[answer])
    run.start_kabutray()
    await run.wait_for("an icon", lambda: run.icons() == 1)
    await asyncio.sleep(2.0)
    if run.watcher.registrations or not docked(run.app.pid):
        e2e.fail(f"{answer!r} taken as a host")
    if len(run.log_lines("boolean")) != 1:
        e2e.fail("not one line about the odd answer")


async def group_properties_all(run, scale):
    """Fault 11: GetGroupProperties with no ids gives every entry, the root among them."""
    await run.start_bus()
    await run.start_watcher()
    run.start_kabutray()
    await run.wait_for("the item to register", run.registered)
    reply = await run.call(run.item, MENU_PATH, MENU, "GetGroupProperties", "aias", [[], []])
    ids = [entry[0] for entry in reply.body[0]]
    if ids != [0, 1, 2, 3]:
        e2e.fail(f"entries {ids}, not 0-3")
    if reply.body[0][2][1].get("type").value != "separator":
        e2e.fail("entry 2 is not the separator")


async def name_taken_again(run, scale):
    """Fault 12: a watcher that gives up its name and takes it again at once on the same
    connection (both owner changes reach the program together) has not heard of the item: it
    registers again, every time."""
    await run.start_bus()
    await run.start_watcher()
    run.start_kabutray()
    await run.wait_for("the item to register", run.registered)
    missed = 0
    worst = 0.0
    for _ in range(20 * scale):
        await run.watcher.retake_name(0)
        start = time.monotonic()
        while not run.registered() and time.monotonic() - start < 4.0:
            await asyncio.sleep(0.02)
        if not run.registered():
            missed += 1
            await run.watcher.retake_name(0.5)  # start the next try from a registered item
            await run.wait_for("the item to register", run.registered)
        worst = max(worst, time.monotonic() - start)
    figure("missed", missed)
    figure("worst_reregistration_s", worst)
    if missed:
        e2e.fail(f"the item did not come back after {missed} of {20 * scale} restarts")


async def xembed_without_bus(run, scale):
    """Not a fault: how soon the XEmbed icon docks with no session bus at all, and what the
    program costs, for comparing one XEmbed icon with another."""
    run.address = "unix:path=/nonexistent/kabu-no-bus"
    run.start_kabutray()
    await run.wait_for("the XEmbed icon", lambda: docked(run.app.pid))
    figure("no_icon_s", time.monotonic() - run.started)
    await asyncio.sleep(3.0)
    figure("cpu_s", cpu_seconds(run.app.pid))
    figure("rss_mb", rss_mb(run.app.pid))


CASES = {
    "group_properties_flood": group_properties_flood,
    "bus_lost": bus_lost,
    "host_signal_flood": host_signal_flood,
    "host_signal_flood_sigterm": host_signal_flood_sigterm,
    "registration_refused": lambda run, scale: registration_refused(run, scale, "refuse"),
    "registration_unanswered": lambda run, scale: registration_refused(run, scale, "ignore"),
    "hung_watcher_at_start": hung_watcher_at_start,
    "second_item": second_item,
    "group_properties_product": group_properties_product,
    "click_batch": click_batch,
    "control_characters": control_characters,
    "host_answer_string": lambda run, scale: odd_host_answer(run, scale, Variant("s", "true")),
    "host_answer_integer": lambda run, scale: odd_host_answer(run, scale, Variant("i", 1)),
    "group_properties_all": group_properties_all,
    "name_taken_again": name_taken_again,
    "xembed_without_bus": xembed_without_bus,  # a figure, not a test
}


async def main():
    kabutray, service_script, artifacts, case = sys.argv[1:5]
    scale = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    os.makedirs(artifacts, exist_ok=True)
    run = Run((kabutray, service_script, artifacts), case)
    try:
        await CASES[case](run, scale)
        await run.stop()
    finally:
        run.close()
    print(f"PASS: {case}")


if __name__ == "__main__":
    asyncio.run(main())
