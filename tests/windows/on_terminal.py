#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of its own (its controlling terminal,
in a session of its own) and, once it is under way, does to it what a user
at that terminal would: types a key (Ctrl+C is the byte 03) or closes the
terminal. Prints one line: the command's status as a shell gives it (128 + N
for signal N), the seconds from the act to its end, and whether the
terminal's mode afterwards is the one it had before.

  on_terminal.py [--type HEX | --hang-up] [--when GLOB [--holding REGEX]]
                 [--after S] [--limit S] [--transcript FILE] -- COMMAND...

--when waits for a file matching GLOB (up to 60 s) before acting, with
--holding until that file holds a line matching REGEX; --after waits that
many seconds more. A command still running --limit seconds after
the act is killed with its whole session (status "hung")."""
import argparse
import glob
import os
import re
import select
import signal
import subprocess
import sys
import termios
import time


def session_processes(sid):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) == sid:
                pids.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return pids


def main():
    parser = argparse.ArgumentParser()
    act = parser.add_mutually_exclusive_group(required=True)
    act.add_argument("--type")
    act.add_argument("--hang-up", action="store_true")
    parser.add_argument("--when")
    parser.add_argument("--holding")
    parser.add_argument("--after", type=float, default=0.0)
    parser.add_argument("--limit", type=float, default=20.0)
    parser.add_argument("--transcript")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    master, slave = os.openpty()
    before = termios.tcgetattr(slave)

    def become_session_leader():
        # A terminal's session starts with the signals at their defaults,
        # whatever this script inherited (nohup ignores SIGHUP, a shell's
        # background job SIGINT and SIGQUIT).
        for s in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
            signal.signal(s, signal.SIG_DFL)
        os.setsid()
        import fcntl
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                             preexec_fn=become_session_leader, close_fds=True)
    transcript = bytearray()

    def drain(seconds):
        until = time.monotonic() + seconds
        while master >= 0:
            left = until - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([master], [], [], min(left, 0.05))
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return
                if not data:
                    return
                transcript.extend(data)

    def pause(seconds):
        if master >= 0:
            drain(seconds)
        else:
            time.sleep(seconds)

    def ready():
        found = glob.glob(args.when)
        if not found or not args.holding:
            return bool(found)
        pattern = re.compile(args.holding.encode(), re.MULTILINE)
        for name in found:
            try:
                with open(name, "rb") as f:
                    if pattern.search(f.read()):
                        return True
            except OSError:
                pass
        return False

    if args.when:
        until = time.monotonic() + 60
        while not ready() and child.poll() is None and time.monotonic() < until:
            pause(0.05)
    pause(args.after)
    ran_before = child.poll() is None
    acted = time.monotonic()
    if args.hang_up:
        os.close(master)
        master = -1
    else:
        os.write(master, bytes.fromhex(args.type))
    status = None
    while time.monotonic() - acted < args.limit:
        status = child.poll()
        if status is not None:
            break
        pause(0.05)
    took = time.monotonic() - acted
    if status is None:
        # What still runs, for the report of the hang.
        subprocess.run(["ps", "-o", "pid,stat,args", "-s", str(child.pid)], stdout=sys.stderr)
        for pid in session_processes(child.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        child.wait()
        shown = "hung"
    else:
        shown = str(128 - status if status < 0 else status)
    # Wine's console for the session may end a moment after the program
    # (longer on a loaded machine).
    until = time.monotonic() + 15
    while session_processes(child.pid) and time.monotonic() < until:
        pause(0.05)
    if master >= 0:
        drain(0.1)
        after = termios.tcgetattr(slave)
        mode = "same" if after == before else "changed"
    else:
        mode = "gone"
    if args.transcript:
        with open(args.transcript, "wb") as f:
            f.write(bytes(transcript))
    print(f"status {shown} seconds {took:.2f} mode {mode}"
          f"{'' if ran_before else ' (ended before the act)'}")


if __name__ == "__main__":
    sys.exit(main())
