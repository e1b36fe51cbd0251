# SPDX-License-Identifier: MIT
"""kabutray end to end on a StatusNotifierItem host: a private D-Bus with a small watcher and
host, the sample quote service, and the program on an X display of its own (tests/with-display).

Checks: the item registers under its own name with the tooltip "app", then shows ticker lines as
the tooltip title and as the label beside the icon (XAyatanaLabel, XAyatanaNewLabel); its Id,
Title, category, status and icon images are what hosts read; a host's ContextMenu opens the menu
and Activate opens nothing; its exported menu holds the code entry and the exit; the code entry's dialog takes a typed code and the requests
switch to it; exit takes the item off the bus and the program exits 0. Then SIGTERM, SIGINT and
SIGHUP each do the same, and against a page whose line is too long for the tip, the tooltip is
cut to 63 bytes on a character boundary. Late and restarted hosts: started with no watcher (and
no XEmbed tray) the program says so, and its item registers within 5 s of a watcher coming;
a watcher that goes and comes back gets the item again; with an XEmbed tray beside the watcher
there is exactly one icon, the XEmbed one only while no watcher is there; with no X11 (the
offscreen platform standing in for Wayland) the item waits for a watcher.

usage: sni_e2e.py KABUTRAY QUOTE_SERVICE ARTIFACT_DIR
"""

import asyncio
import os
import signal
import subprocess
import sys
import time

from dbus_next import Message, MessageType, Variant

import e2e_common as e2e
from sni_watcher import ITEM_PATH, serve_watcher, start_bus, stop_bus


# 2 bytes of arrow and 60 of price put the lead byte of "円" at byte 63 of the line.
LONG_PRICE = "1" * 60 + "円"


def serve_long_line():
    return e2e.serve_price(LONG_PRICE)


