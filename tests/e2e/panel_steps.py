# SPDX-License-Identifier: MIT
"""The steps a user takes with kabutray on a panel, the same on each panel: open the menu on the
icon, choose an entry, type a code into the code dialog; the whole run the panel end-to-end runs
share (panel_run), the checks whose failures are all told at the end (Findings), and the frame
that starts the quote service and stops everything whatever way a run ends (run_desktop).
scripts/try-desktop takes the same menu and code steps on full desktops, where a step that does
not come is reported rather than failing the run.

A desktop gives:
  session, path ("sni" or "xembed"), bus (the panel's), panel_name ("waybar", "the panel"),
  start_panel() -> when it started (once its watcher has a host), stop_panel(sig),
  start_kabutray(origin, name), icons(app) -> [(kind, item or window)], visible_windows(app),
  grab(), screenshot(name, box), icon_box(frame), before_popup() -> frame, popup(before),
  hover_point(icon), move(x, y), click(button), type_line(text) (typed, then Return),
  code_dialog() -> something true while the code dialog is open,
  check_code_dialog(found, findings), width, height and bar (the screen and the panel).
The menu and code steps need only width, height, move, click, before_popup, popup, code_dialog,
type_line and (for the default screenshot) screenshot."""

import collections
import os
import signal
import sys
import time

import e2e_common as e2e
from headless_session import Session, since
from screen_frames import centre
from sni_bus import item_owner
from x11_tray import window_names


class Findings:
    """Checks whose failure should not hide the rest of the run: all are told at the end."""

    def __init__(self):
        self.failures = []

    def expect(self, ok, message):
        if not ok:
            print(f"FAILED CHECK: {message}", file=sys.stderr)
            self.failures.append(message)
        return ok

    def done(self, what):
        if self.failures:
            e2e.fail(f"{len(self.failures)} check(s) failed: " + "; ".join(self.failures))
        print(f"PASS: {what}")


def run_desktop(name, artifacts, service_script, make_desktop, body, seconds=80, user=None):
    """Runs `body(desktop, service, findings)` on the desktop that `make_desktop(session)` starts,
    with the sample quote service, within `seconds`. On a failed check the screen is kept as
    failure.png; whatever way the run ends, everything it started is stopped. Returns the
    findings, for their verdict."""
    os.makedirs(artifacts, exist_ok=True)
    session = Session(artifacts, name)
    session.user = user
    service = e2e.QuoteService(service_script, session.artifact("service.log"))
    findings = Findings()
    signal.signal(signal.SIGALRM, lambda *_: e2e.fail(f"the run took longer than {seconds} s"))
    signal.alarm(seconds)
    desktop = None
    try:
        desktop = make_desktop(session)
        body(desktop, service, findings)
    except SystemExit:
        if desktop is not None:
            desktop.screenshot("failure.png")  # the screen as the failed check saw it
        raise
    finally:
        signal.alarm(0)
        if desktop is not None:
            desktop.close()
        session.stop()
        service.stop()
    return findings


