#!/usr/bin/python3
"""Runs the benchmarks of bench/ and prints one table of ratios.

Every figure is a ratio against a baseline measured in the same run, each
measurement in a process of its own (wall time from here, CPU time and peak
memory from wait4), the median of --repeats runs. Everything talks to
127.0.0.1 only. bench/run.sh builds the drivers and calls this.

Sections (all by default; --only picks some), each in bench_SECTION.py:
  read       the reader against the inflate-and-tokenize floor, 10k/100k/1M rows
  check      the open's check that every entry unpacks, against inflating them
  peers      openpyxl (read-only), Gnumeric's ssconvert, LibreOffice headless
  provision  the tool against a libcurl baseline, both talking to nginx
  startup    -h and a header-only run against `true` and the loader's cost
  callgrind  instruction counts of the reading alone, for the 100k-row workbooks

This file holds the options and the order of the sections; session.py the
run's state and its report, measure.py how a process is measured.
"""

import argparse
import os
import shutil

import bench_callgrind
import bench_check
import bench_peers
import bench_provision
import bench_read
import bench_startup
from session import SIZES, VARIANTS, Bench

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# In the order they run.
SECTIONS = {
    "read": bench_read.section,
    "check": bench_check.section,
    "peers": bench_peers.section,
    "provision": bench_provision.section,
    "startup": bench_startup.section,
    "callgrind": bench_callgrind.section,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--out", default=os.path.join(HERE, "out"))
    parser.add_argument("--only", nargs="*", default=list(SECTIONS))
    parser.add_argument("--variants", nargs="*", default=list(VARIANTS), choices=VARIANTS)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--sizes", nargs="*", default=["10k", "100k", "1M"], choices=list(SIZES))
    parser.add_argument("--peer-sizes", nargs="*", default=["100k"], choices=list(SIZES))
    parser.add_argument("--peer-variants", nargs="*", default=["shared"], choices=VARIANTS[:2])
    parser.add_argument("--callgrind-size", default="100k", choices=list(SIZES))
    parser.add_argument("--callgrind-variants", nargs="*", default=list(VARIANTS), choices=VARIANTS)
    parser.add_argument("--provision-rows", type=int, default=10000)
    parser.add_argument("--provision-repeats", type=int, default=5)
    parser.add_argument("--new-connection-rows", type=int, default=1000)
    parser.add_argument("--startup-runs", type=int, default=200)
    parser.add_argument("--keep-temp", action="store_true", help="keep the run's folder in --out")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)

    bench = Bench(args)
    try:
        for name, section in SECTIONS.items():
            if name in args.only:
                section(bench)
    finally:
        if not args.keep_temp:
            shutil.rmtree(bench.tmp, ignore_errors=True)
    bench.report()


if __name__ == "__main__":
    main()
