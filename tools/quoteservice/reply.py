# SPDX-License-Identifier: MIT
"""What the front end sends back for one request: the cache, the render module and the front end
pass it along, and only the front end turns it into HTTP."""


class Reply:
    """status, content_type, body (bytes) and extra headers as (name, value) pairs. Immutable,
    as several parts pass it along."""

    __slots__ = ("status", "content_type", "body", "headers")

    def __init__(self, status, content_type, body, headers=()):
        for name, value in zip(self.__slots__, (status, content_type, body, headers)):
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        raise AttributeError(f"a Reply cannot be changed: {name}")

    def __delattr__(self, name):
        raise AttributeError(f"a Reply cannot be changed: {name}")

    @property
    def is_error(self):
        """A fault the user must mend: the tray and kabuquote show the body's words."""
        return self.status == 503
