"""The startup section: ltm-provision -h and a run of a header-only workbook
against `true` and an empty program linked to the tool's libraries (so the
dynamic loader's cost of them), by wall time (hyperfine when present) and by
instruction counts when valgrind is there."""

import json
import os
import shutil
import subprocess
import sys
import time

from measure import fmt, median, run


def startup_times(bench, commands):
    """Median wall seconds of each command, by hyperfine when present."""
    runs = bench.args.startup_runs
    hyperfine = shutil.which("hyperfine")
    if hyperfine:
        out = os.path.join(bench.tmp, "hyperfine.json")
        argv = [hyperfine, "-N", "--warmup", "20", "--runs", str(runs), "--export-json", out, "--style", "none"]
        for name, cmd in commands:
            argv += ["-n", name, " ".join(cmd)]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            data = json.load(f)["results"]
        return {r["command"]: r["median"] for r in data}, "hyperfine -N, median of %d runs" % runs
    times = {}
    for name, cmd in commands:
        samples = []
        for i in range(runs + 20):
            start = time.perf_counter()
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if i >= 20:
                samples.append(time.perf_counter() - start)
        times[name] = median(samples)
    return times, "subprocess from Python, median of %d runs" % runs


def section(bench):
    tool = bench.tool("ltm-provision")
    header = os.path.join(bench.out, "header_only.xlsx")
    commands = [
        ("true", [shutil.which("true")]),
        ("noop_linked", [bench.tool("noop_linked")]),
        ("ltm-provision -h", [tool, "-h"]),
        ("header-only run", [tool, "-a", "127.0.0.1:9", "-f", header, "-s", "Sheet1"]),
    ]
    for name, cmd in commands[2:]:
        r = run(cmd)
        if r["rc"] != 0:
            sys.exit(f"{name} exits {r['rc']}: {r['stderr']}")
    times, how = startup_times(bench, commands)
    t_true, t_noop = times["true"], times["noop_linked"]
    loader = t_noop - t_true
    baseline = t_true + loader
    bench.details.append(f"### Start-up ({how})\n")
    bench.details.append("| command | median ms | / (true + loader) |")
    bench.details.append("|---|---|---|")
    for name, _ in commands:
        bench.details.append(f"| {name} | {fmt(times[name] * 1e3, 3)} | {fmt(times[name] / baseline)} |")
    bench.details.append(f"\nThe loader's cost of libcurl, OpenSSL, expat and zlib (noop_linked less true): "
                         f"{fmt(loader * 1e3, 3)} ms.\n")
    if shutil.which("valgrind"):
        counts = {}
        for name, cmd in commands:
            out = os.path.join(bench.tmp, "callgrind.startup.out")
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *cmd],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(out) as f:
                counts[name] = next(int(line.split()[1]) for line in f if line.startswith("totals:"))
        bench.details.append("Instructions (callgrind, exact): " + ", ".join(
            f"{name} {counts[name]:,}" for name, _ in commands) + ".\n")
        for name in ("ltm-provision -h", "header-only run"):
            bench.ratio("startup", f"{name}: instructions / noop_linked's", counts[name] / counts["noop_linked"])
    bench.ratio("startup", "ltm-provision -h / (true + loader)", times["ltm-provision -h"] / baseline, 2.0)
    bench.ratio("startup", "header-only run / (true + loader)", times["header-only run"] / baseline, 2.0)
    bench.ratio("startup", "loader's cost of our libraries / true", loader / t_true)
