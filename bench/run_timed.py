#!/usr/bin/env python3
"""Runs one command and prints "<milliseconds> <exit code>".

The clock is read around the child alone, with no `date` or `time` process in the timed
span, so a run of a few milliseconds is not mostly overhead. The child's standard output
and error go to /dev/null; other descriptors pass through.
"""
import os
import sys
import time

null = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0), (os.POSIX_SPAWN_DUP2, 1, 2)]
t0 = time.perf_counter()
try:
    pid = os.posix_spawnp(sys.argv[1], sys.argv[1:], os.environ, file_actions=null)
except OSError:
    print("0 127")
    sys.exit(0)
_, status = os.waitpid(pid, 0)
elapsed = time.perf_counter() - t0
print("%.3f %d" % (elapsed * 1000, os.waitstatus_to_exitcode(status)))
