#!/usr/bin/python3
"""Prints what screen readers are told as it happens, through AT-SPI.

atspi_events.py NAME SECONDS: for SECONDS, prints each object of the
application NAME that appears or disappears (object:state-changed:showing),
one a line: showing (1 or 0), role and name, separated by tabs; and each
new name an object takes (object:property-change:accessible-name) as
"named", role and the new name.

atspi_events.py NAME SECONDS MARK TEXT: also makes the file MARK once a
line holding TEXT has been printed, so a test can hold the program until
what it said has been heard.
"""
import sys

import pyatspi
from gi.repository import GLib


def main():
    wanted, seconds = sys.argv[1], float(sys.argv[2])
    mark, text = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)

    def say(line):
        print(line, flush=True)
        if mark and text in line:
            open(mark, "a").close()

    def showing(event):
        try:
            if event.host_application.name != wanted:
                return
            source = event.source
            say(f"{event.detail1}\t{source.getRoleName()}\t{source.name}")
        except Exception:  # an object gone while it was read
            pass

    def named(event):
        try:
            if event.host_application.name != wanted:
                return
            source = event.source
            # The new name as the event carries it: the object may have
            # changed again, or gone, by the time it is asked.
            name = event.any_data if isinstance(event.any_data, str) else source.name
            say(f"named\t{source.getRoleName()}\t{name}")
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
