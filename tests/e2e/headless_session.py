# SPDX-License-Identifier: MIT
"""Starting a tray host headless: a session of processes that all go when the run ends, an Xvfb
display and private D-Bus buses in the session's folder, and a skip where a host's programs are
not installed."""

import glob
import os
import pwd
import signal
import socket
import subprocess
import sys
import tempfile
import time

import e2e_common as e2e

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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