async def wait_for(what, predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            e2e.fail(f"timed out waiting for {what}")
        await asyncio.sleep(0.05)


NO_AREA = "no notification area yet"


async def stop_watcher(bus):
    bus.disconnect()
    await bus.wait_for_disconnect()


async def late_and_restarted_hosts(kabutray, origin, bus_address, artifacts):
    log_path = os.path.join(artifacts, "sni-kabutray-late.log")
    app = await start_kabutray(kabutray, origin, bus_address, log_path)
    watcher_bus = tray = None

    def said():
        with open(log_path) as log:
            return log.read().count(NO_AREA)

    async def registered(what):
        started = time.monotonic()
        name = await wait_for(what, lambda: watcher.items and watcher.items[0], timeout=5)
        print(f"{what}: {time.monotonic() - started:.2f} s")
        return name

    try:
        await wait_for("the no-notification-area notice", lambda: said() == 1)
        await asyncio.sleep(1)
        if e2e.visible_windows(app.pid):
            e2e.fail("a window is mapped with nowhere to dock")
        watcher_bus, watcher = await serve_watcher(bus_address)
        await registered("registration with a watcher that came late")

        # The panel restarts: the watcher goes, with nowhere else to go the program says so,
        # and the next watcher gets the item.
        await stop_watcher(watcher_bus)
        await wait_for("the notice again", lambda: said() == 2)
        watcher_bus, watcher = await serve_watcher(bus_address)
        await registered("registration after a restart")

        # Beside an XEmbed tray: one icon, the item, while a watcher is there.
        tray = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
             "200", "--height", "32", "--SetDockType", "true", "--transparent", "false"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        await wait_for("the tray", lambda: e2e.xdotool("search", "--onlyvisible", "--class",
                                                        "trayer", check=False))
        await asyncio.sleep(1.5)
        if e2e.visible_windows(app.pid):
            e2e.fail("an XEmbed icon beside the registered item")
        await stop_watcher(watcher_bus)
        await wait_for("the XEmbed icon to stand in", lambda: e2e.visible_windows(app.pid))
        watcher_bus, watcher = await serve_watcher(bus_address)
        await registered("registration beside the XEmbed tray")
        await wait_for("the XEmbed icon to go", lambda: not e2e.visible_windows(app.pid))
        if said() != 2:
            e2e.fail(f"the notice was said {said()} times, expected 2 (none beside a tray)")
        app.terminate()
        if e2e.exit_code(app) != 0:
            e2e.fail("exit code after SIGTERM")
        app = None
    finally:
        if app is not None:
            app.kill()
        if tray is not None:
            tray.terminate()
            tray.wait(timeout=10)
        if watcher_bus is not None and watcher_bus.connected:
            await stop_watcher(watcher_bus)


async def late_host_without_x11(kabutray, origin, bus_address, artifacts):
    """As on Wayland: no XEmbed to stand in, so the item waits for a watcher."""
    log_path = os.path.join(artifacts, "sni-kabutray-offscreen.log")
    app = await start_kabutray(kabutray, origin, bus_address, log_path,
                               QT_QPA_PLATFORM="offscreen")
    watcher_bus = None
    try:
        await wait_for("the no-notification-area notice", lambda: NO_AREA in open(log_path).read())
        await asyncio.sleep(1)
        watcher_bus, watcher = await serve_watcher(bus_address)
        started = time.monotonic()
        await wait_for("registration without X11", lambda: watcher.items, timeout=5)
        print(f"registration without X11: {time.monotonic() - started:.2f} s")
        app.terminate()
        if e2e.exit_code(app) != 0:
            e2e.fail("exit code after SIGTERM")
        app = None
    finally:
        if app is not None:
            app.kill()
        if watcher_bus is not None:
            await stop_watcher(watcher_bus)


class Item:
    """kabutray's item as the host sees it."""

    def __init__(self, bus, service):
        self.bus, self.service = bus, service
        self.tips = []
        self.labels = []  # (label, guide) of every XAyatanaNewLabel

    async def connect(self):
        node = await self.bus.introspect(self.service, ITEM_PATH)
        self.sni = self.bus.get_proxy_object(self.service, ITEM_PATH, node).get_interface(
            "org.kde.StatusNotifierItem")
        self.sni.on_new_tool_tip(lambda: asyncio.ensure_future(self.read_tip()))
        self.sni.on_x_ayatana_new_label(lambda label, guide: self.labels.append((label, guide)))
        await self.read_tip()

    async def read_tip(self):
        tip = (await self.sni.get_tool_tip())[2]
        if not self.tips or self.tips[-1] != tip:
            self.tips.append(tip)
        return tip

    async def menu(self):
        path = await self.sni.get_menu()
        node = await self.bus.introspect(self.service, path)
        return self.bus.get_proxy_object(self.service, path, node).get_interface(
            "com.canonical.dbusmenu")


async def check_item(item, pid):
    """What hosts read of the item: names, icon, the label beside it, and the presses."""
    if item.service != f"org.kde.StatusNotifierItem-{pid}-1":
        e2e.fail(f"registered as {item.service}")
    fixed = {"Id": await item.sni.get_id(), "Title": await item.sni.get_title(),
             "Category": await item.sni.get_category(), "Status": await item.sni.get_status(),
             "ItemIsMenu": await item.sni.get_item_is_menu()}
    if fixed != {"Id": "kabutray", "Title": "kabutray", "Category": "ApplicationStatus",
                 "Status": "Active", "ItemIsMenu": False}:
        e2e.fail(f"item properties {fixed}")
    # Hosts such as waybar and Plasma read everything at once after each New* signal.
    reply = await item.bus.call(Message(
        destination=item.service, path=ITEM_PATH, interface="org.freedesktop.DBus.Properties",
        member="GetAll", signature="s", body=["org.kde.StatusNotifierItem"]))
    if reply.message_type != MessageType.METHOD_RETURN:
        e2e.fail(f"GetAll: {reply.body}")
    missing = {"Id", "Title", "Category", "Status", "IconName", "IconPixmap", "ToolTip", "Menu",
               "ItemIsMenu", "XAyatanaLabel", "XAyatanaLabelGuide"} - set(reply.body[0])
    if missing:
        e2e.fail(f"GetAll lacks {sorted(missing)}")
    pixmaps = await item.sni.get_icon_pixmap()
    sizes = sorted(width for width, _, _ in pixmaps)
    if sizes[:3] != [16, 22, 24] or any(len(data) != 4 * w * h for w, h, data in pixmaps):
        e2e.fail(f"icon images {[(w, h, len(data)) for w, h, data in pixmaps]}")
    # ARGB in network byte order: the first byte of a pixel is its alpha, opaque in the middle.
    w, h, data = [p for p in pixmaps if p[0] == 16][0]
    if data[4 * (8 * w + 8)] != 0xff:
        e2e.fail("the icon's middle pixel is not opaque in byte 0")

    # The label follows the tip, and each change is announced with the label and its guide.
    await wait_for("a ticker line as label",
                   lambda: any(e2e.TICKER_LINE.match(label) for label, _ in item.labels))
    for label, guide in item.labels:
        if not e2e.TICKER_LINE.match(label) or not guide:
            e2e.fail(f"XAyatanaNewLabel({label!r}, {guide!r})")
    # Read twice around the tip, since a refresh may change both in between.
    before = await item.read_tip()
    label = await item.sni.get_x_ayatana_label()
    if label not in (before, await item.read_tip()):
        e2e.fail(f"label {label!r}, tooltip title {before!r}")
    # The body says beside the line what the service said of it: the sample's prices are made
    # up. Hosts read the body as markup; it holds no markup character.
    tooltip = await item.sni.get_tool_tip()
    if tooltip[3] != e2e.SAMPLE_NOTICE or any(c in tooltip[3] for c in "<>&"):
        e2e.fail(f"tooltip body {tooltip[3]!r}, not {e2e.SAMPLE_NOTICE!r}")
    print(f"labels: {[label for label, _ in item.labels[:3]]}")

    # A left click (Activate) opens nothing; the host's ContextMenu opens the one menu.
    await item.sni.call_activate(10, 10)
    await asyncio.sleep(0.5)
    if e2e.visible_windows(pid):
        e2e.fail("Activate opened a window")
    await item.sni.call_context_menu(10, 10)
    await wait_for("the menu on ContextMenu", lambda: e2e.visible_windows(pid))
    await asyncio.sleep(0.3)
    if len(e2e.visible_windows(pid)) != 1:
        e2e.fail(f"ContextMenu opened {len(e2e.visible_windows(pid))} windows")
    e2e.screenshot(os.path.join(item.artifacts, "sni-context-menu.png"))
    e2e.xdotool("key", "Escape")
    await wait_for("the menu to close", lambda: not e2e.visible_windows(pid))


async def menu_items(menu):
    _, layout = await menu.call_get_layout(0, -1, [])
    items = {}
    for child in layout[2]:
        item_id, props, _ = child.value
        label = props["label"].value if "label" in props else ""
        kind = props["type"].value if "type" in props else "standard"
        items[label if kind != "separator" else "-"] = item_id
    return list(items.items())


async def start_kabutray(kabutray, origin, bus_address, log_path, **env):
    log = open(log_path, "w")
    return subprocess.Popen([kabutray], env=dict(e2e.kabutray_env(origin, bus_address), **env),
                            stdout=log, stderr=subprocess.STDOUT)


async def run(kabutray, service_script, artifacts):
    bus_address, bus_pid = start_bus()
    service = e2e.QuoteService(service_script, os.path.join(artifacts, "sni-service.log"))
    app = None
    try:
        bus, watcher = await serve_watcher(bus_address)

        gone = set()

        def on_message(message):
            if (message.message_type == MessageType.SIGNAL and message.member == "NameOwnerChanged"
                    and message.body[2] == ""):
                gone.add(message.body[0])
        bus.add_message_handler(on_message)
        await bus.call(Message(destination="org.freedesktop.DBus", path="/org/freedesktop/DBus",
                               interface="org.freedesktop.DBus", member="AddMatch",
                               signature="s", body=["type='signal',member='NameOwnerChanged'"]))

        app = await start_kabutray(kabutray, service.origin, bus_address,
                                   os.path.join(artifacts, "sni-kabutray.log"))
        name = await wait_for("the item to register", lambda: watcher.items and watcher.items[0])
        item = Item(bus, name)
        item.artifacts = artifacts
        await item.connect()
        if item.tips[0] != "app":
            e2e.fail(f"first tooltip {item.tips[0]!r}, expected 'app'")
        await wait_for("a ticker line", lambda: len(item.tips) >= 2)
        for tip in item.tips[1:]:
            if not e2e.TICKER_LINE.match(tip):
                e2e.fail(f"tooltip {tip!r} is no ticker line")
        if e2e.visible_windows(app.pid):
            e2e.fail("kabutray maps a window of its own")
        print(f"tooltips: {item.tips[:3]}")
        await check_item(item, app.pid)

        menu = await item.menu()
        items = await menu_items(menu)
        labels = [label for label, _ in items]
        if labels != ["銘柄指定", "-", "終了"]:
            e2e.fail(f"exported menu {labels}")
        ids = dict(items)

        await menu.call_event(ids["銘柄指定"], "clicked", Variant("i", 0), 0)
        dialog = await wait_for("the code dialog", lambda: e2e.window_named("銘柄"))
        e2e.xdotool("windowfocus", "--sync", dialog)
        await asyncio.sleep(0.3)
        e2e.screenshot(os.path.join(artifacts, "sni-code-dialog.png"))
        asked_before = len(service.requested_codes())
        # Letters are refused in the dialog, which stays open with the text selected; the
        # full-width digits that an input method leaves are taken as 7203.
        e2e.xdotool("type", "--delay", "20", "abc")
        e2e.xdotool("key", "Return")
        await asyncio.sleep(0.5)
        if not e2e.window_named("銘柄"):
            e2e.fail("the code dialog took letters")
        e2e.screenshot(os.path.join(artifacts, "sni-code-refused.png"))
        e2e.xdotool("type", "--delay", "20", "７２０３")
        e2e.xdotool("key", "Return")
        await wait_for("the dialog to close", lambda: not e2e.window_named("銘柄"))
        await wait_for("requests for 7203", lambda: "7203" in service.requested_codes()[asked_before:])
        codes = service.requested_codes()
        first = codes.index("7203", asked_before)
        if any(code != "7203" for code in codes[first:]):
            e2e.fail(f"requests after the switch: {codes[first:]}")
        tips_before = len(item.tips)
        await wait_for("a line of the new code", lambda: len(item.tips) > tips_before + 1)
        print(f"after the switch: {item.tips[-1]!r}")

        await menu.call_event(ids["終了"], "clicked", Variant("i", 0), 0)
        await wait_for("the item to leave the bus", lambda: name in gone)
        code = e2e.exit_code(app)
        if code != 0:
            e2e.fail(f"exit code {code} after 終了")
        app = None

        # Any other request to close: each signal takes the item off the bus, exit code 0.
        # The first run also shows the tip's cut, against a page whose line is too long.
        long_server, long_origin = serve_long_line()
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            watcher.items.clear()
            app = await start_kabutray(kabutray, long_origin, bus_address,
                                       os.path.join(artifacts, f"sni-kabutray-{number.name}.log"))
            name = await wait_for("the item to register again",
                                  lambda: watcher.items and watcher.items[0])
            if number == signal.SIGTERM:
                item = Item(bus, name)
                await item.connect()
                await wait_for("the long line", lambda: item.tips[-1] != "app")
                cut = item.tips[-1]
                if cut != "↑" + "1" * 60 or len(cut.encode("cp932")) != 62:
                    e2e.fail(f"tooltip {cut!r} is not the line cut before the lead byte at 63")
            app.send_signal(number)
            await wait_for(f"the item to leave the bus on {number.name}", lambda: name in gone)
            code = e2e.exit_code(app)
            if code != 0:
                e2e.fail(f"exit code {code} after {number.name}")
            app = None
        long_server.shutdown()

        await stop_watcher(bus)
        await late_and_restarted_hosts(kabutray, service.origin, bus_address, artifacts)
        await late_host_without_x11(kabutray, service.origin, bus_address, artifacts)
        print("PASS: StatusNotifierItem path")
    finally:
        if app is not None:
            app.kill()
        service.stop()
        stop_bus(bus_pid)


def main():
    kabutray, service_script, artifacts = sys.argv[1:4]
    os.makedirs(artifacts, exist_ok=True)
    asyncio.run(asyncio.wait_for(run(kabutray, service_script, artifacts), timeout=150))


if __name__ == "__main__":
    main()
