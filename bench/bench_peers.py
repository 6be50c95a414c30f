"""The peers section: other programs reading all rows of the same workbook
(openpyxl read-only, Gnumeric's ssconvert and LibreOffice headless, each when
installed), one run each, against the medians of our reader and of the floor
of the first worksheet on that workbook."""

import os
import shutil

from measure import fmt, log, median, mib, run

OPENPYXL_READER = """
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
rows = [list(row) for row in book[sys.argv[2]].iter_rows(values_only=True)]
print(len(rows))
"""


def peer_commands(bench):
    found = []
    script = os.path.join(bench.tmp, "openpyxl_read.py")
    with open(script, "w") as f:
        f.write(OPENPYXL_READER)
    found.append(("openpyxl read-only", lambda path, out: ["/usr/bin/python3", script, path, "Sheet1"]))
    if shutil.which("ssconvert"):
        found.append(("Gnumeric ssconvert -> CSV",
                      lambda path, out: ["ssconvert", path, os.path.join(out, "sheet.csv")]))
    soffice = shutil.which("soffice")
    if soffice:
        profile = "file://" + os.path.join(bench.tmp, "lo-profile")
        found.append(("LibreOffice headless -> CSV",
                      lambda path, out: [soffice, "--headless", "--norestore", f"-env:UserInstallation={profile}",
                                         "--convert-to", "csv", "--outdir", out, path]))
    return found


def section(bench):
    peers = peer_commands(bench)
    missing = [name for name, tool in (("Gnumeric ssconvert", "ssconvert"), ("LibreOffice", "soffice"))
               if not shutil.which(tool)]
    env = dict(os.environ, HOME=bench.tmp)
    bench.details.append("### Peers, each reading all rows (one run each; ratios against our reader's medians "
                         "on the same workbook)\n")
    bench.details.append("| workbook | peer | wall s | CPU s | peak MiB | wall / our reader | peak / our reader "
                         "| wall / floor |")
    bench.details.append("|---|---|---|---|---|---|---|---|")
    if shutil.which("soffice"):  # the first start of LibreOffice builds its profile: not counted
        warm = os.path.join(bench.tmp, "warm")
        os.makedirs(warm, exist_ok=True)
        run(peer_commands(bench)[-1][1](bench.workbook("10k", "shared"), warm), env=env, timeout=600)
    for size in bench.args.peer_sizes:
        for variant in bench.args.peer_variants:
            path = bench.workbook(size, variant)
            log(f"measuring our reader on {size} {variant} for the peers")
            got = {mode: [bench.read_bench(mode, path) for _ in range(bench.args.repeats)]
                   for mode in ("floor", "reader")}
            ours = {mode: {k: median([r[k] for r in runs]) for k in ("wall", "cpu", "peak_kib")}
                    for mode, runs in got.items()}
            for name, argv in peers:
                outdir = os.path.join(bench.tmp, "peer")
                shutil.rmtree(outdir, ignore_errors=True)
                os.makedirs(outdir)
                log(f"peer {name} on {size} {variant}")
                r = run(argv(path, outdir), env=env, timeout=3600)
                ok = r["rc"] == 0
                csv = os.path.join(outdir, "sheet.csv")
                if not os.path.exists(csv):
                    csvs = [f for f in os.listdir(outdir) if f.endswith(".csv")]
                    csv = os.path.join(outdir, csvs[0]) if csvs else None
                if name.endswith("CSV") and (csv is None or not os.path.exists(csv)):
                    ok = False
                if not ok:
                    bench.details.append(f"| {size} {variant} | {name} | failed (exit {r['rc']}) | | | | | |")
                    continue
                wall_ratio = r["wall"] / ours["reader"]["wall"]
                peak_ratio = r["peak_kib"] / ours["reader"]["peak_kib"]
                bench.details.append(
                    f"| {size} {variant} | {name} | {fmt(r['wall'], 1)} | {fmt(r['cpu'], 1)} "
                    f"| {fmt(mib(r['peak_kib']), 0)} | {fmt(wall_ratio, 1)} | {fmt(peak_ratio, 1)} "
                    f"| {fmt(r['wall'] / ours['floor']['wall'], 1)} |")
                bench.ratio("peers", f"{size} {variant}: {name} wall / our reader", wall_ratio)
                bench.ratio("peers", f"{size} {variant}: {name} peak / our reader", peak_ratio)
    for name in missing:
        bench.details.append(f"\n{name} is not installed, so it is absent from this table.")
    bench.details.append("")
