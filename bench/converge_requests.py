#!/usr/bin/python3
"""What bringing changed rows back costs: requests and wall time of a
converging ltm-provision-apply and of its -check on a workbook of --rows
rows in place but for --changed rows, which differ in a member, a monitor,
a profile list or a destination, against the validating simulator
answering every request after a fixed delay, as a device over a network
does.

    bench/converge_requests.py [--build build] [--before OLD-APPLY]
                               [--rows 300] [--changed 30] [--delay 0.02]
                               [--repeat 3]

--before names an ltm-provision-apply built from an earlier commit (for
instance from `git worktree add /tmp/old REV` and `cmake --build
/tmp/old/build --target ltm-provision-apply`), measured on the same device
and workbook in the same run: an apply that could not change a row that
differs, and refused the workbook. Starts tools/device_sim on 127.0.0.1,
provisions the workbook with ltm-provision, changes the rows behind the
tool's back, and prints one Markdown table: each command's requests
(counted from the simulator's log), its requests beyond the reads, and its
wall time; the -check and the earlier build's apply as the median of
--repeat runs, the apply once (it changes the device), then an apply that
finds nothing left to do. The goal: each changed row costs the reads the
apply has anyway and one transaction, opened, one request for each object
or member that changes, committed."""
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

from check_requests import write_workbook  # noqa: E402
from conftest import run_binary, start_simulator  # noqa: E402

POOL = "/mgmt/tm/ltm/pool"
VIRTUAL = "/mgmt/tm/ltm/virtual"

# The changes made behind the tool's back, in turn, and how many requests
# each adds to its row's transaction.
KINDS = ["member", "monitor", "profiles", "destination"]


def change(sim, kind, i):
    """Changes row i's objects on the device as `kind` says; gives the
    requests of the row's change in place."""
    pool, virtual = "%s/~Common~pool_app%d" % (POOL, i), "%s/~Common~vs_app%d_443" % (VIRTUAL, i)
    if kind == "member":
        # A third member the workbook does not name: one DELETE brings the
        # pool back.
        path, body = pool + "/members", {"name": "10.201.%d.13:8080" % (i % 250)}
        method = "POST"
    elif kind == "monitor":
        path, body, method = pool, {"monitor": "https"}, "PATCH"
    elif kind == "profiles":
        # The workbook's clientssl gone: the profiles go back whole.
        path, body, method = virtual, {"profiles": ["http"]}, "PATCH"
    else:
        path, body = virtual, {"destination": "10.210.%d.%d:443" % (i // 250, i % 250)}
        method = "PATCH"
    status, _, reply = sim.request(method, path, value=body)
    if status != 200:
        raise SystemExit("cannot change row %d (%s): %s" % (i, kind, reply[:300]))
    return 1


def run(binary, args, sim, book, want_status):
    """Requests, requests that are no GET, and wall seconds of one run."""
    before = len(sim.log())
    started = time.monotonic()
    result = run_binary(binary, sim.ltm_args(book) + args, sim=sim, timeout=3600, cwd=ROOT)
    seconds = time.monotonic() - started
    if result.returncode != want_status:
        raise SystemExit("%s %s ended with %d: %s" % (binary, " ".join(args), result.returncode,
                                                      result.stderr or result.stdout[-500:]))
    sent = sim.requests()[before:]
    return len(sent), sum(1 for r in sent if r.method != "GET"), seconds


def median_of(repeat, measure):
    runs = [measure() for _ in range(repeat)]
    return tuple(statistics.median(figure[k] for figure in runs) for k in range(3))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--before", help="an earlier build's ltm-provision-apply")
    parser.add_argument("--rows", type=int, default=300)
    parser.add_argument("--changed", type=int, default=30)
    parser.add_argument("--delay", type=float, default=0.02,
                        help="seconds the simulator waits before each reply")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    tools = pathlib.Path(args.build) / "src"
    apply = tools / "ltm-provision-apply"
    figures = []

    with tempfile.TemporaryDirectory() as work:
        book = pathlib.Path(work) / "book.xlsx"
        write_workbook(book, args.rows)
        sim = start_simulator(pathlib.Path(work) / "sim", extra_args=["--validating"])
        try:
            provisioned = run_binary(tools / "ltm-provision", sim.ltm_args(book), sim=sim,
                                     timeout=3600, cwd=ROOT)
            if provisioned.returncode != 0:
                raise SystemExit("the run failed: " + provisioned.stderr)
            # Every tenth row from row 2 on, the kinds in turn.
            step = max(args.rows // args.changed, 1)
            changed_rows = list(range(2, args.rows + 2, step))[:args.changed]
            # Each changed row: open, its one change, commit.
            want_writes = 3 * len(changed_rows)
            for k, i in enumerate(changed_rows):
                change(sim, KINDS[k % len(KINDS)], i)
            sim.mode(request_delay=args.delay)

            if args.before:
                figures.append(("ltm-provision-apply, before (refuses the workbook)",
                                *median_of(args.repeat, lambda: run(
                                    pathlib.Path(args.before), [], sim, book, 1))))
            figures.append(("ltm-provision-apply -check", *median_of(
                args.repeat, lambda: run(apply, ["-check"], sim, book, 0))))
            figures.append(("ltm-provision-apply (changes %d rows)" % len(changed_rows),
                            *run(apply, [], sim, book, 0)))
            figures.append(("ltm-provision-apply again (nothing to do)",
                            *run(apply, [], sim, book, 0)))
        finally:
            sim.stop()

    print("%d rows, %d of them changed behind the tool's back (%s in turn), %.0f ms a "
          "request; -check and the earlier build: median of %d runs:\n" % (
              args.rows, len(changed_rows), ", ".join(KINDS), args.delay * 1000, args.repeat))
    print("| command | requests | of them writes | writes per changed row | wall s |")
    print("|---|---:|---:|---:|---:|")
    for name, requests, writes, seconds in figures:
        print("| %s | %d | %d | %.2f | %.2f |" % (name, requests, writes,
                                                   writes / len(changed_rows), seconds))
    print("\nGoal for the apply: %d writes (open, one request, commit for each changed row) "
          "beside its reads." % want_writes)
    return 0


if __name__ == "__main__":
    os.environ.pop("SSL_CERT_DIR", None)
    sys.exit(main())
