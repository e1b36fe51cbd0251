# SPDX-License-Identifier: MIT
"""kabutray in GNOME Shell (X11, on Xvfb) with the AppIndicator extension, against the sample
quote service: by hand, since GNOME Shell is too big a package for every CI run.

Checks: the item registers with the extension's watcher; its XAyatanaLabel, which the extension
shows beside the icon (it shows no tooltips), carries the ticker line and follows the tip; a
right click opens the menu, whose code entry opens the code dialog, and a typed code switches the
requests; 終了 exits 0 and the item goes. Then kabutray started 3 s before the shell gets its
icon within 5 s of the shell. Screenshots (the label in the top bar, the menu) go to the
artefact folder.

usage: gnome_e2e.py KABUTRAY QUOTE_SERVICE ARTIFACT_DIR [--label-only]
(--label-only stops after the label's screenshot, for scripts/screenshots)
"""

import os
import subprocess
import sys
import time

import e2e_common as e2e
import headless_session
import panel_steps
import screen_frames
import sni_bus
import xfce_e2e as x11

WIDTH, HEIGHT, BAR = x11.WIDTH, x11.HEIGHT, 32
ICON_WAIT = 5.0
EXTENSION = "ubuntu-appindicators@ubuntu.com"
SHELL = ["gnome-shell", "--x11", "--replace", "--sm-disable"]
# The extension on; no welcome tour, no banners (a headless session has things to say) over the
# menu, no screen blanking during a run. Only the first is a must.
SETTINGS = (("org.gnome.shell", "enabled-extensions", f"['{EXTENSION}']", True),
            ("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'", False),
            ("org.gnome.desktop.notifications", "show-banners", "false", False),
            ("org.gnome.desktop.session", "idle-delay", "0", False))


# GNOME Shell as this run and scripts/try-desktop start it.

def require_shell():
    """Skips (77) where GNOME Shell or its AppIndicator extension is not installed."""
    headless_session.require("gnome-shell", "gsettings")
    if not os.path.isdir(f"/usr/share/gnome-shell/extensions/{EXTENSION}"):
        print("SKIP: gnome-shell-extension-appindicator is not installed")
        sys.exit(headless_session.SKIP)


def shell_env(env):
    """Writes the shell's settings into the dconf of env's HOME (over env's session bus) and
    returns the environment the shell runs in; a system bus must be in env too (the shell dies
    without one)."""
    for schema, key, value, must in SETTINGS:
        subprocess.run(["gsettings", "set", schema, key, value], env=env, check=must,
                       timeout=20)
    return dict(env, LIBGL_ALWAYS_SOFTWARE="1", XDG_SESSION_TYPE="x11",
                XDG_CURRENT_DESKTOP="GNOME")


def leave_overview():
    """Out of the overview the shell starts in, once its watcher is up."""
    time.sleep(1)
    e2e.xdotool("key", "Escape", check=False)


