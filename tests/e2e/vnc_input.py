# SPDX-License-Identifier: MIT
"""The pointer and the keyboard of a headless Wayland seat: a small RFB client of the VNC server
(wayvnc) that serves the seat on loopback."""

import socket
import struct
import time

import e2e_common as e2e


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
