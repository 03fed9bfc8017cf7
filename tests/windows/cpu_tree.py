#!/usr/bin/env python3
"""Runs a command and measures the CPU time of it and of every process it
starts, however deeply, plus the CPU time that a given wineserver spent
meanwhile.

    cpu_tree.py [--duration S [--settle T]] [--wineserver PID] -- COMMAND...

The script makes itself the subreaper of everything the command starts
(Wine starts Windows programs as orphans), reaps each process as it ends, and
adds up their user and system time. With --duration the command is killed,
with everything it started, after S seconds; without, the script waits for
it to end. The command's standard input stays open (a pipe) until then.
Prints one line: tree_cpu_s, wineserver_cpu_s, processes (how many processes
ended within the tree, the command included) and wall_s. With --settle, the
same figures also for the window from T seconds after the start to the end
(window_tree_cpu_s, window_wineserver_cpu_s), leaving the start-up out.
"""
import argparse
import ctypes
import os
import resource
import signal
import subprocess
import time

PR_SET_CHILD_SUBREAPER = 36


def proc_cpu(pid):
    """User plus system time of a live process, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        if ppid == pid:
            found.append(int(entry))
    return found


def descendants_cpu(root):
    """CPU time of the live processes below `root`."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
    total = 0.0
    for pid in parents:
        p = parents[pid]
        while p and p != root and p in parents:
            p = parents[p]
        if p == root:
            try:
                total += proc_cpu(pid)
            except OSError:
                pass
    return total


def children_rusage_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--duration", type=float, default=0)
    parser.add_argument("--settle", type=float, default=0)
    parser.add_argument("--wineserver", type=int, default=0)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise SystemExit("prctl(PR_SET_CHILD_SUBREAPER) failed")

    server0 = proc_cpu(args.wineserver) if args.wineserver else 0.0
    duration = args.duration
    start = time.monotonic()
    child = subprocess.Popen(args.command, stdin=subprocess.PIPE, start_new_session=True)
    ended = 0
    child_done = False
    window_start = None  # (tree, server) CPU at the settle time
    window = None
    server_cpu = lambda: proc_cpu(args.wineserver) if args.wineserver else 0.0
    tree_cpu = lambda: children_rusage_cpu() + descendants_cpu(os.getpid())
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid:
            ended += 1
            if pid == child.pid:
                child_done = True
                child.returncode = 0  # reaped here, not by Popen
            continue
        if child_done and not children_of(os.getpid()):
            break
        if args.settle and window_start is None and time.monotonic() - start >= args.settle:
            window_start = (tree_cpu(), server_cpu())
        if args.duration and time.monotonic() - start >= args.duration:
            if window_start is not None:
                window = (tree_cpu() - window_start[0], server_cpu() - window_start[1])
            # Kill the command and whatever it started, then reap them.
            for pid in [child.pid] + children_of(os.getpid()):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            args.duration = 0
            child_done = True
        time.sleep(0.02)
    wall = time.monotonic() - start
    server = (proc_cpu(args.wineserver) - server0) if args.wineserver else 0.0
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    line = (f"tree_cpu_s={usage.ru_utime + usage.ru_stime:.4f} wineserver_cpu_s={server:.4f} "
            f"processes={ended} wall_s={wall:.2f}")
    if window is not None:
        line += (f" window_s={duration - args.settle:.2f} window_tree_cpu_s={window[0]:.4f}"
                 f" window_wineserver_cpu_s={window[1]:.4f}")
    print(line, flush=True)


if __name__ == "__main__":
    main()
