# SPDX-License-Identifier: MIT
"""Screen grabs compared pixel by pixel: where an icon is drawn, where a popup (menu, tooltip)
opened, which columns of a panel changed; and the boxes they are found in. `import` and
`convert` (ImageMagick) talk to os.environ's DISPLAY."""

import re
import subprocess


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


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def pointer_box(x, y):
    """Where the pointer's image may be drawn, when the compositor draws it into the frame."""
    return x - 8, y - 8, x + 32, y + 32


def popup_box(frame, before, bar, ignore=()):
    """The box of a popup (menu, tooltip) that `frame` shows over `before`, found below the
    bar and followed up into the bar, where it may overlap the bar."""
    box = frame.changed_box(before, top=bar, ignore=ignore)
    return None if box is None else up_into_bar(frame, before, box)


def up_into_bar(frame, before, box, floor=0):
    """The box of a popup found outside a panel, grown upwards along its middle column for as
    long as `frame` differs from `before` there (no higher than row `floor`, the panel's top):
    a popup that opens at the pointer runs on up into the panel."""
    x = (box[0] + box[2]) // 2
    top = box[1]
    while top > floor and frame.pixel(x, top - 1) != before.pixel(x, top - 1):
        top -= 1
    return box[0], top, box[2], box[3]
