# SPDX-License-Identifier: MIT
"""Reading the small files the service is given (its configuration, an API key) without letting
the path decide how long or how much: opened without blocking, so that a FIFO or a device
cannot hold the start up, taken only when it is a regular file, and read only up to a bound."""

import os
import stat


class Refused(Exception):
    """Why the file is not read, in words for the user (never its content)."""


def read_small(path, most, nofollow=False, check=None):
    """The bytes of `path`, at most `most` of them; Refused otherwise. `check(info)` may refuse
    the file by its fstat before anything is read."""
    flags = os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC
    try:
        fd = os.open(path, flags | (os.O_NOFOLLOW if nofollow else 0))
    except OSError as error:
        raise Refused(error.strerror or "cannot be opened")
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise Refused("not a regular file")
        if check is not None:
            check(info)
        chunks, size = [], 0
        while size <= most:
            chunk = os.read(fd, most + 1 - size)
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
    except OSError as error:
        raise Refused(error.strerror or "cannot be read")
    finally:
        os.close(fd)
    if size > most:
        raise Refused(f"larger than {most // 1024} KiB")
    return b"".join(chunks)
