# SPDX-License-Identifier: MIT
"""A private session bus with a StatusNotifierWatcher that is its own host, as a desktop panel
is: enough for kabutray's item (and Qt's, in the footprint run) to register. The watcher can
also misbehave the ways watchers, hosts in the middle of a restart and hostile peers do: answer
the host question with something other than a boolean or differently each time, refuse or
ignore registrations, ignore every call, flood host signals, give up its name and take it again.

Run as a program it serves a well-behaved watcher until killed, and prints "ready" once it owns
the name: a process to stop with SIGSTOP for a watcher that hangs, or the tray host of
`scripts/run --headless` and of `scripts/try-desktop`'s own check.

  sni_watcher.py [--follow] [--ready-fd N] [BUS_ADDRESS]

BUS_ADDRESS defaults to DBUS_SESSION_BUS_ADDRESS. --follow prints each item as it comes and goes
and its tooltip every time it changes, as a host shows them; --ready-fd N writes "ready" to file
descriptor N instead of stdout. Start the tray program after "ready": Qt looks for a watcher only
once, at its first tray query."""

import argparse
import asyncio
import atexit
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from dbus_next import Message, MessageType, PropertyAccess
from dbus_next.aio import MessageBus
from dbus_next.service import ServiceInterface, dbus_property, method, signal as dbus_signal

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_PATH = "/StatusNotifierItem"


# The dbus-daemons start_bus forked and no one has stopped yet. A forked daemon is no child of
# ours, so nothing ends it with us: they are stopped at exit, a SIGTERM or SIGHUP included.
_buses = set()


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] not in ("Z", "X")
    except OSError:
        return False


def stop_bus(pid, number=signal.SIGTERM):
    """Stops a bus that start_bus started and waits (up to 5 s) until it is gone."""
    _buses.discard(pid)
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 5
    while _alive(pid) and time.monotonic() < deadline:
        time.sleep(0.02)


@atexit.register
def _stop_every_bus():
    for pid in list(_buses):
        stop_bus(pid)


def _exit_on_signal(number, frame):
    sys.exit(128 + number)  # unwinds, so that `finally` blocks and the exit handler run


def start_bus(config=None, address=None):
    """Starts a private dbus-daemon; returns its address and pid. `config` is extra busconfig
    text (limits), `address` a listening address such as unix:path=... to start again later.
    stop_bus stops it; whatever is still running at exit is stopped then."""
    if threading.current_thread() is threading.main_thread():
        for number in (signal.SIGTERM, signal.SIGHUP):
            if signal.getsignal(number) == signal.SIG_DFL:
                signal.signal(number, _exit_on_signal)
    argv = ["dbus-daemon", "--fork", "--print-address=1", "--print-pid=1"]
    if config:
        handle, path = tempfile.mkstemp(prefix="kabu-bus-", suffix=".conf")
        with os.fdopen(handle, "w") as conf:
            conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration"
                       " 1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n<busconfig><include>/usr/share/dbus-1/session.conf"
                       f"</include>{config}</busconfig>\n")
        argv.append(f"--config-file={path}")
    else:
        argv.append("--session")
    if address:
        argv.append(f"--address={address}")
    try:
        out = subprocess.run(argv, capture_output=True, text=True, check=True,
                             timeout=20).stdout.split()
    finally:
        if config:
            os.unlink(path)  # read at start-up
    _buses.add(int(out[1]))
    return out[0], int(out[1])


