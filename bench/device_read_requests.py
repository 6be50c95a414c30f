#!/usr/bin/python3
"""What reading the device costs the companions that compare it with a
workbook: requests per row and wall time of a clean verify, of an apply that
changes nothing and of an undo -check, on a workbook that is in place on the
validating simulator answering every request after a fixed delay, as a
device over a network does.

    bench/device_read_requests.py [--build build] [--before OLD-VERIFY]
                                  [--rows 300] [--delay 0.02] [--repeat 3]

--before names an ltm-provision-verify built from an earlier commit (one GET
for each object of every row), measured in the same run and the baseline of
the ratios; without it, the verify of --build is. Starts tools/device_sim on
127.0.0.1, provisions the workbook once with ltm-provision, and prints one
Markdown table: the median of --repeat runs of each command, its requests
(counted from the simulator's log) and its wall time, both also as a ratio
to the baseline's. The goal: at most 0.1 requests a row for a clean verify
and for an apply that changes nothing."""
import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "blackbox"))
sys.dont_write_bytecode = True

from check_requests import print_table, write_workbook  # noqa: E402
from conftest import run_binary  # noqa: E402
from conftest import start_simulator  # noqa: E402


def measure(binary, args, sim, book, repeat):
    """Median requests and wall seconds of `repeat` runs of `binary`; each
    must end with status 0 and send nothing but GETs."""
    requests, seconds = [], []
    for _ in range(repeat):
        before = len(sim.log())
        started = time.monotonic()
        result = run_binary(binary, sim.ltm_args(book) + args, sim=sim, timeout=3600, cwd=ROOT)
        seconds.append(time.monotonic() - started)
        if result.returncode != 0:
            raise SystemExit("%s ended with %d: %s" % (binary, result.returncode,
                                                       result.stderr or result.stdout[-500:]))
        sent = sim.requests()[before:]
        if any(r.method != "GET" for r in sent):
            raise SystemExit("%s changed the device" % binary)
        requests.append(len(sent))
    return statistics.median(requests), statistics.median(seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--before", help="an earlier build's ltm-provision-verify")
    parser.add_argument("--rows", type=int, default=300)
    parser.add_argument("--delay", type=float, default=0.02,
                        help="seconds the simulator waits before each reply")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    tools = pathlib.Path(args.build) / "src"
    commands = []
    if args.before:
        commands.append(("ltm-provision-verify, before", pathlib.Path(args.before), []))
    commands += [
        ("ltm-provision-verify", tools / "ltm-provision-verify", []),
        ("ltm-provision-apply (changes nothing)", tools / "ltm-provision-apply", []),
        ("ltm-provision-apply -check", tools / "ltm-provision-apply", ["-check"]),
        ("ltm-provision-undo -check", tools / "ltm-provision-undo", ["-check"]),
    ]

    with tempfile.TemporaryDirectory() as work:
        book = pathlib.Path(work) / "book.xlsx"
        write_workbook(book, args.rows)
        sim = start_simulator(pathlib.Path(work) / "sim",
                              extra_args=["--validating", "--request-delay", str(args.delay)])
        try:
            provisioned = run_binary(tools / "ltm-provision", sim.ltm_args(book), sim=sim,
                                     timeout=3600, cwd=ROOT)
            if provisioned.returncode != 0:
                raise SystemExit("the run failed: " + provisioned.stderr)
            figures = [(name, *measure(binary, extra, sim, book, args.repeat))
                       for name, binary, extra in commands]
        finally:
            sim.stop()

    print_table("%d rows in place, %.0f ms a request, median of %d runs each:" % (
        args.rows, args.delay * 1000, args.repeat), figures, "the first's", args.rows, 3)
    return 0


if __name__ == "__main__":
    os.environ.pop("SSL_CERT_DIR", None)
    sys.exit(main())
