#!/usr/bin/python3
"""Prints what screen readers are told as it happens, through AT-SPI.

atspi_events.py NAME SECONDS: for SECONDS, prints each object of the
application NAME that appears or disappears (object:state-changed:showing),
one a line: showing (1 or 0), role and name, separated by tabs; and each
new name an object takes (object:property-change:accessible-name) as
"named", role and the new name.
"""
import sys

import pyatspi
from gi.repository import GLib


def main():
    wanted, seconds = sys.argv[1], float(sys.argv[2])

    def showing(event):
        try:
            if event.host_application.name != wanted:
                return
            source = event.source
            print(f"{event.detail1}\t{source.getRoleName()}\t{source.name}", flush=True)
        except Exception:  # an object gone while it was read
            pass

    def named(event):
        try:
            if event.host_application.name != wanted:
                return
            source = event.source
            print(f"named\t{source.getRoleName()}\t{source.name}", flush=True)
        except Exception:  # an object gone while it was read
            pass

    pyatspi.Registry.registerEventListener(showing, "object:state-changed:showing")
    # Heard as a screen reader hears them: the names it reads are kept up to
    # date by their changes, which the program sends only to a listener.
    pyatspi.Registry.registerEventListener(named, "object:property-change:accessible-name")
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    return 0


sys.exit(main())
