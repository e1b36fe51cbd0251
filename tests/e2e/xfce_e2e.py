# SPDX-License-Identifier: MIT
"""kabutray end to end in xfce4-panel's systray on X11 (Xvfb, xfwm4 without its compositor,
the panel from a pre-seeded xfconf file: clock, an expanding separator, systray), against the
sample quote service, on one of the two paths:

  sni     kabutray on the panel's session bus: a StatusNotifierItem in the systray;
  xembed  kabutray on an empty bus of its own: an XEmbed icon in the same systray.

Checks: one icon appears (and only one); the ticker line reaches the user: as ToolTip and
XAyatanaLabel (sni), as the icon window's WM_NAME and _NET_WM_NAME (xembed), and as the tooltip
on hover (both, screenshot); a right click opens the menu, whose code entry opens the code
dialog, and a typed code switches the requests; 終了 exits 0 and the icon goes. Then kabutray
started 3 s before the panel gets its icon within 5 s of the panel.

usage: xfce_e2e.py sni|xembed KABUTRAY QUOTE_SERVICE ARTIFACT_DIR [--tooltip-only]
(--tooltip-only stops after the tooltip's screenshot, for scripts/screenshots)
"""

import os
import subprocess
import sys
import time

import e2e_common as e2e
import hosts_common as hosts

WIDTH, HEIGHT, BAR = 1024, 600, 30
ICON_WAIT = 5.0  # a late panel gets the icon within this

PANEL_XML = f"""<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{BAR}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="clock"/>
    <property name="plugin-2" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-3" type="string" value="systray"/>
  </property>
</channel>
"""


