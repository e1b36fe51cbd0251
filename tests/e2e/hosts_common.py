# SPDX-License-Identifier: MIT
"""What the end-to-end runs on real panels and scripts/try-desktop share: a session of
processes that all go when the run ends, an Xvfb display, private buses, the StatusNotifierItem
watcher as the panel serves it, what X11 trays read (docked windows, their names, the tray
selection), screen grabs compared pixel by pixel, and a small RFB client that is the pointer and
the keyboard of a headless Wayland seat (through wayvnc)."""

import asyncio
import ctypes
import glob
import os
import pwd
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from dbus_next import Message, MessageType
from dbus_next.aio import MessageBus

import e2e_common as e2e

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"
SKIP = 77  # CTest's SKIP_RETURN_CODE for these runs


def require(*programs, hint="scripts/install-deps"):
    """Skips the run (rather than fails it) on a machine without the host's packages; `hint`
    says where they come from."""
    missing = [p for p in programs if not any(
        os.access(os.path.join(d, p), os.X_OK) for d in os.environ["PATH"].split(":"))]
    if missing:
        print(f"SKIP: not installed: {' '.join(missing)} ({hint})")
        sys.exit(SKIP)


def since(start):
    return time.monotonic() - start


class Session:
    """A private folder and every process the run starts, each in a process group of its own;
    stop() ends the groups newest first, then checks that none is left."""

    def __init__(self, artifacts, prefix):
        self.artifacts, self.prefix = artifacts, prefix
        self.dir = tempfile.mkdtemp(prefix=f"kabu-{prefix}.")
        os.chmod(self.dir, 0o755)  # the panel's user reads its configuration here
        self.processes = []
        self.user = None  # (uid, gid) the panel side runs as, when the run is root

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def artifact(self, name):
        return os.path.join(self.artifacts, f"{self.prefix}-{name}")

    def private_dir(self, name, owner=None):
        """A 0700 folder, such as an XDG_RUNTIME_DIR or a HOME, owned by `owner`."""
        path = self.path(name)
        os.makedirs(path, mode=0o700)
        if owner is not None:
            os.chown(path, *owner)
        return path

    def write(self, name, text):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o644)
        return path

    def start(self, name, argv, env, as_user=False, log=None):
        """Starts argv with its output in the artifact folder; as_user runs it as the
        unprivileged panel user when the run is root."""
        if as_user and self.user is not None:
            uid, gid = self.user
            argv = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--", *argv]
        out = open(log or self.artifact(f"{name}.log"), "w")
        process = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        process.name = name
        self.processes.append(process)
        return process

    def stop_one(self, process, sig=signal.SIGTERM, timeout=5.0):
        """Ends one process group; returns the leader's exit status."""
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            code = process.wait(timeout=5)
        deadline = time.monotonic() + timeout
        while group_alive(process.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if group_alive(process.pid):
            os.killpg(process.pid, signal.SIGKILL)
        if process in self.processes:
            self.processes.remove(process)
        return code

    def stop(self, reap=False):
        """Ends every process started here. A process left over fails the run; with `reap`
        (a full desktop's bus starts helpers on demand: dconf, at-spi, kglobalaccel) the
        leftovers are ended first and returned, and only one that outlives that fails it."""
        for process in reversed(list(self.processes)):
            self.stop_one(process)
        time.sleep(0.1)
        left = self.left_over()
        reaped = list(left)
        for sig in (signal.SIGTERM, signal.SIGKILL) if reap else ():
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            time.sleep(1.0)
            left = self.left_over()
        subprocess.run(["rm", "-rf", self.dir], check=False)
        if left:
            e2e.fail(f"processes left behind: {left}")
        return reaped

    def left_over(self):
        return [int(p.split("/")[2]) for p in glob.glob("/proc/[0-9]*/environ")
                if int(p.split("/")[2]) != os.getpid() and self._ours(p)]

    def _ours(self, environ):
        """A process whose environment points into the session folder is ours."""
        try:
            with open(environ, "rb") as f:
                return self.dir.encode() in f.read()
        except OSError:
            return False


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # Zombies of an ended group leader still count for killpg; look for a live member.
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            return True
    return False


def panel_user():
    """Who the panel side runs as: sway will not run as root, so a root run hands the
    compositor, the panel and the VNC server to `nobody`; anyone else runs them as themselves."""
    if os.getuid() != 0:
        return None
    nobody = pwd.getpwnam("nobody")
    return nobody.pw_uid, nobody.pw_gid


def start_xvfb(session, width, height, glx=False):
    """An Xvfb display of the session; returns its name (":N")."""
    display_file = session.path("display")
    argv = ["Xvfb", "-displayfd", "3", *(["+extension", "GLX"] if glx else []), "-screen", "0",
            f"{width}x{height}x24", "-nolisten", "tcp"]
    session.start("xvfb", ["bash", "-c", 'exec "$@" 3>"$0"', display_file, *argv],
                  {"PATH": os.environ["PATH"]})
    return ":" + e2e.wait_for("Xvfb", lambda: os.path.exists(display_file) and open(
        display_file).read().strip(), timeout=10)


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <standard_session_servicedirs/>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <!-- the panel runs as another user than the program when the run is root -->
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_bus(session, name, env):
    """A private session bus that the test's user and the panel user may both join; services
    it starts (xfconfd) get `env`. Returns its address."""
    socket_path = session.path(f"{name}.socket")
    config = session.write(f"{name}.conf", BUS_CONFIG.format(socket=socket_path))
    session.start(name, ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile"], env)
    e2e.wait_for(f"the bus {name}", lambda: os.path.exists(socket_path), timeout=10)
    if session.user is not None:
        os.chmod(socket_path, 0o777)
    return f"unix:path={socket_path}"


class Bus:
    """A blocking D-Bus client: calls, properties and the signals seen so far."""

    def __init__(self, address):
        self.loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self.loop)  # dbus-next takes the loop of its creation
        self.bus = self.run(MessageBus(bus_address=address).connect())
        self.signals = []
        self.bus.add_message_handler(self._on_message)

    def run(self, coroutine, timeout=10.0):
        return self.loop.run_until_complete(asyncio.wait_for(coroutine, timeout))

    def _on_message(self, message):
        if message.message_type == MessageType.SIGNAL:
            self.signals.append((time.monotonic(), message.sender, message.member, message.body))

    def call(self, destination, path, interface, member, signature="", body=()):
        """The reply's body, or None for an error reply."""
        reply = self.run(self.bus.call(Message(destination=destination, path=path,
                                               interface=interface, member=member,
                                               signature=signature, body=list(body))))
        if reply.message_type == MessageType.ERROR:
            return None
        return reply.body

    def prop(self, destination, path, interface, name):
        body = self.call(destination, path, PROPERTIES, "Get", "ss", [interface, name])
        return body[0].value if body else None

    def listen(self, rule):
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "AddMatch", "s", [rule])

    def pump(self, seconds):
        """Lets signals in for a while."""
        self.run(asyncio.sleep(seconds), timeout=seconds + 5)

    def pid_of(self, name):
        body = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", "s", [name])
        return body[0] if body else None

    def close(self):
        self.bus.disconnect()
        self.loop.run_until_complete(asyncio.sleep(0))
        self.loop.close()

    # The watcher as the panel serves it.
    def host_registered(self):
        return self.prop(WATCHER, WATCHER_PATH, WATCHER, "IsStatusNotifierHostRegistered")

    def items(self):
        """The registered items as (bus name, object path)."""
        entries = self.prop(WATCHER, WATCHER_PATH, WATCHER, "RegisteredStatusNotifierItems")
        items = []
        for entry in entries or []:
            if "@" in entry.partition("/")[0]:  # GNOME's extension: ":1.20@/StatusNotifierItem"
                name, _, path = entry.partition("@")
                items.append((name, path or "/StatusNotifierItem"))
                continue
            name, slash, path = entry.partition("/")  # Plasma's: ":1.20/StatusNotifierItem"
            items.append((name, slash + path if slash else "/StatusNotifierItem"))
        return items

    def item_of(self, pid):
        """The registered item that the process `pid` serves, or None."""
        for name, path in self.items():
            if self.pid_of(name) == pid:
                return name, path
        return None

    def item_prop(self, item, name):
        return self.prop(item[0], item[1], ITEM_INTERFACE, name)

    def tip(self, item):
        """The ToolTip title."""
        tooltip = self.item_prop(item, "ToolTip")
        return tooltip[2] if tooltip else None

    def pump_until(self, what, predicate, timeout=10.0):
        """Like e2e.wait_for, with signals let in between the polls."""
        return e2e.wait_for(what, predicate, timeout, pause=self.pump)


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