class Watcher(ServiceInterface):
    """A watcher that is its own host, as a desktop panel is.

    Misbehaviour, all off by default:
    host_answers  a list of Variants answered to successive IsStatusNotifierHostRegistered reads
                  (the last one stays); None answers Variant("b", True)
    register      "take", "refuse" (an error reply) or "ignore" (no reply at all)
    silent        no call to the watcher is answered

    on_item, when set, is called with each service that registers (the host side of --follow).
    """

    def __init__(self):
        super().__init__(WATCHER)
        self.items = []
        self.registrations = []  # every service that asked, in order
        self.host_answers = None
        self.host_questions = 0
        self.register = "take"
        self.silent = False
        self.bus = None
        self.on_item = None

    @method()
    def RegisterStatusNotifierItem(self, service: "s"):
        self.items.append(service)
        self.StatusNotifierItemRegistered(service)
        if self.on_item:
            self.on_item(service)

    @method()
    def RegisterStatusNotifierHost(self, service: "s"):
        pass

    @dbus_property(access=PropertyAccess.READ)
    def RegisteredStatusNotifierItems(self) -> "as":
        return self.items

    @dbus_property(access=PropertyAccess.READ)
    def IsStatusNotifierHostRegistered(self) -> "b":
        return True

    @dbus_property(access=PropertyAccess.READ)
    def ProtocolVersion(self) -> "i":
        return 0

    @dbus_signal()
    def StatusNotifierItemRegistered(self, service) -> "s":
        return service

    @dbus_signal()
    def StatusNotifierItemUnregistered(self, service) -> "s":
        return service

    @dbus_signal()
    def StatusNotifierHostRegistered(self):
        pass

    def drop(self, service):
        """Takes an item whose owner left the bus off the list, as a host's watcher does."""
        if service in self.items:
            self.items = [s for s in self.items if s != service]
            self.StatusNotifierItemUnregistered(service)
            return True
        return False

    def handle(self, message):
        """Sees every message of the watcher's connection before the exported interface does:
        where the watcher misbehaves, it answers (or does not) here."""
        if message.message_type != MessageType.METHOD_CALL or message.path != WATCHER_PATH:
            return None
        if self.silent:
            return True
        if message.member == "RegisterStatusNotifierItem":
            self.registrations.append(message.body[0] if message.body else "")
            if self.register == "ignore":
                return True
            if self.register == "refuse":
                return Message.new_error(message, "org.kde.StatusNotifierWatcher.Error.Refused",
                                         "this watcher takes no items")
        if (message.member == "Get" and message.body[1:] == ["IsStatusNotifierHostRegistered"]
                and self.host_answers is not None):
            answer = self.host_answers[min(self.host_questions, len(self.host_answers) - 1)]
            self.host_questions += 1
            return Message.new_method_return(message, "v", [answer])
        if message.member == "Get" and message.body[1:] == ["IsStatusNotifierHostRegistered"]:
            self.host_questions += 1
        return None

    async def retake_name(self, gap=0.0):
        """Gives the name up and takes it again on the same connection `gap` seconds later (with
        0, both requests go out together), as a watcher that restarts its service without
        reconnecting does; it forgets its items."""
        self.items.clear()
        if gap:
            await self.bus.release_name(WATCHER)
            await asyncio.sleep(gap)
            await self.bus.request_name(WATCHER)
        else:
            await asyncio.gather(self.bus.release_name(WATCHER), self.bus.request_name(WATCHER))


class SilentWatcher:
    """A watcher that owns the name and answers nothing, on a plain blocking connection of its
    own, so that it can send host signals as fast as the bus takes them (dbus_next's writer
    gives up on a full socket)."""

    def __init__(self, bus_address):
        options = dict(part.split("=", 1) for part in bus_address[len("unix:"):].split(","))
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(options["path"] if "path" in options else "\0" + options["abstract"])
        self.sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() +
                          b"\r\n")
        if not self.sock.recv(4096).startswith(b"OK"):
            raise RuntimeError("the bus refused the watcher")
        self.sock.sendall(b"BEGIN\r\n")
        self.serial = 0
        self.send(Message(destination="org.freedesktop.DBus", path="/org/freedesktop/DBus",
                          interface="org.freedesktop.DBus", member="Hello"))
        self.send(Message(destination="org.freedesktop.DBus", path="/org/freedesktop/DBus",
                          interface="org.freedesktop.DBus", member="RequestName",
                          signature="su", body=[WATCHER, 0]))
        time.sleep(0.3)  # the name is its own by then; its replies are never read

    def send(self, message):
        self.serial += 1
        message.serial = self.serial
        self.sock.sendall(message._marshall())

    def flood_host_signals(self, seconds):
        """StatusNotifierHostRegistered as fast as the bus takes it; returns how many went."""
        signal = Message.new_signal(WATCHER_PATH, WATCHER, "StatusNotifierHostRegistered")
        sent = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            batch = b""
            for _ in range(100):
                self.serial += 1
                signal.serial = self.serial
                batch += signal._marshall()
            self.sock.sendall(batch)
            sent += 100
        return sent

    def close(self):
        self.sock.close()