class Desktop:
    def __init__(self, session, path, kabutray):
        self.session, self.path, self.kabutray = session, path, kabutray
        home = session.private_dir("panel-home")
        app_home = session.private_dir("app-home")
        session.write("panel-home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                      PANEL_XML)
        display = hosts.start_xvfb(session, WIDTH, HEIGHT)

        def env(home, runtime):
            return {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "DISPLAY": display,
                    "HOME": home, "XDG_RUNTIME_DIR": runtime,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share")}
        self.panel_env = env(home, session.private_dir("panel-runtime"))
        self.app_env = env(app_home, session.private_dir("app-runtime"))
        os.environ["DISPLAY"] = display  # for xdotool, xprop and import
        self.bus_address = hosts.start_bus(session, "bus", self.panel_env)
        self.panel_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self.app_env["DBUS_SESSION_BUS_ADDRESS"] = (
            self.bus_address if path == "sni" else hosts.start_bus(session, "app-bus",
                                                                   self.app_env))
        self.bus = hosts.Bus(self.bus_address)
        self.bus.listen(f"type='signal',interface='{hosts.ITEM_INTERFACE}'")
        session.start("xfwm4", ["xfwm4", "--compositor=off"], self.panel_env)
        e2e.wait_for("xfwm4", lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
            text=True).stdout, timeout=10)
        self.panel = None
        self.panel_runs = 0

    def close(self):
        self.bus.close()

    def start_panel(self):
        """Starts the panel; returns when its watcher says a host is there."""
        self.panel_runs += 1
        self.panel = self.session.start(f"panel-{self.panel_runs}", ["xfce4-panel"],
                                        self.panel_env)
        started = time.monotonic()
        self.bus.pump_until("the panel's watcher", self.bus.host_registered, timeout=15)
        return started

    def stop_panel(self):
        self.session.stop_one(self.panel)
        self.bus.pump_until("the panel's watcher to leave",
                            lambda: self.bus.host_registered() is None, timeout=10)
        self.panel = None

    def start_kabutray(self, origin, name):
        env = dict(self.app_env, QT_QPA_PLATFORM="xcb", KABUTRAY_QUOTE_ORIGIN=origin,
                   no_proxy="127.0.0.1")
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        return self.session.start(name, [self.kabutray], env)

    def grab(self):
        return hosts.grab()

    def screenshot(self, name, box=None):
        path = self.session.artifact(name)
        crop = ["-crop", f"{box[2] - box[0]}x{box[3] - box[1]}+{box[0]}+{box[1]}",
                "+repage"] if box else []
        subprocess.run(["import", "-window", "root", *crop, path], check=True, timeout=20)
        print(f"screenshot: {path}")

    def icon_box(self, frame):
        """Where the systray draws something at the right end of the panel, or None."""
        plain = hosts.Frame.plain(frame.pixel(WIDTH // 2, BAR // 2), frame)
        return frame.changed_box(plain, top=2, bottom=BAR - 2, left=WIDTH // 2)

    def icons(self, app):
        """kabutray's icons: ("sni", item) on the panel's bus, ("xembed", window) docked."""
        found = []
        item = self.bus.item_of(app.pid)
        if item:
            found.append(("sni", item))
        for window in e2e.visible_windows(app.pid):
            if hosts.docked(window):
                found.append(("xembed", window))
        return found

    def popup(self, before):
        return hosts.popup_box(self.grab(), before, BAR)


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def move(x, y):
    """Pointer motion in steps, as a hand moves it."""
    location = dict(f.split(":") for f in e2e.xdotool("getmouselocation")[:2])
    x0, y0 = int(location["x"]), int(location["y"])
    for i in range(1, 7):
        e2e.xdotool("mousemove", str(x0 + (x - x0) * i // 6), str(y0 + (y - y0) * i // 6))
        time.sleep(0.02)


def open_menu(desktop, icon):
    move(WIDTH // 2, HEIGHT // 2)
    time.sleep(0.5)  # a tooltip that was open closes
    before = desktop.grab()
    move(*centre(icon))
    e2e.xdotool("click", "3")
    e2e.wait_for("the menu", lambda: desktop.popup(before), timeout=10, step=0.1)
    time.sleep(0.3)  # drawn in full
    return desktop.popup(before)


def choose(box, entry):
    x, y = hosts.menu_entries(box)[entry]
    move(x, y)
    time.sleep(0.2)
    e2e.xdotool("click", "1")


def enter_code(desktop, service, code, settle=0.3):
    """Types `code` into the code dialog that 銘柄指定 opens, confirms it, and waits for its
    requests; returns how many requests came before."""
    e2e.wait_for("the code dialog", lambda: e2e.window_named("銘柄"), timeout=10)
    time.sleep(settle)
    desktop.screenshot("code-dialog.png")
    asked_before = len(service.requested_codes())
    e2e.xdotool("type", "--delay", "20", code)
    e2e.xdotool("key", "Return")
    e2e.wait_for("the dialog to close", lambda: not e2e.window_named("銘柄"), timeout=10)
    e2e.wait_for(f"requests for {code}", lambda: code in service.requested_codes()[asked_before:])
    return asked_before


def check_ticker(desktop, app, kind, handle, first_page, findings):
    """The ticker line where this path's host shows it; returns it and when it came."""
    if kind == "sni":
        line = desktop.bus.pump_until("a ticker line in the ToolTip", lambda: e2e.TICKER_LINE.match(
            desktop.bus.tip(handle) or "") and desktop.bus.tip(handle))
        line_after = time.monotonic() - first_page
        hosts.check_item_texts(desktop.bus, handle, findings)
        if e2e.visible_windows(app.pid):
            findings.expect(False, "an XEmbed window besides the item")
        return line, line_after
    names = e2e.wait_for("a ticker line as the icon window's name", lambda: all(
        e2e.TICKER_LINE.match(n or "") for n in hosts.window_names(handle)) and hosts.window_names(handle),
        timeout=10)
    line_after = time.monotonic() - first_page
    findings.expect(names[0] == names[1], f"WM_NAME {names[0]!r}, _NET_WM_NAME {names[1]!r}")
    later = e2e.wait_for("the window name to follow the tip", lambda: hosts.window_names(handle)[1]
                         != names[1] and hosts.window_names(handle), timeout=10)
    print(f"window name {names[1]!r}, then {later[1]!r}")
    findings.expect(e2e.TICKER_LINE.match(later[1] or ""), f"window name {later[1]!r}")
    findings.expect(not desktop.bus.items(), "an item on the panel's bus besides the XEmbed icon")
    return names[1], line_after


def run(desktop, service, findings, tooltip_only):
    session, path = desktop.session, desktop.path

    desktop.start_panel()
    time.sleep(0.5)  # the systray lays out
    started = time.monotonic()
    app = desktop.start_kabutray(service.origin, "kabutray")
    first_page = e2e.wait_for("the first page", lambda: service.requested_codes()
                              and time.monotonic(), timeout=10)
    icons = desktop.bus.pump_until("the icon", lambda: desktop.icons(app), timeout=10)
    kind, handle = icons[0]
    icon = e2e.wait_for("the icon drawn", lambda: desktop.icon_box(desktop.grab()), timeout=10,
                        step=0.1)
    print(f"{kind} icon {icon} {hosts.since(started):.2f} s after the start")
    findings.expect(kind == path, f"a {kind} icon on the {path} path")
    line, line_after = check_ticker(desktop, app, kind, handle, first_page, findings)
    print(f"ticker line {line!r} by {line_after:.2f} s after the first page")
    findings.expect(line_after <= 2.0, f"ticker line {line_after:.2f} s after the first page")
    findings.expect(len(desktop.icons(app)) == 1, f"icons: {desktop.icons(app)}")

    move(WIDTH // 2, HEIGHT // 2)
    time.sleep(0.3)
    before = desktop.grab()
    move(*centre(icon))
    e2e.wait_for("the tooltip", lambda: desktop.popup(before), timeout=10, step=0.2)
    time.sleep(0.5)  # drawn in full
    tooltip = desktop.popup(before)
    desktop.screenshot("tooltip.png", (min(tooltip[0], icon[0]) - 60, 0, WIDTH,
                                       min(HEIGHT, tooltip[3] + 12)))
    if tooltip_only:
        return

    menu = open_menu(desktop, icon)
    desktop.screenshot("menu.png", (max(0, menu[0] - 40), 0, WIDTH, min(HEIGHT, menu[3] + 12)))
    choose(menu, "銘柄指定")
    asked_before = enter_code(desktop, service, "7203")
    codes = service.requested_codes()
    after = codes[codes.index("7203", asked_before):]
    if any(code != "7203" for code in after):
        e2e.fail(f"requests after the switch: {after}")

    menu = open_menu(desktop, icon)
    choose(menu, "終了")
    code = e2e.exit_code(app)
    if code != 0:
        e2e.fail(f"exit code {code} after 終了")
    session.processes.remove(app)
    desktop.bus.pump_until("the item to leave the watcher", lambda: not any(
        kind == "sni" and item[0] == handle[0] for item in desktop.bus.items()), timeout=5)
    move(WIDTH // 2, HEIGHT // 2)
    e2e.wait_for("the icon to leave the panel", lambda: not desktop.icon_box(desktop.grab()),
                 timeout=5, step=0.1)

    # kabutray first, the panel 3 s later.
    desktop.stop_panel()
    app = desktop.start_kabutray(service.origin, "kabutray-late")
    time.sleep(3)
    panel = desktop.start_panel()
    late, icons = None, []
    deadline = panel + 10
    while time.monotonic() < deadline:
        icons = desktop.icons(app)
        if icons and desktop.icon_box(desktop.grab()):
            late = hosts.since(panel)
            break
        desktop.bus.pump(0.1)
    print(f"late start: {icons[0][0] if icons else 'no'} icon "
          f"{'never' if late is None else f'{late:.2f} s'} after the panel")
    if findings.expect(late is not None and late <= ICON_WAIT,
                       f"started 3 s before the panel, icon after {late} s"):
        time.sleep(1)  # a second icon would show by now
        findings.expect(len(desktop.icons(app)) == 1, f"icons: {desktop.icons(app)}")
        findings.expect(icons[0][0] == path, f"a {icons[0][0]} icon on the {path} path")
        desktop.screenshot("late-start.png", (WIDTH - 200, 0, WIDTH, BAR))
    app.terminate()
    code = e2e.exit_code(app)
    session.processes.remove(app)
    findings.expect(code == 0, f"exit code {code} after SIGTERM")


def main():
    path, kabutray, service_script, artifacts = sys.argv[1:5]
    tooltip_only = sys.argv[5:] == ["--tooltip-only"]  # scripts/screenshots
    hosts.require("Xvfb", "xfwm4", "xfce4-panel", "xdotool", "xprop", "xwininfo", "import",
                  "dbus-daemon")
    findings = hosts.run_desktop(
        f"xfce-{path}", artifacts, service_script,
        lambda session: Desktop(session, path, kabutray),
        lambda desktop, service, findings: run(desktop, service, findings, tooltip_only))
    if tooltip_only:
        return
    findings.done(f"xfce4-panel, {path}")


if __name__ == "__main__":
    main()