def menu_entries(box):
    """Where the code entry and the exit are in a menu of three rows (entry, separator,
    entry) that fills `box`."""
    x0, y0, x1, y1 = box
    x = (x0 + x1) // 2
    return {"銘柄指定": (x, y0 + (y1 - y0) // 4), "終了": (x, y1 - (y1 - y0) // 4)}


def open_menu(desktop, icon, button=3, rest=None, timeout=10.0, settle=0.3, must=True):
    """Clicks the icon (right by default); returns the menu's box on the screen. The pointer
    first rests at `rest` (the middle of the screen) while a tooltip that was open closes; a
    popup seen within `timeout` is given `settle` seconds to be drawn in full. With must=False
    no popup gives None rather than failing the run."""
    desktop.move(*(rest or (desktop.width // 2, desktop.height // 2)))
    time.sleep(0.6)  # a tooltip that was open closes
    before = desktop.before_popup()
    desktop.move(*centre(icon))
    desktop.click(button)
    if not e2e.wait_for("the menu", lambda: desktop.popup(before), timeout=timeout, step=0.1,
                        must=must):
        return None
    time.sleep(settle)  # drawn in full
    return desktop.popup(before)


def choose(desktop, box, entry):
    """Moves onto the menu entry (in steps: a host may drop a click no motion led to), clicks."""
    desktop.move(*menu_entries(box)[entry])
    time.sleep(0.2)
    desktop.click(1)


# What enter_code saw: how many requests came before the code was typed, the dialog (None: it
# did not open), whether it closed, and the seconds from the Return to the first request for the
# code (None: none came).
CodeEntry = collections.namedtuple("CodeEntry", "asked_before dialog closed asked_after")


def enter_code(desktop, service, code, findings=None, settle=0.3, timeout=10.0, must=True,
               shoot=None):
    """Types `code` into the code dialog that 銘柄指定 opens, confirms it, and waits for the
    dialog to close and for requests of the code, each within `timeout`. `shoot(dialog)` records
    the open dialog (by default the desktop's screenshot code-dialog.png). With must=False a
    step that does not come is told in the CodeEntry rather than failing the run."""
    found = e2e.wait_for("the code dialog", desktop.code_dialog, timeout=timeout, must=must)
    if not found:
        return CodeEntry(len(service.requested_codes()), None, False, None)
    time.sleep(settle)
    if shoot:
        shoot(found)
    else:
        desktop.screenshot("code-dialog.png")
    if findings:
        desktop.check_code_dialog(found, findings)
    asked_before = len(service.requested_codes())
    desktop.type_line(code)
    typed = time.monotonic()
    closed = asked = None  # when each was first seen
    while closed is None or asked is None:
        now = time.monotonic()
        if closed is None and not desktop.code_dialog():
            closed = now
        if asked is None and code in service.requested_codes()[asked_before:]:
            asked = now
        if now > typed + timeout:
            break
        time.sleep(0.05)
    if must and closed is None:
        e2e.fail("timed out waiting for the dialog to close")
    if must and asked is None:
        e2e.fail(f"timed out waiting for requests for {code}")
    return CodeEntry(asked_before, found, closed is not None,
                     None if asked is None else asked - typed)


def settled_icon(desktop, what):
    """The icon's box once two grabs 0.2 s apart agree (a starting bar lays out twice)."""
    last = [None]

    def settled():
        box = desktop.icon_box(desktop.grab())
        same = box is not None and box == last[0]
        last[0] = box
        return box if same else None
    return e2e.wait_for(what, settled, timeout=10, step=0.2)


def check_item_texts(bus, item, findings):
    """Id and Title stay "kabutray"; the label carries the ticker line beside the tooltip and
    follows its changes, each announced by XAyatanaNewLabel."""
    for name in ("Id", "Title"):
        value = bus.item_prop(item, name)
        findings.expect(value == "kabutray", f"{name} {value!r}, expected 'kabutray'")
    label = bus.item_prop(item, "XAyatanaLabel")
    if not findings.expect(label is not None, "the item has no XAyatanaLabel"):
        return
    findings.expect(e2e.TICKER_LINE.match(label), f"XAyatanaLabel {label!r} is no ticker line")
    owner = item_owner(bus, item)
    count = len(bus.signals)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and not any(
            member == "XAyatanaNewLabel" and sender == owner
            for _, sender, member, _ in bus.signals[count:]):
        bus.pump(0.05)
    findings.expect(any(member == "XAyatanaNewLabel" and sender == owner
                        for _, sender, member, _ in bus.signals[count:]),
                    "no XAyatanaNewLabel within 5 s of a change")
    # Tip and label read back to back match (one retry for a change between the two reads).
    for _ in range(2):
        tip, label = bus.tip(item), bus.item_prop(item, "XAyatanaLabel")
        if tip == label:
            break
    findings.expect(tip == label, f"XAyatanaLabel {label!r} is not the ToolTip {tip!r}")
    print(f"label: {label!r}")


def check_ticker(desktop, app, kind, handle, first_page, findings):
    """The ticker line where this path's host shows it; returns it and when it came."""
    if kind == "sni":
        line = desktop.bus.pump_until("a ticker line in the ToolTip", lambda: e2e.TICKER_LINE.match(
            desktop.bus.tip(handle) or "") and desktop.bus.tip(handle))
        line_after = time.monotonic() - first_page
        check_item_texts(desktop.bus, handle, findings)
        if desktop.visible_windows(app):
            findings.expect(False, "an XEmbed window besides the item")
        return line, line_after
    names = e2e.wait_for("a ticker line as the icon window's name", lambda: all(
        e2e.TICKER_LINE.match(n or "") for n in window_names(handle)) and window_names(handle),
        timeout=10)
    line_after = time.monotonic() - first_page
    findings.expect(names[0] == names[1], f"WM_NAME {names[0]!r}, _NET_WM_NAME {names[1]!r}")
    later = e2e.wait_for("the window name to follow the tip", lambda: window_names(handle)[1]
                         != names[1] and window_names(handle), timeout=10)
    print(f"window name {names[1]!r}, then {later[1]!r}")
    findings.expect(e2e.TICKER_LINE.match(later[1] or ""), f"window name {later[1]!r}")
    findings.expect(not desktop.bus.items(), "an item on the panel's bus besides the XEmbed icon")
    return names[1], line_after


def panel_run(desktop, service, findings, tooltip_only=False, layout_pause=0.0,
              restart_signal=None, icon_wait=5.0):
    """The panel first: one icon of the run's path, the ticker line where the host shows it
    (within 2 s of the first page) and as the tooltip on hover; a right click opens the menu,
    whose code entry opens the code dialog, and a typed code switches the requests; with
    `restart_signal`, the panel ended by it and started again gets the icon back within
    `icon_wait`; 終了 exits 0 and the icon goes. Then kabutray started 3 s before the panel gets
    its icon (one, of its path) within `icon_wait` of the panel, and SIGTERM exits 0.
    `tooltip_only` stops after the tooltip's screenshot (scripts/screenshots); `layout_pause`
    gives a fresh panel time to lay out before kabutray starts."""
    session, path, panel_name = desktop.session, desktop.path, desktop.panel_name
    width, height, bar = desktop.width, desktop.height, desktop.bar

    desktop.start_panel()
    time.sleep(layout_pause)
    started = time.monotonic()
    app = desktop.start_kabutray(service.origin, "kabutray")
    first_page = e2e.wait_for("the first page", lambda: service.requested_codes()
                              and time.monotonic(), timeout=10)
    icons = desktop.bus.pump_until("the icon", lambda: desktop.icons(app), timeout=10)
    kind, handle = icons[0]
    findings.expect(kind == path, f"a {kind} icon on the {path} path")
    line, line_after = check_ticker(desktop, app, kind, handle, first_page, findings)
    icon = settled_icon(desktop, f"the icon in {panel_name}")
    print(f"{kind} icon {icon} {since(started):.2f} s after the start; "
          f"ticker line {line!r} {line_after:.2f} s after the first page")
    findings.expect(line_after <= 2.0, f"ticker line {line_after:.2f} s after the first page")
    findings.expect(len(desktop.icons(app)) == 1, f"icons: {desktop.icons(app)}")

    desktop.move(width // 2, height // 2)
    time.sleep(0.3)
    before = desktop.before_popup()
    desktop.move(*desktop.hover_point(icon))
    e2e.wait_for("the tooltip", lambda: desktop.popup(before), timeout=10, step=0.2)
    time.sleep(0.5)  # drawn in full
    tooltip = desktop.popup(before)
    desktop.screenshot("tooltip.png", (min(tooltip[0], icon[0]) - 60, 0, width,
                                       min(height, tooltip[3] + 12)))
    print(f"tooltip at {tooltip}")
    if tooltip_only:
        return

    menu = open_menu(desktop, icon)
    desktop.screenshot("menu.png", (max(0, menu[0] - 40), 0, width, min(height, menu[3] + 12)))
    choose(desktop, menu, "銘柄指定")
    asked_before = enter_code(desktop, service, "7203", findings).asked_before
    codes = service.requested_codes()
    after = codes[codes.index("7203", asked_before):]
    if any(code != "7203" for code in after):
        e2e.fail(f"requests after the switch: {after}")

    if restart_signal is not None:
        desktop.stop_panel(restart_signal)
        restarted = desktop.start_panel()
        desktop.bus.pump_until("the icon after the restart", lambda: desktop.icons(app),
                               timeout=10)
        e2e.wait_for("the icon drawn after the restart", lambda: desktop.icon_box(desktop.grab()),
                     timeout=10, step=0.1)
        back_after = since(restarted)
        icon = settled_icon(desktop, "the icon to settle")
        desktop.screenshot("restart.png", (width - 200, 0, width, bar))
        print(f"icon back {back_after:.2f} s after {panel_name}'s restart")
        findings.expect(back_after <= icon_wait, f"icon back {back_after:.2f} s after the restart")

    menu = open_menu(desktop, icon)
    choose(desktop, menu, "終了")
    code = e2e.exit_code(app)
    if code != 0:
        e2e.fail(f"exit code {code} after 終了")
    session.processes.remove(app)
    desktop.bus.pump_until("the item to leave the watcher", lambda: not desktop.bus.item_of(
        app.pid) and not any(kind == "sni" and name == handle[0]
                             for name, _ in desktop.bus.items()), timeout=5)
    desktop.move(width // 2, height // 2)
    e2e.wait_for(f"the icon to leave {panel_name}", lambda: not desktop.icon_box(desktop.grab()),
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
            late = since(panel)
            break
        desktop.bus.pump(0.1)
    print(f"late start: {icons[0][0] if icons else 'no'} icon "
          f"{'never' if late is None else f'{late:.2f} s'} after {panel_name}")
    if findings.expect(late is not None and late <= icon_wait,
                       f"started 3 s before {panel_name}, icon after {late} s"):
        time.sleep(1)  # a second icon would show by now
        findings.expect(len(desktop.icons(app)) == 1, f"icons: {desktop.icons(app)}")
        findings.expect(icons[0][0] == path, f"a {icons[0][0]} icon on the {path} path")
        desktop.screenshot("late-start.png", (width - 200, 0, width, bar))
    app.terminate()
    code = e2e.exit_code(app)
    session.processes.remove(app)
    findings.expect(code == 0, f"exit code {code} after SIGTERM")
