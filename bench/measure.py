"""Measuring a process and putting figures into words: runs a command to its
end in a process of its own and takes its wall time, CPU time and peak memory
(from wait4), and the median and number formats the tables use."""

import os
import statistics
import subprocess
import sys
import time


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def run(argv, env=None, stdout_path=None, stdin=subprocess.DEVNULL, timeout=None):
    """Runs argv to its end; returns wall seconds, CPU seconds (user+sys of the
    process and its waited-for children), peak RSS in KiB and the exit code."""
    out = open(stdout_path or os.devnull, "wb")
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=out, stderr=subprocess.PIPE)
    deadline = None if timeout is None else start + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid != 0:
            break
        if deadline is not None and time.perf_counter() > deadline:
            proc.kill()
        time.sleep(0.002)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    out.close()
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak_kib": usage.ru_maxrss,
            "rc": proc.returncode, "stderr": err}


def median(values):
    return statistics.median(values) if values else float("nan")


def fmt(x, digits=2):
    return "n/a" if x is None or x != x else f"{x:.{digits}f}"


def mib(kib):
    return kib / 1024
