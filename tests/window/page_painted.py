"""Exits 0 when an X window shows a drawn page, 1 while it shows next to nothing: an empty web view is
one colour, a page's text, edges and buttons are many.

usage: page_painted.py WINDOW_ID
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

# Anti-aliased text alone gives dozens of shades.
ENOUGH_COLOURS = 16


def painted(window, enough=ENOUGH_COLOURS):
    """Whether the window shows more than `enough` colours; the benchmark of the start-up looks the same way."""
    _, x, y = window.get_origin()
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, window.get_width(), window.get_height())
    if pixbuf is None:
        return False
    pixels = pixbuf.get_pixels()
    channels, stride, width = pixbuf.get_n_channels(), pixbuf.get_rowstride(), pixbuf.get_width()
    colours = set()
    for row in range(0, pixbuf.get_height(), 4):
        line = pixels[row * stride : row * stride + width * channels]
        colours.update(line[i : i + 3] for i in range(0, len(line), channels))
        if len(colours) > enough:
            return True
    return False


if __name__ == "__main__":
    display = Gdk.Display.get_default()
    if display is None:
        sys.exit("page_painted: no display")
    sys.exit(0 if painted(GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1]))) else 1)
