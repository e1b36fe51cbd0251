# SPDX-License-Identifier: MIT
"""What the front end sends back for one request: the cache, the render module and the front end
pass it along, and only the front end turns it into HTTP."""

import dataclasses
from typing import Tuple


@dataclasses.dataclass(frozen=True)
class Reply:
    status: int
    content_type: str
    body: bytes
    headers: Tuple[Tuple[str, str], ...] = ()

    @property
    def is_error(self):
        """A fault the user must mend: the tray and kabuquote show the body's words."""
        return self.status == 503
