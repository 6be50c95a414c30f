#!/usr/bin/python3
"""What reading a large device costs the companions that compare it with a
workbook, against an earlier build in the same run: requests, requests per
row, wall time and peak memory of a clean ltm-provision-verify and of an
ltm-provision-apply that changes nothing, for a 2,000-row workbook in place
on a device that also holds N unrelated virtual servers and N unrelated
pools, each about as large as a device shows it expanded.

    bench/device_read_scale.py --before OLD-BUILD [--after NEW-BUILD]
                               [--sizes 1000 10000 100000] [--rows 2000]
                               [--delay 0.02] [--repeat 3] [--repeat-before 1]
                               [--single-from 100000]

--before and --after are build directories holding src/ltm-provision-verify
and src/ltm-provision-apply (--after defaults to this tree's build/). For
each N, a simulator of this tree (tools/device_sim, which serves whole
listings and pages alike) is started on 127.0.0.1 answering every device
request --delay seconds late, and seeded with the unrelated objects, then
the rows' objects exactly as a run posts them. Each command of the new
build runs --repeat times and each of the baseline --repeat-before times
(one of its runs takes some 90 s at 20 ms a request), interleaved; from
--single-from objects on, each runs once. A run that ends with status 0
must report every row in place, and no run may send anything but a GET; a
failed run is reported with what it said. Requests are counted from the
simulator's log; peak memory is the command's ru_maxrss from wait4, taken
by a small launcher. Prints Markdown tables, also kept in
bench/out/device_read_scale.md. The goals: at most 0.1 requests a row for
both commands at N = 10,000, and a peak under 64 MiB that does not grow
with N."""
import argparse
import datetime
import itertools
import os
import pathlib
import platform
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "blackbox"))
sys.dont_write_bytecode = True

import openpyxl  # noqa: E402

from conftest import HEADER, start_simulator  # noqa: E402
from device_rows import row  # noqa: E402
from measure import log, median  # noqa: E402

COMMANDS = (("verify", "ltm-provision-verify"), ("apply", "ltm-provision-apply"))
BUILDS = ("baseline", "new")
# What each command prints when it found every row in place (and, for the
# apply, changed nothing).
IN_PLACE = "Every row is in place"
PEAK_GOAL_MIB = 64
REQUESTS_GOAL = 0.1
GOAL_SIZE = 10000
# A peak that does not grow with N: at the largest N at most this much above
# the smallest's (allocator and page noise).
PEAK_GROWTH = 1.05
SEED_CHUNK = 2000  # objects of each collection a seed request carries


def row_objects(number):
    """Row `number`'s workbook row, and its pool and virtual server exactly
    as a run posts them (src/ltm/row/records.cpp)."""
    destination = "10.6.%d.%d:80" % divmod(number, 250)
    member = "10.5.%d.%d:80" % divmod(number, 250)
    cells = row("vs%d" % number, "p%d" % number, destination=destination, member=member)
    pool = {"loadBalancingMode": "round-robin", "members": [member], "membersReference": {},
            "monitor": "http", "name": "p%d" % number}
    virtual = {"destination": destination, "ipProtocol": "tcp", "name": "vs%d" % number,
               "persist": [{"name": "cookie"}], "policiesReference": {},
               "pool": "p%d" % number, "profiles": ["http"], "profilesReference": {},
               "sourceAddressTranslation": {"type": "automap"}, "translateAddress": "enabled",
               "translatePort": "enabled"}
    return cells, pool, virtual


