# SPDX-License-Identifier: MIT
"""kabutray end to end in an XEmbed tray (trayer) on an X display of its own
(tests/with-display, no session bus), against the sample quote service.

Checks: with no tray at start the program says so once on stderr, and its icon docks when a tray
starts; the icon is its only mapped window; its window name (WM_NAME, _NET_WM_NAME), which
trays without tooltips show, follows the ticker line; a right press opens exactly one menu, at
the pointer; the code entry switches the requests to a typed code and refuses letters; with a
box open the ticks go on, no second box opens, and the menu acts at once (the code dialog over
the box, "終了" over both takes the icon down and the program exits 0); SIGTERM while the code
dialog is open exits 0 too.
Screenshots of the menu, the tooltip and the dialog go to the artefact folder.

usage: xembed_e2e.py KABUTRAY QUOTE_SERVICE ARTIFACT_DIR
"""

import os
import re
import subprocess
import sys
import time

import e2e_common as e2e

NO_TRAY = "no notification area"


def parent_of(window):
    tree = subprocess.run(["xwininfo", "-tree", "-id", window], capture_output=True, text=True,
                          check=True, timeout=10).stdout
    root = [line for line in tree.splitlines() if "Root window id:" in line][0].split()[3]
    parent = [line for line in tree.splitlines() if "Parent window id:" in line][0].split()[3]
    return parent, root


def window_names(window):
    """WM_NAME and _NET_WM_NAME of a window, as xprop decodes them."""
    out = subprocess.run(["xprop", "-id", window, "WM_NAME", "_NET_WM_NAME"], capture_output=True,
                         text=True, check=True, timeout=10).stdout
    names = re.findall(r'^(?:_NET_)?WM_NAME\([A-Z0-9_]+\) = "(.*)"$', out, re.MULTILINE)
    return names if len(names) == 2 else None


def menus_of(pid, icon, besides=()):
    return [w for w in e2e.visible_windows(pid) if w != icon and w not in besides]


def position(window):
    """Top-left corner of a window on the screen."""
    fields = dict(line.split("=") for line in e2e.xdotool("getwindowgeometry", "--shell", window))
    return int(fields["X"]), int(fields["Y"])


def open_menu(pid, icon, besides=()):
    e2e.xdotool("mousemove", "--window", icon, "11", "11", "mousedown", "3")
    menus = e2e.wait_for("the menu", lambda: menus_of(pid, icon, besides))
    time.sleep(0.3)  # a second menu would show by now
    menus = menus_of(pid, icon, besides)
    e2e.xdotool("mouseup", "3")
    if len(menus) != 1:
        e2e.fail(f"a right press opened {len(menus)} menus")
    pointer = dict(field.split(":") for field in e2e.xdotool("getmouselocation"))
    corner = position(menus[0])
    if abs(corner[0] - int(pointer["x"])) > 2 or abs(corner[1] - int(pointer["y"])) > 2:
        e2e.fail(f"menu at {corner}, pointer at {pointer['x']},{pointer['y']}")
    return menus[0]