def item_owner(bus, item):
    if item[0].startswith(":"):
        return item[0]
    body = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetNameOwner", "s", [item[0]])
    return body[0] if body else None


# What X11 trays read. xdotool, xprop and xwininfo talk to os.environ's DISPLAY.

def docked(window):
    """True once a tray has taken the window in: its parent is no longer the root."""
    tree = subprocess.run(["xwininfo", "-tree", "-id", window], capture_output=True, text=True,
                          timeout=10).stdout
    lines = {line.split(":")[0].strip(): line.split()[3] for line in tree.splitlines()
             if "window id:" in line and line.split(":")[0].strip() in ("Root window id",
                                                                          "Parent window id")}
    return lines.get("Parent window id") not in (None, lines.get("Root window id"))


def xembed_window(pid):
    """The process's window that carries _XEMBED_INFO (its tray icon), mapped or not."""
    for window in e2e.xdotool("search", "--pid", str(pid), check=False):
        info = subprocess.run(["xprop", "-id", window, "_XEMBED_INFO"], capture_output=True,
                              text=True, timeout=10).stdout
        if "=" in info:
            return window
    return None


def window_names(window):
    """WM_NAME and _NET_WM_NAME of a window, as xprop shows them, its escapes undone."""
    out = subprocess.run(["xprop", "-id", window, "WM_NAME", "_NET_WM_NAME"],
                         capture_output=True, text=True, timeout=10).stdout
    names = {}
    for line in out.splitlines():
        key, _, value = line.partition(" = ")
        if value.startswith('"') and value.endswith('"'):
            names[key.split("(")[0]] = xprop_text(value[1:-1])
    return names.get("WM_NAME"), names.get("_NET_WM_NAME")


