# SPDX-License-Identifier: MIT
"""A blocking D-Bus client that reads what a StatusNotifierItem host reads: the watcher as the
panel serves it, the registered items, their properties and the signals they send."""

import asyncio
import time

from dbus_next import Message, MessageType
from dbus_next.aio import MessageBus

import e2e_common as e2e

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Bus:
    """Calls, properties and the signals seen so far."""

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


def item_owner(bus, item):
    """The unique bus name behind the item's (a well-known name's owner)."""
    if item[0].startswith(":"):
        return item[0]
    body = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetNameOwner", "s", [item[0]])
    return body[0] if body else None
