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
import headless_session
import panel_steps
import screen_frames
import sni_bus
import vnc_input

WIDTH, HEIGHT, BAR = 1024, 600, 30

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
    """sway with wayvnc on a private bus; waybar started and stopped by the run. What
    panel_steps.panel_run asks of a desktop."""

    path, panel_name = "sni", "waybar"
    width, height, bar = WIDTH, HEIGHT, BAR

    def __init__(self, session, kabutray):
        self.session, self.kabutray = session, kabutray
        user = session.user
        self.runtime = session.private_dir("panel-runtime", user)
        home = session.private_dir("panel-home", user)
        self.app_runtime = session.private_dir("app-runtime")
        self.app_home = session.private_dir("app-home")
        base = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8"}
        self.bus_address = headless_session.start_bus(session, "bus", dict(base, HOME=home))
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
        port = headless_session.free_port()
        session.start("wayvnc", ["wayvnc", "-o", "HEADLESS-1", "127.0.0.1", str(port)],
                      self.panel_env, as_user=True)
        self.rfb = vnc_input.RFB(port)
        self.bus = sni_bus.Bus(self.bus_address)
        self.bus.listen(f"type='signal',interface='{sni_bus.ITEM_INTERFACE}'")
        self.waybar_config = session.write("waybar.json", WAYBAR_CONFIG)
        self.waybar_style = session.write("waybar.css", WAYBAR_STYLE)
        self.waybar = None
        self.waybar_runs = 0

    def close(self):
        self.rfb.close()
        self.bus.close()

    def start_panel(self):
        """Starts waybar; returns when its watcher says a host is there."""
        self.waybar_runs += 1
        self.waybar = self.session.start(
            f"waybar-{self.waybar_runs}", ["waybar", "-c", self.waybar_config, "-s",
                                           self.waybar_style], self.panel_env, as_user=True)
        started = time.monotonic()
        self.bus.pump_until("waybar's watcher", self.bus.host_registered, timeout=15)
        return started

    def stop_panel(self, sig=signal.SIGTERM):
        self.session.stop_one(self.waybar, sig)
        self.bus.pump_until("waybar's watcher to leave",
                            lambda: self.bus.host_registered() is None, timeout=10)
        self.waybar = None

    def start_kabutray(self, origin, name):
        env = dict(self.client_env, QT_QPA_PLATFORM="wayland", KABUTRAY_QUOTE_ORIGIN=origin,
                   no_proxy="127.0.0.1")
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        return self.session.start(name, [self.kabutray, ], env)

    def icons(self, app):
        item = self.bus.item_of(app.pid)
        return [("sni", item)] if item else []

    def visible_windows(self, app):
        return []  # a native Wayland client has no X11 windows

    def move(self, x, y):
        self.rfb.move(x, y, steps=10)  # waybar drops a click no motion led to

    def click(self, button):
        self.rfb.click(button)

    def type_line(self, text):
        self.rfb.type(text)
        self.rfb.key(self.rfb.RETURN)

    def hover_point(self, icon):
        return icon[0] + 3, icon[3] - 3  # the pointer's image off the icon

    def code_dialog(self):
        return dialog_node(self)

    def check_code_dialog(self, found, findings):
        node, floating = found
        rect = node["rect"]
        print(f"code dialog: floating={floating} rect={rect}")
        findings.expect(floating and rect["width"] < WIDTH // 2 and rect["height"] < HEIGHT // 2,
                        f"the code dialog is tiled, not floating: {rect}")

    def grab(self):
        ppm = subprocess.run(["grim", "-t", "ppm", "-"], env=self.client_env, check=True,
                             capture_output=True, timeout=20).stdout
        return screen_frames.Frame(ppm)

    def screenshot(self, name, box=None):
        path = self.session.artifact(name)
        geometry = ["-g", f"{box[0]},{box[1]} {box[2] - box[0]}x{box[3] - box[1]}"] if box else []
        subprocess.run(["grim", *geometry, path], env=self.client_env, check=True, timeout=20)
        print(f"screenshot: {path}")

    def before_popup(self):
        """The screen before a popup, with where the pointer was."""
        frame = self.grab()
        frame.pointer = self.rfb.x, self.rfb.y
        return frame

    def popup(self, before):
        """The box of a popup over the frame `before`, the pointer's images left out."""
        ignore = (screen_frames.pointer_box(*before.pointer),
                  screen_frames.pointer_box(self.rfb.x, self.rfb.y))
        return screen_frames.popup_box(self.grab(), before, BAR, ignore)

    def tree(self):
        out = subprocess.run(["swaymsg", "-s", self.sway_ipc, "-r", "-t", "get_tree"],
                             capture_output=True, check=True, timeout=10).stdout
        return json.loads(out)

    def icon_box(self, frame):
        """Where the tray draws something at the right end of the bar, or None."""
        background = frame.pixel(WIDTH // 2, BAR // 2)
        plain = screen_frames.Frame.plain(background, frame)
        return frame.changed_box(plain, top=2, bottom=BAR - 2, left=WIDTH // 2,
                                 ignore=[screen_frames.pointer_box(self.rfb.x, self.rfb.y)])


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


def main():
    kabutray, service_script, artifacts = sys.argv[1:4]
    tooltip_only = sys.argv[4:] == ["--tooltip-only"]  # scripts/screenshots
    headless_session.require("sway", "waybar", "wayvnc", "grim", "swaymsg", "setpriv",
                             "dbus-daemon")
    findings = panel_steps.run_desktop(
        "waybar", artifacts, service_script, lambda session: Desktop(session, kabutray),
        lambda desktop, service, findings: panel_steps.panel_run(
            desktop, service, findings, tooltip_only, restart_signal=signal.SIGKILL),
        user=headless_session.panel_user())
    if tooltip_only:
        return
    findings.done("waybar on sway")


if __name__ == "__main__":
    main()
