# SPDX-License-Identifier: MIT
"""Run inside private user, mount and network namespaces (unshare -rmn): the only name servers
are two loopback ones that take every question and never answer, as /etc/resolv.conf (mounted
over, in this namespace only) says. The service asks for a quote from a source named by a host
name; prints, as JSON, what it answered and how long the failing fetch took.

usage: unshare -rmn python3 silent_names.py UPSTREAM_TIMEOUT"""

import fcntl
import json
import os
import socket
import subprocess
import sys
import tempfile
import struct
import threading
import time

import harness

bound = float(sys.argv[1])
# Loopback up, as `ip link set lo up` would (a minimal system has no ip).
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
    request = struct.pack("16sh14x", b"lo", 0)
    flags = struct.unpack("16sh14x", fcntl.ioctl(control, SIOCGIFFLAGS, request))[1]
    fcntl.ioctl(control, SIOCSIFFLAGS, struct.pack("16sh14x", b"lo", flags | IFF_UP))
resolv = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
# glibc's defaults written out: 5 s a try, two tries of each server, one after the other.
resolv.write("nameserver 127.0.0.1\nnameserver 127.0.0.2\noptions timeout:5 attempts:2\n")
resolv.close()
subprocess.run(["mount", "--bind", resolv.name, "/etc/resolv.conf"], check=True)

for address in ("127.0.0.1", "127.0.0.2"):
    for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        silent = socket.socket(socket.AF_INET, kind)
        silent.bind((address, 53))
        if kind == socket.SOCK_STREAM:
            silent.listen()
        threading.Thread(target=lambda s=silent: [s.recv(512) if s.type == socket.SOCK_DGRAM
                                                  else s.accept() for _ in iter(int, 1)],
                         daemon=True).start()

# No proxy: the service itself must look the name up.
service = harness.Service("--source", "yahoo", "--upstream", "http://quotes.test:8080",
                          "--answer-within", "0.2", "--upstream-timeout", str(bound),
                          "--refresh", "60", env={"http_proxy": "", "https_proxy": "",
                                                  "HTTP_PROXY": "", "HTTPS_PROXY": ""})
try:
    started = time.monotonic()
    first = service.quote("7203")
    state = first[1].get("Kabu-Quote-Service-State")
    while state == "pending" and time.monotonic() - started < 60:
        time.sleep(0.1)
        answer = service.quote("7203")
        state, body = answer[1].get("Kabu-Quote-Service-State"), answer[2]
    print(json.dumps({"first": [first[0], first[1].get("Kabu-Quote-Service-State")],
                      "state": state, "body": body.decode("utf-8", "replace"),
                      "seconds": time.monotonic() - started}))
finally:
    service.stop()
    os.unlink(resolv.name)
