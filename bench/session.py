"""One run of the benchmarks: where its drivers and workbooks are, its
scratch folder, the read_bench driver's figures, and what it reports: the
table of ratios (each against a baseline of the same run, with its goal) and
the detailed tables under it, printed and kept in results.md."""

import datetime
import os
import platform
import sys
import tempfile

from measure import fmt, run

SIZES = {"10k": 10000, "100k": 100000, "1M": 1000000}
VARIANTS = ("shared", "inline", "numeric")


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = args.build
        self.out = args.out
        self.tmp = tempfile.mkdtemp(prefix="bench-", dir=self.out)
        self.load_at_start = os.getloadavg()[0]
        self.lines = []  # the summary table: (section, figure, value, goal)
        self.details = []  # markdown lines with the measured figures

    def tool(self, name):
        for path in (os.path.join(self.build, "bench", name), os.path.join(self.build, "src", name)):
            if os.path.exists(path):
                return path
        sys.exit(f"missing {name} in {self.build}: run bench/run.sh")

    def workbook(self, size, variant):
        return os.path.join(self.out, f"rows_{size}_{variant}.xlsx")

    def ratio(self, section, figure, value, goal=None):
        """One row of the summary table; goal is a bound the value must not pass."""
        verdict = ""
        if goal is not None:
            verdict = "met" if value <= goal else "NOT met"
        self.lines.append((section, figure, value, goal, verdict))

    def read_bench(self, mode, path):
        """One run of the read_bench driver in one of its modes on a workbook."""
        stdout = os.path.join(self.tmp, "read.txt")
        result = run([self.tool("read_bench"), mode, path], stdout_path=stdout)
        if result["rc"] != 0:
            sys.exit(f"read_bench {mode} {path} failed: {result['stderr']}")
        with open(stdout) as f:
            fields = dict(item.split("=", 1) for item in f.read().split())
        result.update({k: float(v) for k, v in fields.items() if k != "mode"})
        # The driver's own clocks stop when the work is done, before the
        # Rows are counted: its CPU time is the work's (and the process's start).
        result["cpu"] = result["user"] + result["sys"]
        return result

    def machine(self):
        cpu = "unknown processor"
        try:
            with open("/proc/cpuinfo") as f:
                for line in f:
                    if line.startswith("model name"):
                        cpu = line.split(":", 1)[1].strip()
                        break
        except OSError:
            pass
        load = os.getloadavg()[0]
        return (f"{datetime.date.today().isoformat()}, {cpu}, {os.cpu_count()} cores, "
                f"{platform.system()} {platform.release()}, load average {self.load_at_start:.1f} at the start "
                f"and {load:.1f} at the end")

    def report(self):
        text = [f"Measured {self.machine()}.\n", "| section | figure | ratio | goal | |", "|---|---|---|---|---|"]
        for section, figure, value, goal, verdict in self.lines:
            text.append(f"| {section} | {figure} | {fmt(value)} | {'' if goal is None else '<= ' + fmt(goal)} "
                        f"| {verdict} |")
        text.append("")
        text += self.details
        report = "\n".join(text)
        with open(os.path.join(self.out, "results.md"), "w") as f:
            f.write(report + "\n")
        print(report)
