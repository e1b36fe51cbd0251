# SPDX-License-Identifier: MIT
"""What an X11 tray reads: the tray selection, the icon window that carries _XEMBED_INFO,
whether a tray has docked it, and its names. xwininfo, xprop and Xlib talk to os.environ's
DISPLAY."""

import ctypes
import os
import re
import subprocess

import e2e_common as e2e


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
