"""The callgrind section: instruction counts of the reading alone (each
read_bench mode's MeasuredWork function, without the process's start), for
the floor, the reader, the open's check and inflating every entry, on one
size of workbook; the reader's profiles are kept in --out."""

import os
import shutil
import subprocess
import sys

from bench_read import READ_GOALS
from measure import fmt, log


def callgrind(bench, mode, path):
    """Instructions of a mode's work alone (its MeasuredWork function),
    without the process's start or the Rows' counting."""
    out = os.path.join(bench.tmp, f"callgrind.{mode}.{os.path.basename(path)}.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=*MeasuredWork*",
                    f"--callgrind-out-file={out}", bench.tool("read_bench"), mode, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1]), out
    sys.exit(f"no totals in {out}")


def section(bench):
    if not shutil.which("valgrind"):
        bench.details.append("### Instructions\n\nvalgrind is not installed.\n")
        return
    size = bench.args.callgrind_size
    bench.details.append(f"### Instructions (callgrind, the reading alone, {size} rows)\n")
    bench.details.append("| workbook | floor | reader | reader / floor | check | check-inflating "
                         "| check / check-inflating |")
    bench.details.append("|---|---|---|---|---|---|---|")
    for variant in bench.args.callgrind_variants:
        path = bench.workbook(size, variant)
        counts = {}
        for mode in ("floor-all", "reader", "check", "check-inflating"):
            log(f"callgrind {mode} {size} {variant}")
            counts[mode], out = callgrind(bench, mode, path)
            if mode == "reader":
                kept = os.path.join(bench.out, f"callgrind.reader.{size}_{variant}.out")
                shutil.copyfile(out, kept)
        bench.details.append(
            f"| {size} {variant} | {counts['floor-all']:,} | {counts['reader']:,} "
            f"| {fmt(counts['reader'] / counts['floor-all'], 3)} | {counts['check']:,} "
            f"| {counts['check-inflating']:,} | {fmt(counts['check'] / counts['check-inflating'], 3)} |")
        bench.ratio("callgrind", f"{size} {variant}: instructions reader / floor",
                    counts["reader"] / counts["floor-all"], READ_GOALS[variant])
        bench.ratio("callgrind", f"{size} {variant}: instructions of the open's check / inflating",
                    counts["check"] / counts["check-inflating"])
    bench.details.append(f"\nThe reader's profiles are kept in bench/out/callgrind.reader.{size}_*.out "
                         "(callgrind_annotate FILE).\n")
