"""Saves what an X window shows as a PNG file.

usage: capture_window.py WINDOW_ID FILE.png
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

window_id, target = int(sys.argv[1]), sys.argv[2]
display = Gdk.Display.get_default()
if display is None:
    sys.exit("capture_window: no display")
window = GdkX11.X11Window.foreign_new_for_display(display, window_id)
# Read the screen where the window lies: a window of another visual cannot be read directly.
_, x, y = window.get_origin()
pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, window.get_width(), window.get_height())
if pixbuf is None:
    sys.exit("capture_window: the window could not be read")
pixbuf.savev(target, "png", [], [])