def unrelated_objects(number):
    """A pool and a virtual server the workbook does not name, with the
    properties a device's objects carry beyond the tool's: a description,
    metadata, VLANs, iRules, seven profiles with their contexts, two
    policies, four members with fields of their own. Shown expanded they
    take some 3.7 KB (pool) and 4.8 KB (virtual server) of JSON."""
    pool_name, virtual_name = "other_p%d" % number, "other_vs%d" % number
    owner = "team-%02d" % (number % 37)
    metadata = [{"name": "owner", "persist": "true", "value": owner},
                {"name": "cost-center", "persist": "true", "value": "cc-%04d" % (number % 5000)},
                {"name": "ticket", "persist": "true", "value": "CHG%07d" % number},
                {"name": "environment", "persist": "true",
                 "value": ("production", "staging")[number % 2]}]
    members = []
    for k in range(4):
        address = "10.%d.%d.%d" % (100 + number // 16384, number // 64 % 256, number % 64 * 4 + k)
        members.append({
            "name": "%s:8080" % address, "description": "app node %d of %s" % (k + 1, pool_name),
            "ratio": k + 1, "priorityGroup": 10 * (k % 2), "connectionLimit": 2000,
            "monitor": "/Common/http ", "session": "monitor-enabled", "state": "up",
            "metadata": [{"name": "rack", "persist": "true", "value": "r%d" % (k + 1)}]})
    pool = {"name": pool_name,
            "description": "Application pool %d for %s, HTTP on 8080" % (number, owner),
            "loadBalancingMode": "least-connections-member", "monitor": "http and tcp",
            "minActiveMembers": 1, "serviceDownAction": "reset", "reselectTries": 3,
            "slowRampTime": 30, "queueOnConnectionLimit": "enabled", "queueDepthLimit": 64,
            "metadata": metadata, "members": members}
    vlan = number % 40
    virtual = {
        "name": virtual_name,
        "description": "Virtual server %d for %s, HTTPS offload" % (number, owner),
        "destination": "172.%d.%d.%d:443" % (16 + number // 65536, number // 256 % 256,
                                             number % 256),
        "ipProtocol": "tcp", "pool": pool_name,
        "creationTime": "2026-03-%02dT08:%02d:11Z" % (number % 28 + 1, number % 60),
        "lastModifiedTime": "2026-11-%02dT16:%02d:42Z" % (number % 28 + 1, number % 60),
        "connectionLimit": 20000, "rateLimit": "disabled", "hardwareSynCookieInstances": 0,
        "httpMrfRoutingEnabled": False, "serversslUseSni": "disabled", "stateless": "disabled",
        "vsIndex": number + 100, "metadata": metadata,
        "vlans": ["/Common/vlan_external_%d" % vlan, "/Common/vlan_dmz_%d" % (number % 12)],
        "vlansEnabled": True,
        "vlansReference": [{"link": "https://localhost/mgmt/tm/net/vlan/~Common~vlan_external_%d"
                                    "?ver=15.1.0" % vlan}],
        "rules": ["/Common/irule_https_redirect", "/Common/irule_x_forwarded_for",
                  "/Common/irule_maintenance_page_%d" % (number % 20)],
        "securityLogProfiles": ["/Common/Log illegal requests"],
        "sourceAddressTranslation": {"type": "snat", "pool": "/Common/snat_pool_%d" % (number % 16)},
        "persist": [{"name": "cookie"}],
        "profiles": [{"name": "http", "context": "all"},
                     {"name": "tcp-wan-optimized", "context": "clientside"},
                     {"name": "tcp-lan-optimized", "context": "serverside"},
                     {"name": "clientssl_app_%d" % (number % 50), "context": "clientside"},
                     {"name": "serverssl", "context": "serverside"},
                     {"name": "oneconnect", "context": "all"},
                     {"name": "httpcompression", "context": "all"}],
        "policies": [{"name": "policy_forward_%d" % (number % 30)}, {"name": "asm_auto_l7_policy"}]}
    return pool, virtual


def write_workbook(path, rows):
    book = openpyxl.Workbook()
    book.active.title = "Sheet1"
    book.active.append(HEADER)
    for number in range(rows):
        book.active.append(row_objects(number)[0])
    book.save(path)


def seed(sim, rows, others):
    """Seeds the unrelated pairs, then the rows' objects, in requests of at
    most SEED_CHUNK objects a collection: every page but the last few holds
    unrelated objects alone whatever N is, so that a page's size does not
    change with N (their names sort the same way: "other_..." before "p..."
    and "vs...")."""
    pairs = itertools.chain((unrelated_objects(number) for number in range(others)),
                            (row_objects(number)[1:] for number in range(rows)))
    while chunk := list(itertools.islice(pairs, SEED_CHUNK)):
        sim.control("POST", "/_sim/seed", {"pools": [pool for pool, _ in chunk],
                                           "virtuals": [virtual for _, virtual in chunk]},
                    timeout=120)


def shown_sizes(sim, others):
    """Mean bytes of the device's reply to a GET of an unrelated virtual
    server and of a pool with expandSubcollections=true, 8 of each."""
    sample = [others * k // 8 for k in range(8)]
    sizes = {}
    for collection, prefix in (("virtual", "other_vs"), ("pool", "other_p")):
        lengths = []
        for number in sample:
            status, _, body = sim.request(
                "GET", "/mgmt/tm/ltm/%s/~Common~%s%d?expandSubcollections=true" % (
                    collection, prefix, number))
            if status != 200:
                raise SystemExit("the simulator lacks %s%d" % (prefix, number))
            lengths.append(len(body))
        sizes[collection] = sum(lengths) / len(lengths)
    return sizes


# Starts a command from a small process and reports the command's wall
# seconds, CPU seconds, ru_maxrss (KiB) and exit status on the descriptor
# given first. A child of this (large) benchmark would not do: exec keeps the
# peak of the memory it replaces in the process's ru_maxrss, and a child
# spawned here replaces a copy of all of it.
LAUNCHER = """import os, sys, time
started = time.perf_counter()
pid = os.posix_spawn(sys.argv[2], sys.argv[2:], os.environ)
_, status, usage = os.wait4(pid, 0)
os.write(int(sys.argv[1]), b"%f %f %d %d" % (time.perf_counter() - started,
         usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)))
"""


def run_launched(argv, env, stdout_path):
    """Runs argv to its end through LAUNCHER: {"wall", "cpu", "peak_kib",
    "rc", "stderr"}."""
    read_end, write_end = os.pipe()
    with open(stdout_path, "wb") as out:
        launcher = subprocess.Popen([sys.executable, "-S", "-c", LAUNCHER, str(write_end)] + argv,
                                    env=env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.PIPE, pass_fds=(write_end,))
        os.close(write_end)
        stderr = launcher.communicate()[1].decode(errors="replace")
    with os.fdopen(read_end, "rb") as f:
        fields = f.read().split()
    if launcher.returncode != 0 or len(fields) != 4:
        raise SystemExit("the launcher failed: " + stderr)
    return {"wall": float(fields[0]), "cpu": float(fields[1]), "peak_kib": int(fields[2]),
            "rc": int(fields[3]), "stderr": stderr}


def whole_listing(sim):
    """Seconds to the head, and bytes, of the reply to the one request the
    baseline reads the virtual servers with; the body is read and dropped."""
    conn = sim.device_connection(timeout=900)
    try:
        started = time.monotonic()
        conn.request("GET", "/mgmt/tm/ltm/virtual?expandSubcollections=true",
                     headers={"Authorization": sim.authorization(), "Accept": "application/json"})
        reply = conn.getresponse()
        head = time.monotonic() - started
        size = 0
        while chunk := reply.read(1 << 20):
            size += len(chunk)
    finally:
        conn.close()
    return {"head": head, "bytes": size}


def measure_once(binary, sim, book, env, out):
    """One run of `binary`: its status, requests, wall and CPU seconds, peak
    KiB, and the first line of what it said when it failed. A run that ends
    with status 0 must find every row in place; no run may send anything
    but GETs."""
    before = len(sim.log())
    result = run_launched([str(binary)] + sim.ltm_args(book), env, out)
    with open(out, errors="replace") as f:
        stdout = f.read()
    if result["rc"] == 0 and IN_PLACE not in stdout:
        raise SystemExit("%s found rows out of place: %s" % (binary, stdout[-500:]))
    # A request the command gave up on may still hold the device (the
    # simulator builds a reply under its lock): wait until it is free, so
    # that the next run pays nothing for it.
    sim.control("GET", "/_sim/mode", timeout=900)
    sent = sim.log()[before:]
    if any(entry["method"] != "GET" for entry in sent):
        raise SystemExit("%s changed the device" % binary)
    said = (result["stderr"] or stdout).strip().splitlines()
    return {"rc": result["rc"], "requests": len(sent), "wall": result["wall"],
            "cpu": result["cpu"], "peak_kib": result["peak_kib"],
            "said": said[0] if result["rc"] != 0 and said else ""}


def measure_size(args, tools, work, book, others):
    """The figures of every command and build at one device size:
    {(command, build): {"requests", "wall", "cpu", "peak_kib", "runs"}},
    each the median of its runs, and the objects' sizes as shown."""
    sim = start_simulator(work / ("sim-%d" % others),
                          extra_args=["--request-delay", str(args.delay)])
    try:
        started = time.monotonic()
        seed(sim, args.rows, others)
        log("seeded %d rows and %d unrelated objects of each kind in %.0f s" % (
            args.rows, others, time.monotonic() - started))
        sizes = shown_sizes(sim, others)
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("ssl_cert_dir", "curl_ca_bundle", "http_proxy",
                                    "https_proxy", "all_proxy", "no_proxy")}
        env["SSL_CERT_FILE"] = str(sim.ca_file)
        runs = {key: [] for key in tools}
        repeats = {key: 1 if others >= args.single_from else
                   args.repeat_before if key[1] == "baseline" else args.repeat for key in tools}
        for turn in range(max(repeats.values())):
            for key, binary in tools.items():
                if turn >= repeats[key]:
                    continue
                figures = measure_once(binary, sim, book, env, work / "stdout.txt")
                log("N=%d %s %s: status %d, %d requests, %.1f s, %.1f MiB %s" % (
                    others, key[1], key[0], figures["rc"], figures["requests"],
                    figures["wall"], figures["peak_kib"] / 1024, figures["said"]))
                runs[key].append(figures)
        sizes["whole"] = whole_listing(sim)
        log("N=%d: the whole virtual server listing, %.1f MB, began after %.1f s" % (
            others, sizes["whole"]["bytes"] / 1e6, sizes["whole"]["head"]))
    finally:
        sim.stop()
    result = {}
    for key, figures in runs.items():
        result[key] = {name: median([f[name] for f in figures])
                       for name in ("requests", "wall", "cpu", "peak_kib")}
        failed = [f for f in figures if f["rc"] != 0]
        result[key].update(runs=len(figures), failed=len(failed),
                           said=failed[0]["said"] if failed else "")
    return result, sizes


def machine(load_at_start):
    cpu = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return "%s, %s, %d cores, %s %s, load average %.1f at the start and %.1f at the end" % (
        datetime.date.today().isoformat(), cpu, os.cpu_count(), platform.system(),
        platform.release(), load_at_start, os.getloadavg()[0])


def thousands(number):
    return "{:,}".format(number)


def runs_text(figure):
    return "%d%s" % (figure["runs"], ", failed" if figure["failed"] else "")


def report(args, figures, sizes, floor_kib, load_at_start):
    rows = args.rows
    lines = ["Measured %s; %s rows in place, every device request answered %.0f ms "
             "late." % (machine(load_at_start), thousands(rows), args.delay * 1000), "",
             "Unrelated objects as the simulator shows them expanded (mean of 8 of each): "
             + "; ".join("N = %s: virtual server %.0f bytes, pool %.0f bytes" % (
                 thousands(n), sizes[n]["virtual"], sizes[n]["pool"]) for n in args.sizes) + ".",
             "",
             "The whole virtual server listing, the baseline's first request "
             "(`?expandSubcollections=true`): "
             + "; ".join("N = %s: %.1f MB, its head after %.1f s" % (
                 thousands(n), sizes[n]["whole"]["bytes"] / 1e6, sizes[n]["whole"]["head"])
                 for n in args.sizes) + ".",
             "", "N unrelated virtual servers and N unrelated pools besides the rows' own. "
             "Each figure is the median of the runs counted (before / new). Peak memory is "
             "the command's ru_maxrss; /bin/true shows %.1f MiB through the same launcher, "
             "and no peak below that can be told." % (floor_kib / 1024), "",
             "| N | command | runs | requests before | requests new | per row "
             "before | per row new | new / before | wall s before | wall s new | new / before "
             "| peak MiB before | peak MiB new | new / before |",
             "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    failures = []
    for n in args.sizes:
        for command, _ in COMMANDS:
            old, new = figures[n][(command, "baseline")], figures[n][(command, "new")]
            for build, figure in (("before", old), ("new", new)):
                if figure["failed"]:
                    failures.append("- N = %s, %s, %s: %d of %d runs failed; the first "
                                    "said: `%s`" % (thousands(n), command, build,
                                                    figure["failed"], figure["runs"],
                                                    figure["said"]))
            comparable = not old["failed"] and not new["failed"]

            def ratio(name, digits):
                if not comparable:
                    return "-"
                return "%.*f" % (digits, new[name] / old[name])

            lines.append(
                "| %s | %s | %s / %s | %d | %d | %.3f | %.3f | %s | %.2f | %.2f "
                "| %s | %.1f | %.1f | %s |" % (
                    thousands(n), command, runs_text(old),
                    runs_text(new), old["requests"], new["requests"], old["requests"] / rows,
                    new["requests"] / rows, ratio("requests", 3), old["wall"], new["wall"],
                    ratio("wall", 3), old["peak_kib"] / 1024, new["peak_kib"] / 1024,
                    ratio("peak_kib", 2)))
    if failures:
        lines += ["", "Runs that failed (their figures are those of the failed runs; no "
                  "ratio is given):", ""] + failures
    lines += ["", "The commands' own CPU time (user + sys), the rest of the wall time being "
              "the device's delay and the simulator's work:", "",
              "| N | command | CPU s before | CPU s new | new / before |",
              "|---|---|---:|---:|---:|"]
    for n in args.sizes:
        for command, _ in COMMANDS:
            old, new = figures[n][(command, "baseline")], figures[n][(command, "new")]
            lines.append("| %s | %s | %.2f | %.2f | %s |" % (
                thousands(n), command, old["cpu"], new["cpu"],
                "-" if old["failed"] or new["failed"] else "%.2f" % (new["cpu"] / old["cpu"])))
    lines += ["", "| goal (new build) | measured | bound | |", "|---|---:|---:|---|"]
    if GOAL_SIZE in figures:
        for command, _ in COMMANDS:
            figure = figures[GOAL_SIZE][(command, "new")]
            value = figure["requests"] / rows
            lines.append("| %s, N = %s: requests a row | %.3f | <= %.1f | %s |" % (
                command, thousands(GOAL_SIZE), value, REQUESTS_GOAL,
                "met" if value <= REQUESTS_GOAL and not figure["failed"] else "NOT met"))
    for command, _ in COMMANDS:
        peaks = [figures[n][(command, "new")]["peak_kib"] / 1024 for n in args.sizes]
        lines.append("| %s: highest peak, MiB | %.1f | < %d | %s |" % (
            command, max(peaks), PEAK_GOAL_MIB, "met" if max(peaks) < PEAK_GOAL_MIB else "NOT met"))
        if len(args.sizes) > 1:
            growth = peaks[-1] / peaks[0]
            lines.append("| %s: peak at N = %s / at N = %s | %.3f | <= %.2f | %s |" % (
                command, thousands(args.sizes[-1]), thousands(args.sizes[0]), growth,
                PEAK_GROWTH, "met" if growth <= PEAK_GROWTH else "NOT met"))
    text = "\n".join(lines)
    out = ROOT / "bench" / "out"
    out.mkdir(exist_ok=True)
    (out / "device_read_scale.md").write_text(text + "\n")
    print(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True,
                        help="the baseline's build directory (holding src/ltm-provision-verify)")
    parser.add_argument("--after", default=str(ROOT / "build"),
                        help="the new build's directory (default: build/)")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 10000, 100000],
                        help="unrelated virtual servers (and as many pools) on the device")
    parser.add_argument("--rows", type=int, default=2000)
    parser.add_argument("--delay", type=float, default=0.02,
                        help="seconds the simulator waits before each reply")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each new command")
    parser.add_argument("--repeat-before", type=int, default=1,
                        help="runs of each baseline command (some 90 s each at 20 ms)")
    parser.add_argument("--single-from", type=int, default=100000,
                        help="from this many unrelated objects on, one run of each")
    args = parser.parse_args()
    load_at_start = os.getloadavg()[0]
    tools = {}
    for command, name in COMMANDS:
        for build, directory in zip(BUILDS, (args.before, args.after)):
            binary = pathlib.Path(directory).resolve() / "src" / name
            if not binary.exists():
                raise SystemExit("missing %s" % binary)
            tools[(command, build)] = binary
    figures, sizes = {}, {}
    with tempfile.TemporaryDirectory(prefix="device-read-") as name:
        work = pathlib.Path(name)
        os.chdir(work)  # whatever a command writes stays in the scratch folder
        book = work / "book.xlsx"
        write_workbook(book, args.rows)
        floor_kib = run_launched(["/bin/true"], dict(os.environ), work / "stdout.txt")["peak_kib"]
        for others in args.sizes:
            figures[others], sizes[others] = measure_size(args, tools, work, book, others)
    report(args, figures, sizes, floor_kib, load_at_start)
    return 0


if __name__ == "__main__":
    sys.exit(main())
