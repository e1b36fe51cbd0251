# SPDX-License-Identifier: MIT
"""kabutray end to end in waybar's tray on a headless sway, as a native Wayland client, against
the sample quote service. sway, waybar and wayvnc run as `nobody` when the run is root (sway
will not run as root), each with a private XDG_RUNTIME_DIR and HOME; kabutray runs as the test's
user with its own. One private session bus joins them. wayvnc is the seat's pointer and
keyboard, driven over RFB.

Checks: the item registers with waybar's watcher and its icon is drawn; ToolTip and
XAyatanaLabel carry the ticker line; hovering shows the tooltip; a right click opens the menu,
whose code entry opens the code dialog (floating, not tiled), and a typed code switches the
requests; waybar killed and started again gets the icon back; 終了 exits 0 and the item
leaves the watcher and the bar. Then kabutray started 3 s before waybar gets its icon within 5 s of the panel.
Screenshots go to the artefact folder.

usage: waybar_e2e.py KABUTRAY QUOTE_SERVICE ARTIFACT_DIR [--tooltip-only]
(--tooltip-only stops after the tooltip's screenshot, for scripts/screenshots)
"""

import glob
import json
import os
import signal
import subprocess
import sys
import time

import e2e_common as e2e
import hosts_common as hosts

WIDTH, HEIGHT, BAR = 1024, 600, 30
ICON_WAIT = 5.0  # a late panel gets the icon within this

SWAY_CONFIG = f"""output HEADLESS-1 resolution {WIDTH}x{HEIGHT} position 0 0 bg #336699 solid_color
default_border none
xwayland disable
"""
WAYBAR_CONFIG = json.dumps({
    "layer": "top", "position": "top", "height": BAR, "modules-left": ["clock"],
    "modules-right": ["tray"], "clock": {"format": "{:%H:%M}"},
    "tray": {"icon-size": 24, "spacing": 4}})
WAYBAR_STYLE = """* { font-family: "IPAGothic", sans-serif; font-size: 14px; }
window#waybar { background: #dcdad5; color: #222222; }
tooltip { background: #222222; }
tooltip label { color: #ffffff; }
"""


