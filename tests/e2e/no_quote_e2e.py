# SPDX-License-Identifier: MIT
"""What the user sees in xfce4-panel's systray when the quote cannot be had, on one path:

  sni     the StatusNotifierItem: the ToolTip's title says which code has no quote, its body
          the service's reason; the label is the title;
  xembed  the XEmbed icon: its window's name says which code has no quote.

The real quote service asks a loopback stand-in of Yahoo that first refuses connections, then
answers 429, then a quote the service refuses (no previous close), then answers: each cause is
told within a few refreshes, no box opens, and the ticker line comes back by itself. Then a code
the source does not know, typed into the code dialog, opens one box naming it and never again.

usage: no_quote_e2e.py sni|xembed KABUTRAY QUOTE_SERVICE ARTIFACT_DIR
"""

import os
import sys
import time

import e2e_common as e2e
import headless_session
import panel_steps
import x11_tray
import xfce_e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import harness  # noqa: E402

CODE = "998407"  # the code kabutray starts with: the Nikkei 225, ^N225 to Yahoo
SYMBOL = "^N225"
NO_QUOTE = f"{CODE} の相場を取得できません"
# Short bounds, so that the service asks again within a second; and whatever the day the test
# runs, the market counts as open.
FAST = ["--source", "yahoo", "--refresh", "0.5", "--backoff", "0.2", "--backoff-max", "0.5",
        "--answer-within", "0.5", "--upstream-timeout", "2", "--market-hours", "always"]


def main():
    path, kabutray, service_script, artifacts = sys.argv[1:5]
    headless_session.require("Xvfb", "xfwm4", "xfce4-panel", "xdotool", "xprop", "xwininfo",
                             "dbus-daemon")
    port = headless_session.free_port()
    os.makedirs(artifacts, exist_ok=True)
    session = headless_session.Session(artifacts, f"no-quote-{path}")
    service = e2e.QuoteService(service_script, session.artifact("service.log"),
                               FAST + ["--upstream", f"http://127.0.0.1:{port}"])
    yahoo = None
    desktop = None
    try:
        desktop = xfce_e2e.Desktop(session, path, kabutray)
        desktop.start_panel()
        app = desktop.start_kabutray(service.origin, "kabutray")
        kind, handle = desktop.bus.pump_until("the icon", lambda: desktop.icons(app),
                                              timeout=10)[0]
        if kind != path:
            e2e.fail(f"a {kind} icon on the {path} path")

        def shown():
            """(title, body) as the host reads them."""
            if kind == "sni":
                tooltip = desktop.bus.item_prop(handle, "ToolTip") or ["", [], "", ""]
                return tooltip[2], tooltip[3]
            return x11_tray.window_names(handle)[1] or "", ""

        def told(what, title, says):
            def matches():
                t = shown()
                return t if t[0] == title and (kind != "sni" or says in t[1]) else None
            deadline = time.monotonic() + 10
            while not matches() and time.monotonic() < deadline:
                desktop.bus.pump(0.1)
            got = shown()
            if not matches():
                e2e.fail(f"{what}: shown {got!r}, not {title!r} with {says!r}")
            print(f"{what}: {got[0]!r} / {got[1]!r}")
            if kind == "sni" and desktop.bus.item_prop(handle, "XAyatanaLabel") != title:
                e2e.fail("the label is not the tooltip's title")
            if [w for w in desktop.visible_windows(app) if w != handle]:
                e2e.fail(f"a window opened while {what}: a box?")

        # Nothing listens on the port: the source cannot be reached.
        told("the source refusing connections", NO_QUOTE,
             "yahoo に接続できません (Connection refused)。次は ")
        # It comes, and answers 429, then a quote the service refuses.
        yahoo = harness.Yahoo(port)
        yahoo.faults[SYMBOL] = "429"
        told("the source answering 429", NO_QUOTE, "HTTP 429")
        del yahoo.faults[SYMBOL]
        now = int(time.time())
        yahoo.charts[SYMBOL] = harness.chart(SYMBOL, 2750.0, 0, now, "INDEX")
        told("a quote the service refuses", NO_QUOTE, "previous_close 0 is not above 0")
        # Then it answers: the line comes back by itself, the reason goes.
        yahoo.charts[SYMBOL] = harness.chart(SYMBOL, 2750.0, 2800.0, now, "INDEX")
        line = desktop.bus.pump_until("the ticker line", lambda: (lambda t: t if e2e.TICKER_LINE
                                      .match(t[0]) and not t[1] else None)(shown()), timeout=10)
        print(f"back: {line[0]!r}")
        if not line[0].startswith("↓2,750.00(-50.00) "):
            e2e.fail(f"ticker line {line[0]!r}")

        # A code the source does not know, typed into 銘柄指定: one box names it, and once it is
        # closed none comes back; the tooltip names the code in place of the old line.
        icon = panel_steps.settled_icon(desktop, "the icon in the panel")
        panel_steps.choose(desktop, panel_steps.open_menu(desktop, icon), "銘柄指定")
        panel_steps.enter_code(desktop, service, "99999")
        unknown = "99999 に一致する銘柄は見つかりませんでした。"
        # Boxes are captioned with the program's title.
        box = e2e.wait_for("the not-found box", lambda: e2e.window_named("kabutray"), timeout=10)
        e2e.xdotool("windowactivate", "--sync", box, check=False)
        e2e.xdotool("key", "Return")
        e2e.wait_for("the box to close", lambda: not e2e.window_named("kabutray"), timeout=10)
        time.sleep(2)  # two more refreshes of the same code
        if e2e.window_named("kabutray"):
            e2e.fail("the not-found box opened again for the same code")
        if shown()[0] != unknown:
            e2e.fail(f"tooltip {shown()!r} after an unknown code, not {unknown!r}")
        print(f"unknown code: {shown()[0]!r}")
        session.processes.remove(app)
        app.terminate()
        if e2e.exit_code(app) != 0:
            e2e.fail("kabutray did not exit 0 on SIGTERM")
    except SystemExit:
        if desktop is not None:
            desktop.screenshot("no-quote-failure.png")
        raise
    finally:
        if desktop is not None:
            desktop.close()
        session.stop()
        service.stop()
        if yahoo is not None:
            yahoo.close()
    print(f"PASS: no quote told on xfce4-panel, {path}")


if __name__ == "__main__":
    main()
