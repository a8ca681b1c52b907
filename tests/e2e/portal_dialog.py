#!/usr/bin/python3
"""Answers the desktop portal's consent dialog over the accessibility bus, as a person using a
screen reader would: finds the window by its title, switches the named switches on and presses
the named button through their accessible actions.

  portal_dialog.py wait TITLE SECONDS            exits 0 once a window TITLE is showing
  portal_dialog.py answer TITLE BUTTON [SWITCH…] turns each SWITCH on, then presses BUTTON
  portal_dialog.py dump TITLE                    prints the window's accessibles (for failures)

Exits 1 when the window or a control is missing, printing what it found instead.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    result = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            result.append(child)
    return result


def windows(title):
    desktop = Atspi.get_desktop(0)
    for application in children(desktop):
        for window in children(application):
            try:
                if window.get_name() == title:
                    yield window
            except Exception:
                continue


def walk(node, depth=0):
    yield node, depth
    for child in children(node):
        yield from walk(child, depth + 1)


def describe(node):
    try:
        states = node.get_state_set()
        checked = states.contains(Atspi.StateType.CHECKED)
        sensitive = states.contains(Atspi.StateType.SENSITIVE)
        return f"{node.get_role_name()}\t{node.get_name()}\tchecked={checked}\tsensitive={sensitive}"
    except Exception as error:
        return f"? {error}"


def labelled(node, name):
    """Whether a control shows NAME: its own name, or the label inside it. GTK 4 names a button
    with a mnemonic after both its raw and its shown label ("_Share Share")."""
    own = node.get_name() or ""
    if own == name or own.endswith(" " + name):
        return True
    return any(child.get_role_name() == "label" and child.get_name() == name
               for child in children(node))


def find(window, name, roles):
    for node, _ in walk(window):
        try:
            if node.get_role_name() in roles and labelled(node, name):
                return node
        except Exception:
            continue
    return None


def press(node):
    if node.get_n_actions() == 0:
        raise RuntimeError(f"no action on {describe(node)}")
    node.do_action(0)


def checked(node):
    return node.get_state_set().contains(Atspi.StateType.CHECKED)


def sensitive(node):
    return node.get_state_set().contains(Atspi.StateType.SENSITIVE)


def poll(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def main(argv):
    command, title = argv[1], argv[2]
    if command == "wait":
        return 0 if poll(lambda: any(True for _ in windows(title)), float(argv[3])) else 1
    found = list(windows(title))
    if not found:
        print(f"no window {title!r}", file=sys.stderr)
        return 1
    window = found[0]
    if command == "dump":
        for node, depth in walk(window):
            print("  " * depth + describe(node))
        return 0
    if command != "answer":
        print(f"unknown command {command!r}", file=sys.stderr)
        return 2
    button_name, switches = argv[3], argv[4:]
    for switch_name in switches:
        switch = find(window, switch_name, ("toggle button", "switch", "check box"))
        if switch is None:
            print(f"no switch {switch_name!r}", file=sys.stderr)
            return 1
        if not checked(switch):
            press(switch)
        if not poll(lambda: checked(switch), 5):
            print(f"the switch {switch_name!r} stayed off", file=sys.stderr)
            return 1
    button = find(window, button_name, ("push button", "button"))
    if button is None:
        print(f"no button {button_name!r}", file=sys.stderr)
        return 1
    if not poll(lambda: sensitive(button), 5):
        print(f"the button {button_name!r} stayed insensitive", file=sys.stderr)
        return 1
    press(button)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
