#!/usr/bin/env python3
"""Runs one test suite so that nothing it started outlives it.

    reap.py NAME PARENT_PID COMMAND [ARG...]

The command runs in a session of its own; this process is its child subreaper, so whatever the
suite starts and leaves (a driver in a process group of its own, a daemon that forked away, the
programs of a test program that crashed) becomes a child of this process rather than of init.
When the command ends, what of it still runs after a grace period is named on standard error as
left behind, ended, and the exit status says so (3 when the command itself passed). SIGTERM or
SIGINT end the command's session first, then everything else of it; so does the end of the
parent, PARENT_PID (the test command killed outright, even before this process was up).
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
# What a suite's own clean-up may still be doing when its command ends (servers told to stop
# finishing their exit on a loaded machine): only catches what was never told to end.
GRACE_S = float(os.environ.get("KORVEL_REAP_GRACE", "30"))
# How long what is told to end may take before it is killed.
TERM_S = float(os.environ.get("KORVEL_REAP_TERM", "10"))
LEFT_BEHIND = 3


def descendants() -> dict[int, str]:
    """Live (non-zombie) processes below this one, by pid, with their command lines."""
    children: dict[int, list[int]] = {}
    live: dict[int, str] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode(errors="replace")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue  # ended meanwhile
        # the command name may hold spaces and parentheses: the fields start after the last ')'
        fields = stat[stat.rindex(")") + 2 :].split()
        state, ppid = fields[0], int(fields[1])
        children.setdefault(ppid, []).append(int(entry))
        if state != "Z":
            live[int(entry)] = cmdline or stat[stat.index("(") : stat.rindex(")") + 1]
    found: dict[int, str] = {}
    todo = [os.getpid()]
    while todo:
        for child in children.get(todo.pop(), []):
            if child in live:
                found[child] = live[child]
            todo.append(child)
    return found


def reap_zombies(watched: int = 0) -> int | None:
    """Reaps every ended child; answers the exit code of `watched` if it was among them."""
    status = None
    while True:
        try:
            pid, code = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return status
        if pid == 0:
            return status
        if pid == watched:
            status = os.waitstatus_to_exitcode(code)


def wait_until_gone(seconds: float) -> dict[int, str]:
    end = time.monotonic() + seconds
    while True:
        reap_zombies()
        left = descendants()
        if not left or time.monotonic() >= end:
            return left
        time.sleep(0.2)


def signal_all(pids, sig) -> None:
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def end_all() -> dict[int, str]:
    """Ends everything below this process (SIGTERM, then SIGKILL); answers what was running."""
    left = descendants()
    signal_all(left, signal.SIGTERM)
    rest = wait_until_gone(TERM_S)
    # what a killed parent leaves is reparented here meanwhile: kill until nothing is left
    while rest:
        signal_all(rest, signal.SIGKILL)
        rest = wait_until_gone(1)
    return left


def main() -> int:
    name, parent, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print(f"== {name}: cannot become the suite's subreaper", file=sys.stderr)
        return 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    if os.getppid() != parent:  # the parent ended before the death signal was asked for
        print(f"== {name}: not run, its parent {parent} is gone", file=sys.stderr)
        return 1

    suite = None
    stopped: list[int] = []

    def stop(signum, _frame):
        stopped.append(signum)
        if suite is None:
            return
        try:
            os.killpg(suite.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if stopped:
        return 128 + stopped[0]
    suite = subprocess.Popen(command, start_new_session=True)
    if stopped:  # a signal came while the command was being started
        stop(stopped[0], None)
    # As init would: what ends below this process is reaped at once (a zombie still counts as
    # running for whoever watches its pid), the command's own status kept.
    status = None
    deadline = None
    while status is None:
        status = reap_zombies(suite.pid)
        if status is not None:
            break
        time.sleep(0.2)
        if not stopped:
            continue
        # told to stop: the suite's session has TERM_S to end on its own
        if deadline is None:
            deadline = time.monotonic() + TERM_S
        elif time.monotonic() >= deadline:
            try:
                os.killpg(suite.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    status = status if status >= 0 else 128 - status

    if stopped:
        end_all()
        return 128 + stopped[0]
    left = wait_until_gone(GRACE_S)
    if not left:
        return status
    print(f"== {name} left {len(left)} processes running after it ended; ending them:", file=sys.stderr)
    for pid, cmdline in sorted(left.items()):
        print(f"== left behind: {pid} {cmdline[:200]}", file=sys.stderr)
    end_all()
    return status if status != 0 else LEFT_BEHIND


if __name__ == "__main__":
    # The status is also written where the runner asks (its own `wait` may not get it back: a
    # `wait -n` that saw several suites end at once hands back one status and forgets the rest).
    # Taken out of the environment, so a runner nested in the suite asks for its own.
    status_file = os.environ.pop("KORVEL_SUITE_STATUS", None)
    code = main()
    if status_file:
        with open(status_file, "w", encoding="utf-8") as out:
            out.write(f"{code}\n")
    sys.exit(code)
