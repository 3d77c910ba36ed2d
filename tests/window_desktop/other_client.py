"""Another X client: a window of its own that can take the focus, and a watcher of the clipboard that
reports on standard output why its owner changed ("new-owner" when a program set or emptied it,
"close" or "destroy" when the owner went away without letting go).

usage: other_client.py   (prints "window <id>" once shown)
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

REASONS = {Gdk.OwnerChange.NEW_OWNER: "new-owner", Gdk.OwnerChange.DESTROY: "destroy",
           Gdk.OwnerChange.CLOSE: "close"}


def owner_changed(_clipboard, event):
    print("owner-change", REASONS.get(event.reason, "other"), flush=True)


window = Gtk.Window(title="Ander programma")
window.set_default_size(200, 100)
window.show_all()
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).connect("owner-change", owner_changed)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: Gtk.main_quit())
print("window", GdkX11.X11Window.get_xid(window.get_window()), flush=True)
Gtk.main()
