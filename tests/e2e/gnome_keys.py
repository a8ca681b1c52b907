#!/usr/bin/python3
"""A person's keyboard and the screen's camera for tests in a real headless GNOME Shell session.

The headless shell has no input devices, so no window gets the keyboard focus until a keyboard
exists. This opens a remote-desktop session on the shell's own org.gnome.Mutter.RemoteDesktop
interface (open to session clients) and keeps it while it runs, so keys reach the seat and the
shell's own key grabs (and gsd-media-keys' custom keybindings) see them as a typed key. It also
owns org.gnome.Screenshot, the name the shell serves its screenshot interface to.

Reads one command per line on standard input and answers "ok" or "error: ..." on standard output
(the first line is "ready"):
  chord ctrl+alt+j     presses the modifiers, the key, and releases them in reverse order
  type some text       types the text (printable ASCII)
  shot FILE            saves a screenshot of the whole screen as a PNG file
"""
import sys
import time

from gi.repository import Gio, GLib

MODIFIERS = {"ctrl": 0xFFE3, "control": 0xFFE3, "alt": 0xFFE9, "shift": 0xFFE1, "super": 0xFFEB}
NAMED = {
    "return": 0xFF0D, "enter": 0xFF0D, "escape": 0xFF1B, "tab": 0xFF09, "space": 0x20,
    "backspace": 0xFF08, "delete": 0xFFFF, "home": 0xFF50, "end": 0xFF57, "left": 0xFF51,
    "up": 0xFF52, "right": 0xFF53, "down": 0xFF54,
}
KEY_GAP = 0.02


def keysym(name):
    lower = name.lower()
    if lower in MODIFIERS:
        return MODIFIERS[lower]
    if lower in NAMED:
        return NAMED[lower]
    if len(name) == 1 and 0x20 <= ord(name) <= 0x7E:
        return ord(name)
    raise ValueError(f"unknown key {name!r}")


class Keyboard:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = self.bus.call_sync(
            "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
            "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
            GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None)
        self.session = reply.unpack()[0]
        self.call("Start", None)
        # The name the shell checks before it takes a screenshot for a caller.
        Gio.bus_own_name_on_connection(self.bus, "org.gnome.Screenshot",
                                       Gio.BusNameOwnerFlags.NONE, None, None)

    def call(self, method, parameters):
        self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.session,
                           "org.gnome.Mutter.RemoteDesktop.Session", method, parameters, None,
                           Gio.DBusCallFlags.NONE, 10000, None)

    def key(self, sym, pressed):
        self.call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, pressed)))
        time.sleep(KEY_GAP)

    def chord(self, combination):
        syms = [keysym(part) for part in combination.split("+")]
        for sym in syms:
            self.key(sym, True)
        for sym in reversed(syms):
            self.key(sym, False)

    def type(self, text):
        for char in text:
            sym = 0xFF0D if char == "\n" else keysym(char)
            self.key(sym, True)
            self.key(sym, False)

    def shot(self, path):
        reply = self.bus.call_sync(
            "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
            "org.gnome.Shell.Screenshot", "Screenshot", GLib.Variant("(bbs)", (False, False, path)),
            GLib.VariantType("(bs)"), Gio.DBusCallFlags.NONE, 20000, None)
        if not reply.unpack()[0]:
            raise RuntimeError("the shell took no screenshot")


def main():
    # The name is owned from the main context; it needs a turn of it before the first shot.
    keyboard = Keyboard()
    context = GLib.MainContext.default()
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        context.iteration(False)
        time.sleep(0.01)
    print("ready", flush=True)
    for line in sys.stdin:
        command, _, argument = line.rstrip("\n").partition(" ")
        try:
            if command == "chord":
                keyboard.chord(argument)
            elif command == "type":
                keyboard.type(argument)
            elif command == "shot":
                keyboard.shot(argument)
            else:
                raise ValueError(f"unknown command {command!r}")
            print("ok", flush=True)
        except Exception as error:  # Every failure is the caller's answer, not our end.
            print(f"error: {error}".replace("\n", " "), flush=True)
        while context.iteration(False):
            pass


if __name__ == "__main__":
    main()