async def serve_watcher(bus_address):
    """Connects to the bus and serves the watcher there; returns the bus and the watcher."""
    bus = await MessageBus(bus_address=bus_address).connect()
    watcher = Watcher()
    watcher.bus = bus
    bus.add_message_handler(watcher.handle)
    bus.export(WATCHER_PATH, watcher)
    await bus.request_name(WATCHER)
    return bus, watcher


def say(text):
    print(f"{time.strftime('%H:%M:%S')}  {text}", flush=True)


async def follow(bus, service):
    """Prints what a host shows of the item `service`: its image once, its tooltip's title and
    body (as "note:") each time the item announces a new one and it differs from the last."""
    if service.startswith("/"):
        say(f"item at {service} registered without a bus name; not followed")
        return
    name, _, path = service.partition("/")
    path = "/" + path if path else ITEM_PATH
    node = await bus.introspect(name, path)
    item = bus.get_proxy_object(name, path, node).get_interface("org.kde.StatusNotifierItem")
    shown, noted = None, ""

    async def show():
        nonlocal shown, noted
        try:
            tip = await item.get_tool_tip()
        except Exception as e:  # the item went away between the signal and the read
            say(f"tooltip unreadable: {e}")
            return
        if tip[2] != shown:
            shown = tip[2]
            say(f"tooltip: {shown}")
        if tip[3] != noted:
            noted = tip[3]
            say(f"note: {noted}")

    item.on_new_tool_tip(lambda: asyncio.ensure_future(show()))
    try:
        sizes = [f"{w}x{h}" for w, h, _ in await item.get_icon_pixmap() if w > 0 and h > 0]
        icon_name = await item.get_icon_name()
    except Exception:
        sizes, icon_name = [], ""
    say("icon up (" + ("image " + " ".join(sizes) if sizes else
                       f"icon name {icon_name}" if icon_name else "NO IMAGE") + ")")
    await show()


async def _serve_forever(address, follow_items=False, ready_fd=None):
    bus, watcher = await serve_watcher(address)
    if follow_items:
        tasks, followed = set(), set()

        def on_item(service):
            if service in followed:
                return
            followed.add(service)
            task = asyncio.ensure_future(follow(bus, service))
            tasks.add(task)
            task.add_done_callback(tasks.discard)

        def on_message(message):
            if (message.message_type == MessageType.SIGNAL
                    and message.member == "NameOwnerChanged" and not message.body[2]):
                gone = [s for s in watcher.items if s.partition("/")[0] == message.body[0]]
                for service in gone:
                    watcher.drop(service)
                    followed.discard(service)
                    say("icon taken down")

        watcher.on_item = on_item
        bus.add_message_handler(on_message)
        await bus.call(Message(destination="org.freedesktop.DBus", path="/org/freedesktop/DBus",
                               interface="org.freedesktop.DBus", member="AddMatch",
                               signature="s", body=["type='signal',member='NameOwnerChanged'"]))
    if ready_fd is None:
        print("ready", flush=True)
    else:
        with os.fdopen(ready_fd, "w") as f:
            f.write("ready\n")
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    bus.disconnect()


def main():
    parser = argparse.ArgumentParser(description="A StatusNotifierWatcher that is its own host.")
    parser.add_argument("address", nargs="?", default=os.environ.get("DBUS_SESSION_BUS_ADDRESS"))
    parser.add_argument("--follow", action="store_true",
                        help="print each item and its tooltip changes")
    parser.add_argument("--ready-fd", type=int, help='write "ready" to this descriptor')
    args = parser.parse_args()
    if not args.address:
        parser.error("no bus address given and DBUS_SESSION_BUS_ADDRESS is unset")
    try:
        asyncio.run(_serve_forever(args.address, args.follow, args.ready_fd))
    except Exception as e:
        print(f"sni_watcher: {e}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
