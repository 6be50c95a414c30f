"""The check section: the open's check that every entry of a workbook
unpacks (what xlsx::Workbook::Open does) against inflating every entry to
its end, by CPU time, on the workbooks of the last of --sizes."""

from measure import fmt, log, median


def section(bench):
    size = bench.args.sizes[-1]
    bench.details.append(f"### The open's check that every entry unpacks ({size} rows, median of "
                         f"{bench.args.repeats} runs)\n")
    bench.details.append("`check` is what the open does (Archive::CheckUnpacks of every entry); "
                         "`check-inflating` inflates every entry to its end, as the open once did.\n")
    bench.details.append("| workbook | check CPU s | check-inflating CPU s | check / check-inflating |")
    bench.details.append("|---|---|---|---|")
    for variant in bench.args.variants:
        path = bench.workbook(size, variant)
        got = {"check": [], "check-inflating": []}
        for i in range(bench.args.repeats):
            for mode in got:
                log(f"check {size} {variant} {mode} {i + 1}/{bench.args.repeats}")
                got[mode].append(bench.read_bench(mode, path)["cpu"])
        check, inflating = median(got["check"]), median(got["check-inflating"])
        bench.details.append(f"| {size} {variant} | {fmt(check, 3)} | {fmt(inflating, 3)} "
                             f"| {fmt(check / inflating)} |")
        bench.ratio("check", f"{size} {variant}: CPU of the open's check / inflating every entry",
                    check / inflating)
    bench.details.append("")
