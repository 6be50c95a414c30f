#!/usr/bin/python3
"""What the largest replies cost a run: peak memory (VmHWM) and wall time of
ltm-provision when row 2's reply is a 10 GiB gzip bomb or a 1 GiB plain body,
against a normal run of the same three-row workbook in the same session.

    bench/reply_memory.py [--binary build/src/ltm-provision] [--repeat 3]

Starts tools/device_sim on 127.0.0.1, uses the black-box tests' fault table
(tests/blackbox/test_exchange_faults.py) and prints one Markdown table; the
median of --repeat runs per row. The goal: at most 64 MiB above the normal
run's peak, and every run within the 5-second exchange limit."""
import argparse
import os
import pathlib
import statistics
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "blackbox"))
sys.dont_write_bytecode = True

import openpyxl  # noqa: E402

from conftest import start_simulator  # noqa: E402
from test_device_faults import ROWS, script_second_row  # noqa: E402
from test_exchange_faults import BODY_CASES  # noqa: E402
from test_hostile_inputs import run_measured  # noqa: E402


def median_run(binary, sim, book, repeat, fault=None):
    peaks, seconds = [], []
    for _ in range(repeat):
        sim.reset()
        if fault is not None:
            script_second_row(sim, *fault)
        run = run_measured(binary, sim.ltm_args(book), sim=sim, timeout=120)
        peaks.append(run.peak_kib)
        seconds.append(run.seconds)
    return statistics.median(peaks), statistics.median(seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=str(ROOT / "build" / "src" / "ltm-provision"))
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        book = pathlib.Path(work) / "book.xlsx"
        workbook = openpyxl.Workbook()
        workbook.active.title = "Sheet1"
        for row in ROWS:
            workbook.active.append(row)
        workbook.save(book)
        sim = start_simulator(pathlib.Path(work) / "sim")
        try:
            normal_peak, normal_seconds = median_run(args.binary, sim, book, args.repeat)
            print("| reply to row 2 | peak KiB | above normal | ratio to normal | seconds |")
            print("|---|---:|---:|---:|---:|")
            print("| none (normal run) | %d | 0 | 1.00 | %.2f |" % (normal_peak, normal_seconds))
            for name, (step, fault, _) in BODY_CASES.items():
                peak, seconds = median_run(args.binary, sim, book, args.repeat, (step, fault))
                print("| %s | %d | %+d KiB | %.2f | %.2f |" % (
                    name, peak, peak - normal_peak, peak / normal_peak, seconds))
        finally:
            sim.stop()
    return 0


if __name__ == "__main__":
    os.environ.pop("SSL_CERT_DIR", None)
    sys.exit(main())
