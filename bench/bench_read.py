"""The read section: the reader (xlsx::Workbook::Open and ReadRows of all
rows) against the floor of reading a workbook (inflating and tokenizing its
worksheet and shared strings, building nothing), by CPU time, wall time and
peak memory at each size, and the cost of each added row from one size to
the next."""

from measure import fmt, log, median, mib
from session import SIZES

# The reader's CPU time against the floor's, at most: strings, and numbers
# under number formats.
READ_GOALS = {"shared": 1.2, "inline": 1.2, "numeric": 1.3}
# Peak memory against the file and the Rows' texts, at most.
PEAK_GOAL = 1.3


def section(bench):
    sizes = [s for s in bench.args.sizes]
    found = {}
    for size in sizes:
        for variant in bench.args.variants:
            path = bench.workbook(size, variant)
            repeats = bench.args.repeats
            got = {"floor-all": [], "reader": []}
            for i in range(repeats):
                for mode in got:  # interleaved, so that a noisy spell hits both
                    log(f"read {size} {variant} {mode} {i + 1}/{repeats}")
                    got[mode].append(bench.read_bench(mode, path))
            found[(size, variant)] = got

    bench.details.append("### Reading all rows (median of %d runs each, interleaved)\n" % bench.args.repeats)
    bench.details.append(
        "The floor inflates and tokenizes the worksheet and the shared strings (when there are any) "
        "with expat's empty handlers, building nothing. CPU is user + sys of the process.\n")
    bench.details.append(
        "| workbook | file MiB | Rows' text MiB | floor CPU s | reader CPU s (sys) | reader wall / floor wall "
        "| reader CPU / floor CPU | reader peak MiB | peak / (file + text) |")
    bench.details.append("|---|---|---|---|---|---|---|---|---|")
    per_row = {}
    for (size, variant), got in found.items():
        m = {mode: {k: median([r[k] for r in runs]) for k in ("wall", "cpu", "peak_kib", "sys")}
             for mode, runs in got.items()}
        reader = got["reader"][0]
        budget = reader["file_bytes"] + reader["text_bytes"]
        peak_ratio = m["reader"]["peak_kib"] * 1024 / budget
        wall_ratio = m["reader"]["wall"] / m["floor-all"]["wall"]
        cpu_ratio = m["reader"]["cpu"] / m["floor-all"]["cpu"]
        per_row[(size, variant)] = (m["reader"]["cpu"], m["reader"]["peak_kib"], m["floor-all"]["cpu"])
        bench.details.append(
            f"| {size} {variant} | {fmt(reader['file_bytes'] / 2**20, 1)} | {fmt(reader['text_bytes'] / 2**20, 1)} "
            f"| {fmt(m['floor-all']['cpu'], 3)} | {fmt(m['reader']['cpu'], 3)} ({fmt(m['reader']['sys'], 3)}) "
            f"| {fmt(wall_ratio)} | {fmt(cpu_ratio)} "
            f"| {fmt(mib(m['reader']['peak_kib']), 1)} | {fmt(peak_ratio)} |")
        if size == sizes[-1]:
            bench.ratio("read", f"{size} {variant}: CPU reader / floor", cpu_ratio, READ_GOALS[variant])
            bench.ratio("read", f"{size} {variant}: wall reader / floor", wall_ratio)
            bench.ratio("read", f"{size} {variant}: peak / (file + text bytes)", peak_ratio,
                        PEAK_GOAL if variant != "numeric" else None)

    bench.details.append("\nGrowth: the cost of each added row between two sizes (linear growth keeps it "
                         "flat; the fixed cost of a process and of first blocks is left out this way):\n")
    bench.details.append("| variant | step | reader CPU µs per added row | reader peak bytes per added row "
                         "| floor CPU µs per added row |")
    bench.details.append("|---|---|---|---|---|")
    for variant in bench.args.variants:
        steps = []
        for a, b in zip(sizes, sizes[1:]):
            if (a, variant) in per_row and (b, variant) in per_row:
                ca, pa, fa = per_row[(a, variant)]
                cb, pb, fb = per_row[(b, variant)]
                added = SIZES[b] - SIZES[a]
                step = ((cb - ca) / added * 1e6, (pb - pa) * 1024 / added, (fb - fa) / added * 1e6)
                steps.append(step)
                bench.details.append(f"| {variant} | {a} -> {b} | {fmt(step[0], 2)} | {fmt(step[1], 0)} "
                                     f"| {fmt(step[2], 2)} |")
        if len(steps) >= 2:
            bench.ratio("read", f"{variant}: reader CPU per added row, last step / first (1 = linear)",
                        steps[-1][0] / steps[0][0])
            bench.ratio("read", f"{variant}: reader peak per added row, last step / first (1 = linear)",
                        steps[-1][1] / steps[0][1])
    bench.details.append("")
