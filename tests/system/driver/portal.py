"""A stand-in for the desktop portal's Settings interface, answering what
GNOME Shell's portal answers in a GNOME session: org.freedesktop.appearance
color-scheme (1 dark, 0 no preference), through Read, ReadAll and ReadOne,
and the SettingChanged signal when it changes. Debian 12's portal has no
backend that answers so outside a real GNOME session.

Run on a session bus as

    python3 portal.py SCHEME            answers SCHEME (0, 1 or 2); each
                                        number then read from standard input
                                        becomes the new one, announced
    python3 portal.py --never-answers   holds the portal's name and answers
                                        no call at all
    python3 portal.py --answers-after MS SCHEME
                                        answers SCHEME, each call MS ms late,
                                        as a portal does while it starts

It prints "ready" once it owns the name, and "answered" as it answers the
colour scheme.
"""
import sys
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"
COLOUR_SCHEME = "color-scheme"


class Settings(dbus.service.Object):
    def __init__(self, bus, scheme, answers, late_ms=0):
        super().__init__(bus, PATH)
        self.scheme = scheme
        self.answers = answers
        self.late_ms = late_ms

    def _value(self, variants=0):
        """The scheme, in `variants` variants within the reply's own."""
        return dbus.UInt32(self.scheme, variant_level=variants + 1 if variants else 0)

    # A portal that never answers leaves every call waiting for ever.

    def _read(self, group, key, reply, error, variants):
        if not self.answers:
            return
        if (group, key) == (APPEARANCE, COLOUR_SCHEME):
            value = self._value(variants)

            def answer():
                reply(value)
                print("answered", flush=True)
                return False
            if self.late_ms:
                GLib.timeout_add(self.late_ms, answer)
            else:
                answer()
        else:
            error(dbus.DBusException("Requested setting not found",
                                     name="org.freedesktop.portal.Error.NotFound"))

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def Read(self, group, key, reply, error):
        # Read wraps the value in one more variant than ReadOne.
        self._read(group, key, reply, error, variants=1)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def ReadOne(self, group, key, reply, error):
        self._read(group, key, reply, error, variants=0)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}",
                         async_callbacks=("reply", "error"))
    def ReadAll(self, groups, reply, error):
        if self.answers:
            reply({APPEARANCE: {COLOUR_SCHEME: self._value()}})

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, group, key, value):
        pass

    def change(self, scheme):
        self.scheme = scheme
        self.SettingChanged(APPEARANCE, COLOUR_SCHEME, self._value())


def main(argv):
    answers = argv != ["--never-answers"]
    late_ms = 0
    if argv[:1] == ["--answers-after"]:
        late_ms, argv = int(argv[1]), argv[2:]
    scheme = int(argv[0]) if answers else 0
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (held while running)
    settings = Settings(bus, scheme, answers, late_ms)
    loop = GLib.MainLoop()

    def read_changes():
        for line in sys.stdin:
            if line.strip():
                GLib.idle_add(settings.change, int(line))
        GLib.idle_add(loop.quit)

    if answers:
        threading.Thread(target=read_changes, daemon=True).start()
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1:])