class Desktop(x11.Desktop):
    """Xvfb with GLX, a system bus stand-in (the shell dies without one) and the session bus;
    GNOME Shell started and stopped by the run."""

    def __init__(self, session, kabutray):
        self.session, self.path, self.kabutray = session, "sni", kabutray
        home = session.private_dir("panel-home")
        app_home = session.private_dir("app-home")
        display = headless_session.start_xvfb(session, WIDTH, HEIGHT, glx=True)
        os.environ["DISPLAY"] = display
        base = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "DISPLAY": display}
        self.panel_env = dict(base, HOME=home, XDG_RUNTIME_DIR=session.private_dir("panel-run"),
                              XDG_CONFIG_HOME=os.path.join(home, ".config"),
                              XDG_CACHE_HOME=os.path.join(home, ".cache"),
                              XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        self.panel_env["DBUS_SYSTEM_BUS_ADDRESS"] = headless_session.start_bus(
            session, "system-bus", self.panel_env)
        self.bus_address = headless_session.start_bus(session, "bus", self.panel_env)
        self.panel_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self.panel_env = shell_env(self.panel_env)
        self.app_env = dict(base, HOME=app_home, XDG_RUNTIME_DIR=session.private_dir("app-run"),
                            DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        self.bus = sni_bus.Bus(self.bus_address)
        self.bus.listen(f"type='signal',interface='{sni_bus.ITEM_INTERFACE}'")
        self.panel = None
        self.panel_runs = 0

    def start_panel(self):
        self.panel_runs += 1
        self.panel = self.session.start(f"shell-{self.panel_runs}", SHELL, self.panel_env)
        started = time.monotonic()
        self.bus.pump_until("the extension's watcher", self.bus.host_registered, timeout=40)
        leave_overview()
        return started

    def icon_box(self, frame):
        """The indicator (icon and label) between the clock and the system menu."""
        plain = screen_frames.Frame.plain(frame.pixel(WIDTH * 2 // 3, BAR // 2), frame)
        box = frame.changed_box(plain, top=4, bottom=BAR - 4, left=WIDTH * 2 // 3)
        # The system menu at the right end is no indicator.
        return box if box and box[2] - box[0] > 40 else None

    def popup(self, before):
        return screen_frames.popup_box(self.grab(), before, BAR)


def run(desktop, service, findings, label_only):
    session = desktop.session
    desktop.start_panel()
    time.sleep(1)
    bare = desktop.grab()
    app = desktop.start_kabutray(service.origin, "kabutray")
    item = desktop.bus.pump_until("the item to register", lambda: desktop.bus.item_of(app.pid),
                                  timeout=10)
    desktop.bus.pump_until("a ticker line in the label", lambda: e2e.TICKER_LINE.match(
        desktop.bus.item_prop(item, "XAyatanaLabel") or ""))
    panel_steps.check_item_texts(desktop.bus, item, findings)
    indicator = e2e.wait_for("the indicator", lambda: desktop.grab().changed_box(
        bare, top=0, bottom=BAR, left=WIDTH * 2 // 3), timeout=10, step=0.2)
    time.sleep(0.5)
    indicator = desktop.grab().changed_box(bare, top=0, bottom=BAR, left=WIDTH * 2 // 3)
    findings.expect(indicator[2] - indicator[0] > 100,
                    f"the indicator {indicator} is too narrow for a label beside the icon")
    desktop.screenshot("label.png", (indicator[0] - 30, 0, WIDTH, BAR))
    print(f"indicator {indicator}, label {desktop.bus.item_prop(item, 'XAyatanaLabel')!r}")
    if label_only:
        return
    icon = (indicator[0], indicator[1], indicator[0] + 20, indicator[3])

    menu = panel_steps.open_menu(desktop, icon)
    desktop.screenshot("menu.png", (WIDTH // 2, 0, WIDTH, min(HEIGHT, menu[3] + 12)))
    panel_steps.choose(desktop, menu, "銘柄指定")
    panel_steps.enter_code(desktop, service, "7203", settle=0.5)

    # The label's width follows the line, and the icon moves with it: find it again once a
    # line of the new code is up.
    tip = desktop.bus.tip(item)
    desktop.bus.pump_until("a line of the new code", lambda: desktop.bus.tip(item) != tip)
    last = [None]

    def settled():
        box = desktop.icon_box(desktop.grab())
        same = box == last[0]
        last[0] = box
        return box if same and box else None
    indicator = e2e.wait_for("the indicator to settle", settled, timeout=10, step=0.3)
    icon = (indicator[0], indicator[1], indicator[0] + 20, indicator[3])
    menu = panel_steps.open_menu(desktop, icon)
    panel_steps.choose(desktop, menu, "終了")
    code = e2e.exit_code(app)
    session.processes.remove(app)
    findings.expect(code == 0, f"exit code {code} after 終了")
    desktop.bus.pump_until("the item to leave the watcher",
                           lambda: not any(n == item[0] for n, _ in desktop.bus.items()), timeout=5)

    session.stop_one(desktop.panel)
    app = desktop.start_kabutray(service.origin, "kabutray-late")
    time.sleep(3)
    shell = desktop.start_panel()
    late = None
    while headless_session.since(shell) < 15:
        if desktop.bus.item_of(app.pid) and desktop.icon_box(desktop.grab()):
            late = headless_session.since(shell)
            break
        desktop.bus.pump(0.1)
    print(f"late start: icon {'never' if late is None else f'{late:.2f} s'} after the shell")
    findings.expect(late is not None and late <= ICON_WAIT,
                    f"started 3 s before the shell, icon after {late} s")
    app.terminate()
    code = e2e.exit_code(app)
    session.processes.remove(app)
    findings.expect(code == 0, f"exit code {code} after SIGTERM")


def main():
    kabutray, service_script, artifacts = sys.argv[1:4]
    label_only = sys.argv[4:] == ["--label-only"]
    headless_session.require("Xvfb", "xdotool", "import", "dbus-daemon")
    require_shell()
    findings = panel_steps.run_desktop(
        "gnome", artifacts, service_script, lambda session: Desktop(session, kabutray),
        lambda desktop, service, findings: run(desktop, service, findings, label_only),
        seconds=120)
    if not label_only:
        findings.done("GNOME Shell with the AppIndicator extension")


if __name__ == "__main__":
    main()
