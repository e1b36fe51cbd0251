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
import signal
import subprocess
import sys
import time

import e2e_common as e2e
import headless_session
import panel_steps
import screen_frames
import sni_bus
import x11_tray

WIDTH, HEIGHT, BAR = 1024, 600, 30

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
    """Xvfb, xfwm4 and a private bus; xfce4-panel started and stopped by the run. What
    panel_steps.panel_run asks of a desktop."""

    panel_name = "the panel"
    width, height, bar = WIDTH, HEIGHT, BAR

    def __init__(self, session, path, kabutray):
        self.session, self.path, self.kabutray = session, path, kabutray
        home = session.private_dir("panel-home")
        app_home = session.private_dir("app-home")
        session.write("panel-home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                      PANEL_XML)
        display = headless_session.start_xvfb(session, WIDTH, HEIGHT)

        def env(home, runtime):
            return {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "DISPLAY": display,
                    "HOME": home, "XDG_RUNTIME_DIR": runtime,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share")}
        self.panel_env = env(home, session.private_dir("panel-runtime"))
        self.app_env = env(app_home, session.private_dir("app-runtime"))
        os.environ["DISPLAY"] = display  # for xdotool, xprop and import
        self.bus_address = headless_session.start_bus(session, "bus", self.panel_env)
        self.panel_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self.app_env["DBUS_SESSION_BUS_ADDRESS"] = (
            self.bus_address if path == "sni"
            else headless_session.start_bus(session, "app-bus", self.app_env))
        self.bus = sni_bus.Bus(self.bus_address)
        self.bus.listen(f"type='signal',interface='{sni_bus.ITEM_INTERFACE}'")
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

    def stop_panel(self, sig=signal.SIGTERM):
        self.session.stop_one(self.panel, sig)
        self.bus.pump_until("the panel's watcher to leave",
                            lambda: self.bus.host_registered() is None, timeout=10)
        self.panel = None

    def start_kabutray(self, origin, name):
        env = dict(self.app_env, QT_QPA_PLATFORM="xcb", KABUTRAY_QUOTE_ORIGIN=origin,
                   no_proxy="127.0.0.1")
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        return self.session.start(name, [self.kabutray], env)

    def grab(self):
        return screen_frames.grab()

    def screenshot(self, name, box=None):
        path = self.session.artifact(name)
        crop = ["-crop", f"{box[2] - box[0]}x{box[3] - box[1]}+{box[0]}+{box[1]}",
                "+repage"] if box else []
        subprocess.run(["import", "-window", "root", *crop, path], check=True, timeout=20)
        print(f"screenshot: {path}")

    def icon_box(self, frame):
        """Where the systray draws something at the right end of the panel, or None."""
        plain = screen_frames.Frame.plain(frame.pixel(WIDTH // 2, BAR // 2), frame)
        return frame.changed_box(plain, top=2, bottom=BAR - 2, left=WIDTH // 2)

    def icons(self, app):
        """kabutray's icons: ("sni", item) on the panel's bus, ("xembed", window) docked."""
        found = []
        item = self.bus.item_of(app.pid)
        if item:
            found.append(("sni", item))
        for window in e2e.visible_windows(app.pid):
            if x11_tray.docked(window):
                found.append(("xembed", window))
        return found

    def visible_windows(self, app):
        return e2e.visible_windows(app.pid)

    def before_popup(self):
        return self.grab()

    def popup(self, before):
        return screen_frames.popup_box(self.grab(), before, BAR)

    def hover_point(self, icon):
        return screen_frames.centre(icon)

    def move(self, x, y):
        """Pointer motion in steps, as a hand moves it."""
        location = dict(f.split(":") for f in e2e.xdotool("getmouselocation")[:2])
        x0, y0 = int(location["x"]), int(location["y"])
        for i in range(1, 7):
            e2e.xdotool("mousemove", str(x0 + (x - x0) * i // 6), str(y0 + (y - y0) * i // 6))
            time.sleep(0.02)

    def click(self, button):
        e2e.xdotool("click", str(button))

    def type_line(self, text):
        e2e.xdotool("type", "--delay", "20", text)
        e2e.xdotool("key", "Return")

    def code_dialog(self):
        return e2e.window_named("銘柄")

    def check_code_dialog(self, found, findings):
        pass


def main():
    path, kabutray, service_script, artifacts = sys.argv[1:5]
    tooltip_only = sys.argv[5:] == ["--tooltip-only"]  # scripts/screenshots
    headless_session.require("Xvfb", "xfwm4", "xfce4-panel", "xdotool", "xprop", "xwininfo",
                             "import", "dbus-daemon")
    findings = panel_steps.run_desktop(
        f"xfce-{path}", artifacts, service_script,
        lambda session: Desktop(session, path, kabutray),
        lambda desktop, service, findings: panel_steps.panel_run(
            desktop, service, findings, tooltip_only, layout_pause=0.5))  # the systray lays out
    if tooltip_only:
        return
    findings.done(f"xfce4-panel, {path}")


if __name__ == "__main__":
    main()
