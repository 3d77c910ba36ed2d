"""What the virtual display shows of the window: its place on the screen and the pixels of a box."""
import subprocess

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402,F401

from window_driver import Failure  # noqa: E402


def window_origin(window_id):
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id], capture_output=True,
                              text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in geometry.split())
    return int(values["X"]), int(values["Y"])


def pixels(origin, box):
    """The RGB bytes of BOX ({x, y, width, height} in the page) as the screen shows it, row by row."""
    x, y = origin[0] + round(box["x"]), origin[1] + round(box["y"])
    width, height = round(box["width"]), round(box["height"])
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height)
    if pixbuf is None:
        raise Failure(f"no screen picture of {box}")
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    rows = [data[row * stride:row * stride + width * channels] for row in range(height)]
    return [bytes(b for i, b in enumerate(row) if i % channels < 3) for row in rows]


def still_pixels(window, origin, box, tries=300):
    """The pixels of BOX once two frames in turn show them alike (a motion or a caret may be running)."""
    last = None
    for _ in range(tries):
        window.js("await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return true;")
        shown = pixels(origin, box)
        if shown == last:
            return shown
        last = shown
    raise Failure(f"the screen never stood still in {box}")
