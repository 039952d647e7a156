#!/usr/bin/python3
"""Prints what screen readers see of a running program, through AT-SPI.

atspi_tree.py NAME SECONDS WINDOWS [states]: waits up to SECONDS for the
application NAME on the accessibility bus with at least WINDOWS windows,
then prints each of its windows' accessible objects, one a line: depth, role and name, separated by tabs;
names are printed with their line breaks as \\n. With "states", three more
fields follow: "focusable" or "-", "focused" or "-", and the description.
"""
import sys
import time

import pyatspi


def walk(node, depth, states):
    try:
        name = node.name.replace("\n", "\\n")
        line = f"{depth}\t{node.getRoleName()}\t{name}"
        if states:
            held = node.getState()
            focusable = "focusable" if held.contains(pyatspi.STATE_FOCUSABLE) else "-"
            focused = "focused" if held.contains(pyatspi.STATE_FOCUSED) else "-"
            description = node.description.replace("\n", "\\n")
            line += f"\t{focusable}\t{focused}\t{description}"
        print(line, flush=True)
        for child in node:
            if child is not None:
                walk(child, depth + 1, states)
    except Exception:  # an object gone while it was read
        pass


def main():
    wanted, seconds, windows = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    states = len(sys.argv) > 4 and sys.argv[4] == "states"
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == wanted and app.childCount >= windows:
                walk(app, 0, states)
                return 0
        time.sleep(0.2)
    print(f"no application {wanted} with {windows} windows on the accessibility bus",
          file=sys.stderr)
    return 1


sys.exit(main())