class Desktop:
    """sway with wayvnc on a private bus; waybar started and stopped by the run."""

    def __init__(self, session, kabutray):
        self.session, self.kabutray = session, kabutray
        user = session.user
        self.runtime = session.private_dir("panel-runtime", user)
        home = session.private_dir("panel-home", user)
        self.app_runtime = session.private_dir("app-runtime")
        self.app_home = session.private_dir("app-home")
        base = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8"}
        self.bus_address = hosts.start_bus(session, "bus", dict(base, HOME=home))
        self.panel_env = dict(base, HOME=home, XDG_RUNTIME_DIR=self.runtime,
                              XDG_CONFIG_HOME=os.path.join(home, ".config"),
                              DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        sway_env = dict(self.panel_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman")
        config = session.write("sway.conf", SWAY_CONFIG)
        session.start("sway", ["sway", "-c", config], sway_env, as_user=True)
        socket = e2e.wait_for("the Wayland socket", lambda: [
            p for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
            if not p.endswith(".lock")], timeout=10)[0]
        self.sway_ipc = e2e.wait_for("sway's IPC socket", lambda: glob.glob(
            os.path.join(self.runtime, "sway-ipc.*.sock")), timeout=10)[0]
        self.panel_env["WAYLAND_DISPLAY"] = os.path.basename(socket)
        # Clients of the test's user reach the socket by its full path.
        self.client_env = dict(base, HOME=self.app_home, XDG_RUNTIME_DIR=self.app_runtime,
                               WAYLAND_DISPLAY=socket, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        port = hosts.free_port()
        session.start("wayvnc", ["wayvnc", "-o", "HEADLESS-1", "127.0.0.1", str(port)],
                      self.panel_env, as_user=True)
        self.rfb = hosts.RFB(port)
        self.bus = hosts.Bus(self.bus_address)
        self.bus.listen(f"type='signal',interface='{hosts.ITEM_INTERFACE}'")
        self.waybar_config = session.write("waybar.json", WAYBAR_CONFIG)
        self.waybar_style = session.write("waybar.css", WAYBAR_STYLE)
        self.waybar = None
        self.waybar_runs = 0

    def close(self):
        self.rfb.close()
        self.bus.close()

    def start_waybar(self):
        """Starts waybar; returns when its watcher says a host is there."""
        self.waybar_runs += 1
        self.waybar = self.session.start(
            f"waybar-{self.waybar_runs}", ["waybar", "-c", self.waybar_config, "-s",
                                           self.waybar_style], self.panel_env, as_user=True)
        started = time.monotonic()
        self.bus.pump_until("waybar's watcher", self.bus.host_registered, timeout=15)
        return started

    def stop_waybar(self, sig=signal.SIGTERM):
        self.session.stop_one(self.waybar, sig)
        self.bus.pump_until("waybar's watcher to leave",
                            lambda: self.bus.host_registered() is None, timeout=10)
        self.waybar = None

    def start_kabutray(self, origin, name):
        env = dict(self.client_env, QT_QPA_PLATFORM="wayland", KABUTRAY_QUOTE_ORIGIN=origin,
                   no_proxy="127.0.0.1")
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        return self.session.start(name, [self.kabutray, ], env)

    def grab(self):
        ppm = subprocess.run(["grim", "-t", "ppm", "-"], env=self.client_env, check=True,
                             capture_output=True, timeout=20).stdout
        return hosts.Frame(ppm)

    def screenshot(self, name, box=None):
        path = self.session.artifact(name)
        geometry = ["-g", f"{box[0]},{box[1]} {box[2] - box[0]}x{box[3] - box[1]}"] if box else []
        subprocess.run(["grim", *geometry, path], env=self.client_env, check=True, timeout=20)
        print(f"screenshot: {path}")

    def popup(self, before):
        """The box of a popup over the frame `before`, the pointer's images left out."""
        ignore = (hosts.pointer_box(*before.pointer), hosts.pointer_box(self.rfb.x, self.rfb.y))
        return hosts.popup_box(self.grab(), before, BAR, ignore)

    def tree(self):
        out = subprocess.run(["swaymsg", "-s", self.sway_ipc, "-r", "-t", "get_tree"],
                             capture_output=True, check=True, timeout=10).stdout
        return json.loads(out)

    def settled_icon(self, what):
        """The icon's box once two grabs 0.2 s apart agree (a starting bar lays out twice)."""
        last = [None]

        def settled():
            box = self.icon_box(self.grab())
            same = box is not None and box == last[0]
            last[0] = box
            return box if same else None
        return e2e.wait_for(what, settled, timeout=10, step=0.2)

    def icon_box(self, frame):
        """Where the tray draws something at the right end of the bar, or None."""
        background = frame.pixel(WIDTH // 2, BAR // 2)
        plain = hosts.Frame.plain(background, frame)
        return frame.changed_box(plain, top=2, bottom=BAR - 2, left=WIDTH // 2,
                                 ignore=[hosts.pointer_box(self.rfb.x, self.rfb.y)])


def find_node(node, predicate):
    if predicate(node):
        return node, False
    for child in node.get("nodes", []):
        found = find_node(child, predicate)
        if found:
            return found
    for child in node.get("floating_nodes", []):
        if predicate(child):
            return child, True
        found = find_node(child, predicate)
        if found:
            return found
    return None


def dialog_node(desktop):
    return find_node(desktop.tree(), lambda n: n.get("name") == "銘柄"
                     and n.get("type") in ("con", "floating_con"))


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def open_menu(desktop, icon):
    """Right click on the icon; returns the menu's box on the screen."""
    rfb = desktop.rfb
    rfb.move(WIDTH // 2, HEIGHT // 2)
    time.sleep(0.6)  # a tooltip that was open closes
    before = desktop.grab()
    before.pointer = rfb.x, rfb.y
    rfb.move(*centre(icon), steps=6)
    rfb.click(3)

    e2e.wait_for("the menu", lambda: desktop.popup(before), timeout=10, step=0.1)
    time.sleep(0.3)  # drawn in full
    return desktop.popup(before)


def choose(desktop, box, entry):
    """Moves onto the menu entry in steps (waybar drops a click no motion led to), clicks."""
    x, y = hosts.menu_entries(box)[entry]
    desktop.rfb.move(x, y, steps=10)
    time.sleep(0.2)
    desktop.rfb.click(1)


def run(desktop, service, findings, tooltip_only):
    session = desktop.session

    # waybar up first: the icon, the ticker line, the menu, the dialog and the exit.
    desktop.start_waybar()
    started = time.monotonic()
    app = desktop.start_kabutray(service.origin, "kabutray")
    first_page = e2e.wait_for("the first page", lambda: service.requested_codes()
                              and time.monotonic(), timeout=10)
    item = desktop.bus.pump_until("the item to register",
                                  lambda: desktop.bus.item_of(app.pid), timeout=10)
    line = desktop.bus.pump_until("a ticker line in the ToolTip", lambda: e2e.TICKER_LINE.match(
        desktop.bus.tip(item) or "") and desktop.bus.tip(item))
    line_after = time.monotonic() - first_page
    icon = desktop.settled_icon("the icon in the bar")
    print(f"icon {icon} {hosts.since(started):.2f} s after the start; "
          f"ticker line {line!r} {line_after:.2f} s after the first page")
    findings.expect(line_after <= 2.0, f"ticker line {line_after:.2f} s after the first page")
    hosts.check_item_texts(desktop.bus, item, findings)

    desktop.rfb.move(WIDTH // 2, HEIGHT // 2)
    time.sleep(0.3)
    before = desktop.grab()
    before.pointer = desktop.rfb.x, desktop.rfb.y
    desktop.rfb.move(icon[0] + 3, icon[3] - 3)  # the pointer's image off the icon
    e2e.wait_for("the tooltip", lambda: desktop.popup(before), timeout=10, step=0.2)
    time.sleep(0.5)  # drawn in full
    tooltip = desktop.popup(before)
    desktop.screenshot("tooltip.png", (min(tooltip[0], icon[0]) - 60, 0, WIDTH,
                                       min(HEIGHT, tooltip[3] + 12)))
    print(f"tooltip at {tooltip}, tip now {desktop.bus.tip(item)!r}")
    if tooltip_only:
        return

    menu = open_menu(desktop, icon)
    desktop.screenshot("menu.png", (max(0, menu[0] - 40), 0, WIDTH, min(HEIGHT, menu[3] + 12)))
    choose(desktop, menu, "銘柄指定")
    node, floating = e2e.wait_for("the code dialog", lambda: dialog_node(desktop), timeout=10)
    time.sleep(0.3)
    desktop.screenshot("code-dialog.png")
    rect = node["rect"]
    print(f"code dialog: floating={floating} rect={rect}")
    findings.expect(floating and rect["width"] < WIDTH // 2 and rect["height"] < HEIGHT // 2,
                    f"the code dialog is tiled, not floating: {rect}")
    asked_before = len(service.requested_codes())
    desktop.rfb.type("7203")
    desktop.rfb.key(desktop.rfb.RETURN)
    e2e.wait_for("the dialog to close", lambda: not dialog_node(desktop), timeout=10)
    e2e.wait_for("requests for 7203", lambda: "7203" in service.requested_codes()[asked_before:])
    codes = service.requested_codes()
    after = codes[codes.index("7203", asked_before):]
    if any(code != "7203" for code in after):
        e2e.fail(f"requests after the switch: {after}")

    # A waybar that crashes and comes back gets the item again.
    desktop.stop_waybar(signal.SIGKILL)
    restarted = desktop.start_waybar()
    desktop.bus.pump_until("the item after the restart", lambda: desktop.bus.item_of(app.pid),
                           timeout=10)
    e2e.wait_for("the icon after the restart", lambda: desktop.icon_box(desktop.grab()),
                 timeout=10, step=0.1)
    back_after = hosts.since(restarted)
    icon = desktop.settled_icon("the icon to settle")
    desktop.screenshot("restart.png", (WIDTH - 200, 0, WIDTH, BAR))
    print(f"icon back {back_after:.2f} s after waybar's restart")
    findings.expect(back_after <= ICON_WAIT, f"icon back {back_after:.2f} s after the restart")

    menu = open_menu(desktop, icon)
    choose(desktop, menu, "終了")
    code = e2e.exit_code(app)
    if code != 0:
        e2e.fail(f"exit code {code} after 終了")
    session.processes.remove(app)
    desktop.bus.pump_until("the item to leave the watcher",
                           lambda: not desktop.bus.item_of(app.pid) and not any(
                               name == item[0] for name, _ in desktop.bus.items()), timeout=5)
    desktop.rfb.move(WIDTH // 2, HEIGHT // 2)
    e2e.wait_for("the icon to leave the bar", lambda: not desktop.icon_box(desktop.grab()),
                 timeout=5, step=0.1)

    # kabutray first, waybar 3 s later.
    desktop.stop_waybar()
    app = desktop.start_kabutray(service.origin, "kabutray-late")
    time.sleep(3)
    panel = desktop.start_waybar()
    late = None
    deadline = panel + 10
    while time.monotonic() < deadline:
        if desktop.bus.item_of(app.pid) and desktop.icon_box(desktop.grab()):
            late = hosts.since(panel)
            break
        desktop.bus.pump(0.1)
    print(f"late start: icon {'never' if late is None else f'{late:.2f} s'} after waybar")
    if findings.expect(late is not None and late <= ICON_WAIT,
                       f"started 3 s before waybar, icon after {late} s"):
        desktop.screenshot("late-start.png", (WIDTH - 200, 0, WIDTH, BAR))
    app.terminate()
    code = e2e.exit_code(app)
    session.processes.remove(app)
    findings.expect(code == 0, f"exit code {code} after SIGTERM")


def main():
    kabutray, service_script, artifacts = sys.argv[1:4]
    tooltip_only = sys.argv[4:] == ["--tooltip-only"]  # scripts/screenshots
    hosts.require("sway", "waybar", "wayvnc", "grim", "swaymsg", "setpriv", "dbus-daemon")
    findings = hosts.run_desktop(
        "waybar", artifacts, service_script, lambda session: Desktop(session, kabutray),
        lambda desktop, service, findings: run(desktop, service, findings, tooltip_only),
        user=hosts.panel_user())
    if tooltip_only:
        return
    findings.done("waybar on sway")


if __name__ == "__main__":
    main()