def xprop_text(body):
    """A string as xprop quotes it: backslash escapes, octal for some bytes."""
    out, i = bytearray(), 0
    while i < len(body):
        if body[i] == "\\" and re.match(r"[0-7]{3}", body[i + 1:i + 4]):
            out.append(int(body[i + 1:i + 4], 8))
            i += 4
        elif body[i] == "\\" and i + 1 < len(body):
            out += body[i + 1].encode()
            i += 2
        else:
            out += body[i].encode()
            i += 1
    return out.decode("utf-8", "replace")


def selection_owner(name, display=None):
    """The window that owns the X selection `name` (_NET_SYSTEM_TRAY_S0: an X11 tray), or 0.
    Xlib itself, since no command-line tool tells."""
    lib = ctypes.CDLL("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XGetSelectionOwner.restype = ctypes.c_ulong
    lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = lib.XOpenDisplay((display or os.environ["DISPLAY"]).encode())
    if not dpy:
        return 0
    try:
        return lib.XGetSelectionOwner(dpy, lib.XInternAtom(dpy, name.encode(), 0))
    finally:
        lib.XCloseDisplay(dpy)


def grab():
    """The whole screen as a Frame."""
    return Frame(subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                                check=True, capture_output=True, timeout=20).stdout)


class Frame:
    """A screen grab (binary PPM) as RGB bytes."""

    def __init__(self, ppm):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not header:
            raise ValueError("not a binary 8-bit PPM")
        self.width, self.height = int(header[1]), int(header[2])
        self.data = ppm[header.end():header.end() + self.width * self.height * 3]

    @classmethod
    def plain(cls, colour, like):
        """A frame of one colour, the size of `like`."""
        frame = cls.__new__(cls)
        frame.width, frame.height = like.width, like.height
        frame.data = colour * (like.width * like.height)
        return frame

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i:i + 3]

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        start = y * self.width * 3
        return self.data[start + x0 * 3:start + x1 * 3]

    def changed_box(self, other, top=0, bottom=None, left=0, ignore=(), tolerance=0):
        """Bounding box (x0, y0, x1, y1) of the pixels that differ from `other` in rows
        top..bottom, columns from left, outside the boxes `ignore`; or None. With a
        `tolerance`, only by more than that in a channel (a menu, not the faint shadow around
        it)."""
        bottom = self.height if bottom is None else bottom
        box = None
        for y in range(top, bottom):
            a, b = self.row(y, left), other.row(y, left)
            if a == b:
                continue
            xs = [left + x for x in range(len(a) // 3) if differ(a, b, x, tolerance)
                  and not any(i[0] <= left + x < i[2] and i[1] <= y < i[3] for i in ignore)]
            if not xs:
                continue
            box = (xs[0], y, xs[-1] + 1, y + 1) if box is None else (
                min(box[0], xs[0]), box[1], max(box[2], xs[-1] + 1), y + 1)
        return box

    def changed_columns(self, other, box, skip=None):
        """The columns (from the box's left) in which the box differs from `other`, outside
        the columns skip = (x0, x1) (a clock)."""
        x0, y0, x1, y1 = box
        columns = set()
        for y in range(y0, y1):
            a, b = self.row(y, x0, x1), other.row(y, x0, x1)
            if a != b:
                columns.update(x for x in range(x1 - x0) if differ(a, b, x)
                               and not (skip and skip[0] <= x < skip[1]))
        return sorted(columns)

    def save(self, path, box=None):
        """Writes the frame, or the box (x0, y0, x1, y1) of it cut to the screen, as an image
        (PNG for a .png path)."""
        crop = []
        if box:
            x0, y0 = max(0, box[0]), max(0, box[1])
            x1, y1 = min(self.width, box[2]), min(self.height, box[3])
            crop = ["-crop", f"{x1 - x0}x{y1 - y0}+{x0}+{y0}", "+repage"]
        ppm = b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data
        subprocess.run(["convert", "ppm:-", *crop, path], input=ppm, check=True, timeout=30)
        return path


def differ(a, b, x, tolerance=0):
    """Whether pixel x of the RGB rows a and b differ (by more than `tolerance` in a channel)."""
    if not tolerance:
        return a[x * 3:x * 3 + 3] != b[x * 3:x * 3 + 3]
    return max(abs(a[i] - b[i]) for i in range(x * 3, x * 3 + 3)) > tolerance


def runs(columns, gap=6):
    """Columns grouped into [first, last] runs, gaps of up to `gap` closed."""
    groups = []
    for x in columns:
        if groups and x - groups[-1][1] <= gap:
            groups[-1][1] = x
        else:
            groups.append([x, x])
    return groups


class RFB:
    """The pointer and keyboard of a VNC server (RFB 3.8, security type None)."""

    def __init__(self, port, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
                break
            except OSError:
                if time.monotonic() > deadline:
                    e2e.fail(f"no VNC server on port {port}")
                time.sleep(0.1)
        if not self._recv(12).startswith(b"RFB 003."):
            e2e.fail("the VNC server does not speak RFB 3.x")
        self.sock.sendall(b"RFB 003.008\n")
        types = self._recv(self._recv(1)[0])
        if 1 not in types:
            e2e.fail(f"the VNC server offers no security type None: {list(types)}")
        self.sock.sendall(b"\x01")
        if struct.unpack(">I", self._recv(4))[0] != 0:
            e2e.fail("the VNC server refused us")
        self.sock.sendall(b"\x01")  # ClientInit: shared
        self.width, self.height = struct.unpack(">HH", self._recv(4))
        self._recv(16)  # pixel format
        self._recv(struct.unpack(">I", self._recv(4))[0])  # desktop name
        self.x = self.y = 0
        self.buttons = 0

    def _recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                e2e.fail("the VNC server closed the connection")
            data += chunk
        return data

    def _pointer(self):
        self.sock.sendall(struct.pack(">BBHH", 5, self.buttons, self.x, self.y))

    def move(self, x, y, steps=8, pause=0.03):
        """Moves the pointer in steps (a host may drop a click that no motion led to)."""
        x0, y0 = self.x, self.y
        for i in range(1, steps + 1):
            self.x, self.y = x0 + (x - x0) * i // steps, y0 + (y - y0) * i // steps
            self._pointer()
            time.sleep(pause)

    def click(self, button):
        """button 1 left, 3 right."""
        mask = {1: 1, 2: 2, 3: 4}[button]
        self.buttons |= mask
        self._pointer()
        time.sleep(0.05)
        self.buttons &= ~mask
        self._pointer()

    def key(self, keysym):
        for down in (1, 0):
            self.sock.sendall(struct.pack(">BBxxI", 4, down, keysym))
            time.sleep(0.02)

    def type(self, text):
        for ch in text:
            self.key(ord(ch))  # Latin-1 keysyms are the characters themselves

    RETURN = 0xFF0D

    def close(self):
        self.sock.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pointer_box(x, y):
    """Where the pointer's image may be drawn, when the compositor draws it into the frame."""
    return x - 8, y - 8, x + 32, y + 32


def popup_box(frame, before, bar, ignore=()):
    """The box of a popup (menu, tooltip) that `frame` shows over `before`, found below the
    bar and followed up into the bar along its middle column, where it may overlap the bar."""
    box = frame.changed_box(before, top=bar, ignore=ignore)
    if box is None:
        return None
    x = (box[0] + box[2]) // 2
    top = box[1]
    while top > 0 and frame.pixel(x, top - 1) != before.pixel(x, top - 1):
        top -= 1
    return box[0], top, box[2], box[3]


def menu_entries(box):
    """Where the code entry and the exit are in a menu of three rows (entry, separator,
    entry) that fills `box`."""
    x0, y0, x1, y1 = box
    x = (x0 + x1) // 2
    return {"銘柄指定": (x, y0 + (y1 - y0) // 4), "終了": (x, y1 - (y1 - y0) // 4)}


# The steps every panel run takes with kabutray, the same on each panel. A desktop gives:
#   session, path ("sni" or "xembed"), bus (the panel's), panel_name ("waybar", "the panel"),
#   start_panel() -> when it started (once its watcher has a host), stop_panel(sig),
#   start_kabutray(origin, name), icons(app) -> [(kind, item or window)], visible_windows(app),
#   grab(), screenshot(name, box), icon_box(frame), before_popup() -> frame, popup(before),
#   hover_point(icon), move(x, y), click(button), type_line(text) (typed, then Return),
#   code_dialog() -> something true while the code dialog is open,
#   check_code_dialog(found, findings), width, height and bar (the screen and the panel).

def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def open_menu(desktop, icon):
    """Right click on the icon; returns the menu's box on the screen."""
    desktop.move(desktop.width // 2, desktop.height // 2)
    time.sleep(0.6)  # a tooltip that was open closes
    before = desktop.before_popup()
    desktop.move(*centre(icon))
    desktop.click(3)
    e2e.wait_for("the menu", lambda: desktop.popup(before), timeout=10, step=0.1)
    time.sleep(0.3)  # drawn in full
    return desktop.popup(before)


def choose(desktop, box, entry):
    """Moves onto the menu entry (in steps: a host may drop a click no motion led to), clicks."""
    desktop.move(*menu_entries(box)[entry])
    time.sleep(0.2)
    desktop.click(1)


def enter_code(desktop, service, code, findings=None, settle=0.3):
    """Types `code` into the code dialog that 銘柄指定 opens, confirms it, and waits for its
    requests; returns how many requests came before."""
    found = e2e.wait_for("the code dialog", desktop.code_dialog, timeout=10)
    time.sleep(settle)
    desktop.screenshot("code-dialog.png")
    if findings:
        desktop.check_code_dialog(found, findings)
    asked_before = len(service.requested_codes())
    desktop.type_line(code)
    e2e.wait_for("the dialog to close", lambda: not desktop.code_dialog(), timeout=10)
    e2e.wait_for(f"requests for {code}", lambda: code in service.requested_codes()[asked_before:])
    return asked_before


def settled_icon(desktop, what):
    """The icon's box once two grabs 0.2 s apart agree (a starting bar lays out twice)."""
    last = [None]

    def settled():
        box = desktop.icon_box(desktop.grab())
        same = box is not None and box == last[0]
        last[0] = box
        return box if same else None
    return e2e.wait_for(what, settled, timeout=10, step=0.2)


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
    asked_before = enter_code(desktop, service, "7203", findings)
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
