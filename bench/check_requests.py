#!/usr/bin/python3
"""What a check costs against what the run it prepares costs: requests per row
and wall time of ltm-provision-check and of ltm-provision on the same
generated workbook, against the validating simulator answering every request
after a fixed delay, as a device over a network does.

    bench/check_requests.py [--build build] [--before OLD-CHECK] [--rows 300]
                            [--delay 0.02] [--repeat 3]

--before names an ltm-provision-check built from an earlier commit, measured
in the same run (for instance from `git worktree add /tmp/old REV` and
`cmake --build /tmp/old/build --target ltm-provision-check`). Starts
tools/device_sim on 127.0.0.1 and prints one Markdown table: the median of
--repeat runs of each command, its requests (counted from the simulator's
log) and its wall time, both also as a ratio to the run's. The goal: at most
2.5 requests a row for a clean check of a few hundred rows."""
import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "blackbox"))
sys.dont_write_bytecode = True

import openpyxl  # noqa: E402

from conftest import HEADER, run_binary, start_simulator  # noqa: E402


def write_workbook(path, rows):
    """A clean workbook: every row a virtual server on a destination of its
    own, with a pool of two members."""
    book = openpyxl.Workbook()
    book.active.title = "Sheet1"
    book.active.append(HEADER)
    for i in range(2, rows + 2):
        book.active.append([
            "vs_app%d_443" % i, "10.%d.%d.10:443" % (i // 250, i % 250), "tcp",
            "http clientssl", "enabled", "enabled", "automap", "cookie", "pool_app%d" % i,
            "10.200.%d.11:8080 10.200.%d.12:8080" % (i % 250, i % 250), "http", "round-robin"])
    book.save(path)


def measure(binary, sim, book, repeat, want_status):
    """Median requests and wall seconds of `repeat` runs of `binary`, each on
    an emptied device."""
    requests, seconds = [], []
    for _ in range(repeat):
        sim.reset()
        started = time.monotonic()
        result = run_binary(binary, sim.ltm_args(book), sim=sim, timeout=3600, cwd=ROOT)
        seconds.append(time.monotonic() - started)
        if result.returncode != want_status:
            raise SystemExit("%s ended with %d: %s" % (binary, result.returncode,
                                                       result.stderr or result.stdout[-500:]))
        requests.append(len(sim.log()))
    return statistics.median(requests), statistics.median(seconds)


def print_table(title, figures, base_name, rows, digits):
    """A Markdown table of (command, requests, seconds) figures, each also as
    a ratio to the first's, which `base_name` names in the heading."""
    base_requests, base_seconds = figures[0][1], figures[0][2]
    print(title + "\n")
    print("| command | requests | per row | to %s | wall s | to %s |" % (base_name, base_name))
    print("|---|---:|---:|---:|---:|---:|")
    number = "%%.%df" % digits
    for name, requests, seconds in figures:
        print(("| %s | %d | " + number + " | " + number + " | %.2f | " + number + " |") % (
            name, requests, requests / rows, requests / base_requests, seconds,
            seconds / base_seconds))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--before", help="an earlier build's ltm-provision-check")
    parser.add_argument("--rows", type=int, default=300)
    parser.add_argument("--delay", type=float, default=0.02,
                        help="seconds the simulator waits before each reply")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    tools = pathlib.Path(args.build) / "src"
    commands = [("ltm-provision (the run)", tools / "ltm-provision")]
    if args.before:
        commands.append(("ltm-provision-check, before", pathlib.Path(args.before)))
    commands.append(("ltm-provision-check", tools / "ltm-provision-check"))

    with tempfile.TemporaryDirectory() as work:
        book = pathlib.Path(work) / "book.xlsx"
        write_workbook(book, args.rows)
        sim = start_simulator(pathlib.Path(work) / "sim",
                              extra_args=["--validating", "--request-delay", str(args.delay)])
        try:
            figures = [(name, *measure(binary, sim, book, args.repeat, 0))
                       for name, binary in commands]
        finally:
            sim.stop()

    print_table("%d rows, %.0f ms a request, median of %d runs each:" % (
        args.rows, args.delay * 1000, args.repeat), figures, "the run's", args.rows, 2)
    return 0


if __name__ == "__main__":
    os.environ.pop("SSL_CERT_DIR", None)
    sys.exit(main())
