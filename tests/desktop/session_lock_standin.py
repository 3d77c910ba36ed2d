#!/usr/bin/python3
"""Stands in for logind's session object (on the system bus) and the desktop screen saver (on the
session bus) of a private pair of buses, so that the session-lock reading can be tested without a
desktop.

    session_lock_standin.py SYSTEM_ADDRESS SESSION_ADDRESS LOGIND SCREENSAVER

LOGIND: true | false | absent | wrong-type | error   (what LockedHint answers)
SCREENSAVER: true | false | absent                   (what GetActive answers)

Prints "ready" once both names are owned, then serves until its standard input closes.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SESSION_PATH = "/org/freedesktop/login1/session/auto"


class Session(dbus.service.Object):
    def __init__(self, bus, mode):
        super().__init__(bus, SESSION_PATH)
        self.mode = mode

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != "org.freedesktop.login1.Session" or name != "LockedHint":
            raise dbus.exceptions.DBusException("unknown property", name="org.freedesktop.DBus.Error.InvalidArgs")
        if self.mode == "error":
            raise dbus.exceptions.DBusException("no session", name="org.freedesktop.login1.NoSessionForPID")
        if self.mode == "wrong-type":
            return dbus.String("yes", variant_level=1)
        return dbus.Boolean(self.mode == "true", variant_level=1)


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, mode):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.mode = mode

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="", out_signature="b")
    def GetActive(self):
        return self.mode == "true"


def main():
    system_address, session_address, logind, screensaver = sys.argv[1:5]
    DBusGMainLoop(set_as_default=True)
    keep = []
    if logind != "absent":
        bus = dbus.bus.BusConnection(system_address)
        keep += [bus, dbus.service.BusName("org.freedesktop.login1", bus, do_not_queue=True), Session(bus, logind)]
    if screensaver != "absent":
        bus = dbus.bus.BusConnection(session_address)
        keep += [bus, dbus.service.BusName("org.freedesktop.ScreenSaver", bus, do_not_queue=True), ScreenSaver(bus, screensaver)]
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: loop.quit())
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