def main():
    kabutray, service_script, artifacts = sys.argv[1:4]
    os.makedirs(artifacts, exist_ok=True)
    service = e2e.QuoteService(service_script, os.path.join(artifacts, "xembed-service.log"))
    log_path = os.path.join(artifacts, "xembed-kabutray.log")
    log = open(log_path, "w")
    app = subprocess.Popen([kabutray], env=e2e.kabutray_env(
        service.origin, os.environ["DBUS_SESSION_BUS_ADDRESS"]), stdout=log, stderr=log)
    tray = None
    try:
        e2e.wait_for("the no-tray notice", lambda: NO_TRAY in open(log_path).read())
        tray = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
             "200", "--height", "32", "--SetDockType", "true", "--transparent", "false"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        icon = e2e.wait_for("the icon to dock", lambda: e2e.visible_windows(app.pid))
        icon = icon[0]
        parent, root = parent_of(icon)
        if parent == root:
            e2e.fail("the icon is not embedded in the tray")
        # The window's name is the ticker line, and it follows each change.
        first = e2e.wait_for("a ticker line as window name", lambda: (
            (names := window_names(icon)) and names[0] == names[1]
            and e2e.TICKER_LINE.match(names[0]) and names[0]))
        e2e.wait_for("the window name to follow the tip", lambda: (
            (names := window_names(icon)) and names[0] == names[1] != first
            and e2e.TICKER_LINE.match(names[0])))
        print(f"window names: {first!r}, then {window_names(icon)[0]!r}")
        time.sleep(1.5)  # a few refresh cycles
        if open(log_path).read().count(NO_TRAY) != 1:
            e2e.fail("the no-tray notice was not said exactly once")
        if e2e.visible_windows(app.pid) != [icon]:
            e2e.fail(f"mapped windows besides the icon: {e2e.visible_windows(app.pid)}")

        e2e.xdotool("mousemove", "--window", icon, "11", "11")
        time.sleep(1.5)
        e2e.screenshot(os.path.join(artifacts, "xembed-tooltip.png"))

        # Left presses and double clicks open nothing.
        e2e.xdotool("click", "1")
        e2e.xdotool("click", "--repeat", "2", "1")
        time.sleep(0.3)
        if menus_of(app.pid, icon):
            e2e.fail("a left click opened something")

        open_menu(app.pid, icon)
        e2e.screenshot(os.path.join(artifacts, "xembed-menu.png"))
        e2e.xdotool("key", "Down", "Return")
        dialog = e2e.wait_for("the code dialog", lambda: e2e.window_named("銘柄"))
        e2e.xdotool("windowfocus", "--sync", dialog)
        time.sleep(0.3)
        e2e.screenshot(os.path.join(artifacts, "xembed-code-dialog.png"))
        asked_before = len(service.requested_codes())
        e2e.xdotool("type", "--delay", "20", "998405")
        e2e.xdotool("key", "Return")
        e2e.wait_for("the dialog to close", lambda: not e2e.window_named("銘柄"))
        e2e.wait_for("requests for 998405",
                     lambda: "998405" in service.requested_codes()[asked_before:])

        # A code that is no number is refused in the dialog, which stays open with it selected.
        # A code the service does not know opens one box, which stays open while the ticks go
        # on. The menu acts at once over it: 銘柄指定 opens the code dialog, and a good code is
        # fetched while the box is still open; then 終了 ends the program.
        open_menu(app.pid, icon)
        e2e.xdotool("key", "Down", "Return")
        dialog = e2e.wait_for("the code dialog", lambda: e2e.window_named("銘柄"))
        e2e.xdotool("windowfocus", "--sync", dialog)
        e2e.xdotool("type", "--delay", "20", "abc")
        e2e.xdotool("key", "Return")
        time.sleep(0.5)
        if not e2e.window_named("銘柄"):
            e2e.fail("the code dialog took letters")
        e2e.xdotool("type", "--delay", "20", "1")
        e2e.xdotool("key", "Return")
        e2e.wait_for("the dialog to close", lambda: not e2e.window_named("銘柄"))
        box = e2e.wait_for("the not-found box", lambda: menus_of(app.pid, icon))
        time.sleep(2.5)  # ticks that find the code unknown
        if len(menus_of(app.pid, icon)) != 1:
            e2e.fail(f"{len(menus_of(app.pid, icon))} boxes open after ticks on an unknown code")
        e2e.screenshot(os.path.join(artifacts, "xembed-error-box.png"))
        open_menu(app.pid, icon, besides=box)
        e2e.xdotool("key", "Down", "Return")
        dialog = e2e.wait_for("the code dialog over the box", lambda: e2e.window_named("銘柄"))
        e2e.xdotool("windowfocus", "--sync", dialog)
        asked_before = len(service.requested_codes())
        e2e.xdotool("type", "--delay", "20", "998407")
        e2e.xdotool("key", "Return")
        e2e.wait_for("the dialog to close", lambda: not e2e.window_named("銘柄"))
        e2e.wait_for("requests for 998407 with the box open",
                     lambda: "998407" in service.requested_codes()[asked_before:])
        if menus_of(app.pid, icon) != box:
            e2e.fail("the error box did not stay open alone")
        open_menu(app.pid, icon, besides=box)
        e2e.xdotool("key", "Down", "Return")
        dialog = e2e.wait_for("the code dialog over the box", lambda: e2e.window_named("銘柄"))
        e2e.xdotool("windowfocus", "--sync", dialog)
        time.sleep(0.3)  # a press in the instant the dialog maps can go unanswered
        open_menu(app.pid, icon, besides=box + [dialog])
        e2e.xdotool("key", "Up", "Return")
        code = e2e.exit_code(app)
        if code != 0:
            e2e.fail(f"exit code {code} after 終了 with the error box and the code dialog open")
        if e2e.visible_windows(app.pid):
            e2e.fail("windows left after 終了")

        # SIGTERM while the code dialog is open: the dialog and the icon go, exit code 0.
        app = subprocess.Popen([kabutray], env=e2e.kabutray_env(
            service.origin, os.environ["DBUS_SESSION_BUS_ADDRESS"]), stdout=log, stderr=log)
        icon = e2e.wait_for("the icon to dock again", lambda: e2e.visible_windows(app.pid))[0]
        open_menu(app.pid, icon)
        e2e.xdotool("key", "Down", "Return")
        e2e.wait_for("the code dialog", lambda: e2e.window_named("銘柄"))
        app.terminate()
        code = e2e.exit_code(app)
        if code != 0:
            e2e.fail(f"exit code {code} after SIGTERM with the dialog open")
        print("PASS: XEmbed path")
    finally:
        if app.poll() is None:
            app.kill()
        if tray is not None:
            tray.terminate()
            tray.wait(timeout=10)
        service.stop()


if __name__ == "__main__":
    main()
