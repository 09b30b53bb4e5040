#!/usr/bin/env python3
"""Names every process that still carries the test run's marker (the
environment variable TCPSRV_TEST_RUN with the run's value), kills it, and
fails when there was one: no process a test starts may outlive the run.

Run it without the marker in its own environment (env -u TCPSRV_TEST_RUN)."""
import os
import signal
import sys


def marked(pid, marker):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return marker in f.read().split(b"\0")
    except OSError:
        return False


def describe(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return "?"


def main():
    if len(sys.argv) != 2 or not sys.argv[1]:
        print("usage: check-leftovers.py RUN_ID", file=sys.stderr)
        return 2
    marker = b"TCPSRV_TEST_RUN=" + sys.argv[1].encode()
    me = os.getpid()
    left = [int(p) for p in os.listdir("/proc")
            if p.isdigit() and int(p) != me and marked(int(p), marker) and state(int(p)) != "Z"]
    for pid in left:
        print(f"left running after the tests: pid {pid}: {describe(pid)}", file=sys.stderr)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
