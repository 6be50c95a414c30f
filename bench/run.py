#!/usr/bin/python3
"""Runs the benchmarks of bench/ and prints one table of ratios.

Every figure is a ratio against a baseline measured in the same run, each
measurement in a process of its own (wall time from here, CPU time and peak
memory from wait4), the median of --repeats runs. Everything talks to
127.0.0.1 only. bench/run.sh builds the drivers and calls this.

Sections (all by default; --only picks some):
  read       the reader against the inflate-and-tokenize floor, 10k/100k/1M rows
  check      the open's check that every entry unpacks, against inflating them
  peers      openpyxl (read-only), Gnumeric's ssconvert, LibreOffice headless
  provision  the tool against a libcurl baseline, both talking to nginx
  startup    -h and a header-only run against `true` and the loader's cost
  callgrind  instruction counts of the reading alone, for the 100k-row workbooks
"""

import argparse
import datetime
import json
import os
import platform
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import make_workbooks
from measure import fmt, log, median, mib, run

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIZES = {"10k": 10000, "100k": 100000, "1M": 1000000}
VARIANTS = ("shared", "inline", "numeric")
# The reader's CPU time against the floor's, at most: strings, and numbers
# under number formats.
READ_GOALS = {"shared": 1.2, "inline": 1.2, "numeric": 1.3}
# Peak memory against the file and the Rows' texts, at most.
PEAK_GOAL = 1.3

OPENPYXL_READER = """
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
rows = [list(row) for row in book[sys.argv[2]].iter_rows(values_only=True)]
print(len(rows))
"""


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

    # ---- reading --------------------------------------------------------

    def read_bench(self, mode, path):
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

    def section_read(self):
        sizes = [s for s in self.args.sizes]
        found = {}
        for size in sizes:
            for variant in self.args.variants:
                path = self.workbook(size, variant)
                repeats = self.args.repeats
                got = {"floor-all": [], "reader": []}
                for i in range(repeats):
                    for mode in got:  # interleaved, so that a noisy spell hits both
                        log(f"read {size} {variant} {mode} {i + 1}/{repeats}")
                        got[mode].append(self.read_bench(mode, path))
                found[(size, variant)] = got

        self.details.append("### Reading all rows (median of %d runs each, interleaved)\n" % self.args.repeats)
        self.details.append(
            "The floor inflates and tokenizes the worksheet and the shared strings (when there are any) "
            "with expat's empty handlers, building nothing. CPU is user + sys of the process.\n")
        self.details.append(
            "| workbook | file MiB | Rows' text MiB | floor CPU s | reader CPU s (sys) | reader wall / floor wall "
            "| reader CPU / floor CPU | reader peak MiB | peak / (file + text) |")
        self.details.append("|---|---|---|---|---|---|---|---|---|")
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
            self.details.append(
                f"| {size} {variant} | {fmt(reader['file_bytes'] / 2**20, 1)} | {fmt(reader['text_bytes'] / 2**20, 1)} "
                f"| {fmt(m['floor-all']['cpu'], 3)} | {fmt(m['reader']['cpu'], 3)} ({fmt(m['reader']['sys'], 3)}) "
                f"| {fmt(wall_ratio)} | {fmt(cpu_ratio)} "
                f"| {fmt(mib(m['reader']['peak_kib']), 1)} | {fmt(peak_ratio)} |")
            if size == sizes[-1]:
                self.ratio("read", f"{size} {variant}: CPU reader / floor", cpu_ratio, READ_GOALS[variant])
                self.ratio("read", f"{size} {variant}: wall reader / floor", wall_ratio)
                self.ratio("read", f"{size} {variant}: peak / (file + text bytes)", peak_ratio,
                           PEAK_GOAL if variant != "numeric" else None)

        self.details.append("\nGrowth: the cost of each added row between two sizes (linear growth keeps it "
                            "flat; the fixed cost of a process and of first blocks is left out this way):\n")
        self.details.append("| variant | step | reader CPU µs per added row | reader peak bytes per added row "
                            "| floor CPU µs per added row |")
        self.details.append("|---|---|---|---|---|")
        for variant in self.args.variants:
            steps = []
            for a, b in zip(sizes, sizes[1:]):
                if (a, variant) in per_row and (b, variant) in per_row:
                    ca, pa, fa = per_row[(a, variant)]
                    cb, pb, fb = per_row[(b, variant)]
                    added = SIZES[b] - SIZES[a]
                    step = ((cb - ca) / added * 1e6, (pb - pa) * 1024 / added, (fb - fa) / added * 1e6)
                    steps.append(step)
                    self.details.append(f"| {variant} | {a} -> {b} | {fmt(step[0], 2)} | {fmt(step[1], 0)} "
                                        f"| {fmt(step[2], 2)} |")
            if len(steps) >= 2:
                self.ratio("read", f"{variant}: reader CPU per added row, last step / first (1 = linear)",
                           steps[-1][0] / steps[0][0])
                self.ratio("read", f"{variant}: reader peak per added row, last step / first (1 = linear)",
                           steps[-1][1] / steps[0][1])
        self.details.append("")

    # ---- the open's check ------------------------------------------------

    def section_check(self):
        size = self.args.sizes[-1]
        self.details.append(f"### The open's check that every entry unpacks ({size} rows, median of "
                            f"{self.args.repeats} runs)\n")
        self.details.append("`check` is what the open does (Archive::CheckUnpacks of every entry); "
                            "`check-inflating` inflates every entry to its end, as the open once did.\n")
        self.details.append("| workbook | check CPU s | check-inflating CPU s | check / check-inflating |")
        self.details.append("|---|---|---|---|")
        for variant in self.args.variants:
            path = self.workbook(size, variant)
            got = {"check": [], "check-inflating": []}
            for i in range(self.args.repeats):
                for mode in got:
                    log(f"check {size} {variant} {mode} {i + 1}/{self.args.repeats}")
                    got[mode].append(self.read_bench(mode, path)["cpu"])
            check, inflating = median(got["check"]), median(got["check-inflating"])
            self.details.append(f"| {size} {variant} | {fmt(check, 3)} | {fmt(inflating, 3)} "
                                f"| {fmt(check / inflating)} |")
            self.ratio("check", f"{size} {variant}: CPU of the open's check / inflating every entry",
                       check / inflating)
        self.details.append("")

    # ---- peers ------------------------------------------------------------

    def peers(self):
        found = []
        script = os.path.join(self.tmp, "openpyxl_read.py")
        with open(script, "w") as f:
            f.write(OPENPYXL_READER)
        found.append(("openpyxl read-only", lambda path, out: ["/usr/bin/python3", script, path, "Sheet1"]))
        if shutil.which("ssconvert"):
            found.append(("Gnumeric ssconvert -> CSV",
                          lambda path, out: ["ssconvert", path, os.path.join(out, "sheet.csv")]))
        soffice = shutil.which("soffice")
        if soffice:
            profile = "file://" + os.path.join(self.tmp, "lo-profile")
            found.append(("LibreOffice headless -> CSV",
                          lambda path, out: [soffice, "--headless", "--norestore", f"-env:UserInstallation={profile}",
                                             "--convert-to", "csv", "--outdir", out, path]))
        return found

    def section_peers(self):
        peers = self.peers()
        missing = [name for name, tool in (("Gnumeric ssconvert", "ssconvert"), ("LibreOffice", "soffice"))
                   if not shutil.which(tool)]
        env = dict(os.environ, HOME=self.tmp)
        self.details.append("### Peers, each reading all rows (one run each; ratios against our reader's medians "
                            "on the same workbook)\n")
        self.details.append("| workbook | peer | wall s | CPU s | peak MiB | wall / our reader | peak / our reader "
                            "| wall / floor |")
        self.details.append("|---|---|---|---|---|---|---|---|")
        if shutil.which("soffice"):  # the first start of LibreOffice builds its profile: not counted
            warm = os.path.join(self.tmp, "warm")
            os.makedirs(warm, exist_ok=True)
            run(self.peers()[-1][1](self.workbook("10k", "shared"), warm), env=env, timeout=600)
        medians = getattr(self, "read_medians", {})
        for size in self.args.peer_sizes:
            for variant in self.args.peer_variants:
                path = self.workbook(size, variant)
                ours = medians.get((size, variant))
                if ours is None:
                    log(f"measuring our reader on {size} {variant} for the peers")
                    got = {mode: [self.read_bench(mode, path) for _ in range(self.args.repeats)]
                           for mode in ("floor", "reader")}
                    ours = {mode: {k: median([r[k] for r in runs]) for k in ("wall", "cpu", "peak_kib")}
                            for mode, runs in got.items()}
                for name, argv in peers:
                    outdir = os.path.join(self.tmp, "peer")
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
                        self.details.append(f"| {size} {variant} | {name} | failed (exit {r['rc']}) | | | | | |")
                        continue
                    wall_ratio = r["wall"] / ours["reader"]["wall"]
                    peak_ratio = r["peak_kib"] / ours["reader"]["peak_kib"]
                    self.details.append(
                        f"| {size} {variant} | {name} | {fmt(r['wall'], 1)} | {fmt(r['cpu'], 1)} "
                        f"| {fmt(mib(r['peak_kib']), 0)} | {fmt(wall_ratio, 1)} | {fmt(peak_ratio, 1)} "
                        f"| {fmt(r['wall'] / ours['floor']['wall'], 1)} |")
                    self.ratio("peers", f"{size} {variant}: {name} wall / our reader", wall_ratio)
                    self.ratio("peers", f"{size} {variant}: {name} peak / our reader", peak_ratio)
        for name in missing:
            self.details.append(f"\n{name} is not installed, so it is absent from this table.")
        self.details.append("")

    # ---- provisioning -------------------------------------------------------

    def make_certificates(self, folder):
        """A throwaway CA and a certificate for 127.0.0.1 signed by it."""
        def openssl(*argv):
            subprocess.run(["openssl", *argv], cwd=folder, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=bench CA",
                "-keyout", "ca.key", "-out", "ca.crt", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                "-keyout", "server.key", "-out", "server.csr")
        with open(os.path.join(folder, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.crt")

    def start_nginx(self):
        folder = os.path.join(self.tmp, "nginx")
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
        os.makedirs(os.path.join(folder, "logs"), exist_ok=True)
        self.make_certificates(folder)
        with socket.socket() as s:  # a free port on loopback
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        with open(os.path.join(HERE, "nginx.conf.in")) as f:
            conf = f.read().replace("@DIR@", folder).replace("@PORT@", str(port))
        with open(os.path.join(folder, "nginx.conf"), "w") as f:
            f.write(conf)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        subprocess.run([nginx, "-p", folder + "/", "-c", os.path.join(folder, "nginx.conf"),
                        "-e", os.path.join(folder, "error.log")], check=True)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        with open(os.path.join(folder, "nginx.pid")) as f:
            self.nginx_pid = int(f.read().strip())
        self.nginx_dir = folder
        self.port = port
        self.log_offset = 0

    def stop_nginx(self):
        pid = getattr(self, "nginx_pid", None)
        if pid:
            try:
                os.kill(pid, signal.SIGQUIT)
            except ProcessLookupError:
                pass
            for _ in range(100):
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            self.nginx_pid = None

    def take_access_log(self):
        """The access log's lines written since the last call (the log is
        unbuffered, and a client's run has ended before this is called)."""
        with open(os.path.join(self.nginx_dir, "access.log")) as f:
            f.seek(self.log_offset)
            text = f.read()
            self.log_offset = f.tell()
        return text.splitlines()

    def connections(self, lines):
        """Distinct connections (so TLS handshakes), requests, failures."""
        serials = set()
        failed = 0
        for line in lines:
            parts = line.split()
            serials.add(parts[0])
            if parts[-1] != "200":
                failed += 1
        return len(serials), len(lines), failed

    def section_provision(self):
        if not (shutil.which("nginx") or os.path.exists("/usr/sbin/nginx")):
            self.details.append("### Provisioning\n\nnginx is not installed: apt-get install -y nginx-light\n")
            return
        rows = self.args.provision_rows
        fresh = self.args.new_connection_rows
        self.start_nginx()
        try:
            base = f"https://127.0.0.1:{self.port}"
            ca = os.path.join(self.nginx_dir, "ca.crt")
            book = os.path.join(self.out, f"rows_{make_workbooks.label(rows)}_shared.xlsx")
            if not os.path.exists(book):
                book = os.path.join(self.tmp, "provision.xlsx")
                make_workbooks.write_workbook(book, rows, shared=True)
            env = {k: v for k, v in os.environ.items()
                   if not k.lower().endswith("_proxy") and k not in ("SSL_CERT_DIR", "CURL_CA_BUNDLE")}
            env["SSL_CERT_FILE"] = ca
            tool_argv = [self.tool("ltm-provision"), "-a", f"127.0.0.1:{self.port}", "-u", "admin", "-p", "admin",
                         "-f", book, "-s", "Sheet1"]
            base_argv = [self.tool("curl_baseline"), base, ca, str(rows)]
            results = {"baseline": [], "tool": []}
            handshakes = {"baseline": [], "tool": []}
            self.take_access_log()
            for i in range(self.args.provision_repeats):
                for name, argv in (("baseline", base_argv), ("tool", tool_argv)):
                    log(f"provision {name} {rows} rows {i + 1}/{self.args.provision_repeats}")
                    stdout = os.path.join(self.tmp, f"{name}.out")
                    r = run(argv, env=env, stdout_path=stdout, timeout=900)
                    with open(stdout, "rb") as f:
                        lines = f.read().count(b"\n")
                    conns, requests, failed = self.connections(self.take_access_log())
                    if r["rc"] != 0 or lines != rows or requests != 4 * rows or failed:
                        sys.exit(f"{name}: exit {r['rc']}, {lines} lines, {requests} requests, {failed} failed\n"
                                 f"{r['stderr'][-2000:]}")
                    results[name].append(r)
                    handshakes[name].append(conns)
            log(f"provision baseline, a new connection per request, {fresh} rows")
            r = run([self.tool("curl_baseline"), base, ca, str(fresh), "--new-connection"], env=env, timeout=900)
            conns, requests, failed = self.connections(self.take_access_log())
            if r["rc"] != 0 or requests != 4 * fresh or failed:
                sys.exit(f"new-connection baseline failed: {r['stderr'][-2000:]}")
        finally:
            self.stop_nginx()

        b = {k: median([x[k] for x in results["baseline"]]) for k in ("wall", "cpu")}
        t = {k: median([x[k] for x in results["tool"]]) for k in ("wall", "cpu")}
        fresh_wall_row = r["wall"] / fresh
        fresh_cpu_row = r["cpu"] / fresh
        self.details.append(f"### Provisioning {rows} rows against nginx on 127.0.0.1 "
                            f"(median of {self.args.provision_repeats} runs, interleaved)\n")
        self.details.append("| client | wall s | CPU s | wall µs/row | CPU µs/row | TLS handshakes per run |")
        self.details.append("|---|---|---|---|---|---|")
        self.details.append(f"| libcurl baseline, kept alive | {fmt(b['wall'], 3)} | {fmt(b['cpu'], 3)} "
                            f"| {fmt(b['wall'] / rows * 1e6, 0)} | {fmt(b['cpu'] / rows * 1e6, 0)} "
                            f"| {max(handshakes['baseline'])} |")
        self.details.append(f"| ltm-provision | {fmt(t['wall'], 3)} | {fmt(t['cpu'], 3)} "
                            f"| {fmt(t['wall'] / rows * 1e6, 0)} | {fmt(t['cpu'] / rows * 1e6, 0)} "
                            f"| {', '.join(map(str, handshakes['tool']))} |")
        self.details.append(f"| libcurl baseline, new connection per request ({fresh} rows) | {fmt(r['wall'], 3)} "
                            f"| {fmt(r['cpu'], 3)} | {fmt(fresh_wall_row * 1e6, 0)} | {fmt(fresh_cpu_row * 1e6, 0)} "
                            f"| {conns} |")
        self.details.append("")
        self.ratio("provision", f"{rows} rows: tool wall / baseline wall", t["wall"] / b["wall"], 1.15)
        self.ratio("provision", "client CPU per row: tool / baseline", t["cpu"] / b["cpu"], 1.25)
        self.ratio("provision", "TLS handshakes per tool run (want 1)", float(max(handshakes["tool"])), 1.0)
        self.ratio("provision", "new connection per request: wall per row / kept alive",
                   fresh_wall_row / (b["wall"] / rows))
        self.ratio("provision", "new connection per request: client CPU per row / kept alive",
                   fresh_cpu_row / (b["cpu"] / rows))

    # ---- start-up -----------------------------------------------------------

    def startup_times(self, commands):
        """Median wall seconds of each command, by hyperfine when present."""
        runs = self.args.startup_runs
        hyperfine = shutil.which("hyperfine")
        if hyperfine:
            out = os.path.join(self.tmp, "hyperfine.json")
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

    def section_startup(self):
        tool = self.tool("ltm-provision")
        header = os.path.join(self.out, "header_only.xlsx")
        commands = [
            ("true", [shutil.which("true")]),
            ("noop_linked", [self.tool("noop_linked")]),
            ("ltm-provision -h", [tool, "-h"]),
            ("header-only run", [tool, "-a", "127.0.0.1:9", "-f", header, "-s", "Sheet1"]),
        ]
        for name, cmd in commands[2:]:
            r = run(cmd)
            if r["rc"] != 0:
                sys.exit(f"{name} exits {r['rc']}: {r['stderr']}")
        times, how = self.startup_times(commands)
        t_true, t_noop = times["true"], times["noop_linked"]
        loader = t_noop - t_true
        baseline = t_true + loader
        self.details.append(f"### Start-up ({how})\n")
        self.details.append("| command | median ms | / (true + loader) |")
        self.details.append("|---|---|---|")
        for name, _ in commands:
            self.details.append(f"| {name} | {fmt(times[name] * 1e3, 3)} | {fmt(times[name] / baseline)} |")
        self.details.append(f"\nThe loader's cost of libcurl, OpenSSL, expat and zlib (noop_linked less true): "
                            f"{fmt(loader * 1e3, 3)} ms.\n")
        if shutil.which("valgrind"):
            counts = {}
            for name, cmd in commands:
                out = os.path.join(self.tmp, "callgrind.startup.out")
                subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *cmd],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                with open(out) as f:
                    counts[name] = next(int(line.split()[1]) for line in f if line.startswith("totals:"))
            self.details.append("Instructions (callgrind, exact): " + ", ".join(
                f"{name} {counts[name]:,}" for name, _ in commands) + ".\n")
            for name in ("ltm-provision -h", "header-only run"):
                self.ratio("startup", f"{name}: instructions / noop_linked's", counts[name] / counts["noop_linked"])
        self.ratio("startup", "ltm-provision -h / (true + loader)", times["ltm-provision -h"] / baseline, 2.0)
        self.ratio("startup", "header-only run / (true + loader)", times["header-only run"] / baseline, 2.0)
        self.ratio("startup", "loader's cost of our libraries / true", loader / t_true)

    # ---- callgrind ----------------------------------------------------------

    def callgrind(self, mode, path):
        """Instructions of a mode's work alone (its MeasuredWork function),
        without the process's start or the Rows' counting."""
        out = os.path.join(self.tmp, f"callgrind.{mode}.{os.path.basename(path)}.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=*MeasuredWork*",
                        f"--callgrind-out-file={out}", self.tool("read_bench"), mode, path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1]), out
        sys.exit(f"no totals in {out}")

    def section_callgrind(self):
        if not shutil.which("valgrind"):
            self.details.append("### Instructions\n\nvalgrind is not installed.\n")
            return
        size = self.args.callgrind_size
        self.details.append(f"### Instructions (callgrind, the reading alone, {size} rows)\n")
        self.details.append("| workbook | floor | reader | reader / floor | check | check-inflating "
                            "| check / check-inflating |")
        self.details.append("|---|---|---|---|---|---|---|")
        for variant in self.args.callgrind_variants:
            path = self.workbook(size, variant)
            counts = {}
            for mode in ("floor-all", "reader", "check", "check-inflating"):
                log(f"callgrind {mode} {size} {variant}")
                counts[mode], out = self.callgrind(mode, path)
                if mode == "reader":
                    kept = os.path.join(self.out, f"callgrind.reader.{size}_{variant}.out")
                    shutil.copyfile(out, kept)
            self.details.append(
                f"| {size} {variant} | {counts['floor-all']:,} | {counts['reader']:,} "
                f"| {fmt(counts['reader'] / counts['floor-all'], 3)} | {counts['check']:,} "
                f"| {counts['check-inflating']:,} | {fmt(counts['check'] / counts['check-inflating'], 3)} |")
            self.ratio("callgrind", f"{size} {variant}: instructions reader / floor",
                       counts["reader"] / counts["floor-all"], READ_GOALS[variant])
            self.ratio("callgrind", f"{size} {variant}: instructions of the open's check / inflating",
                       counts["check"] / counts["check-inflating"])
        self.details.append(f"\nThe reader's profiles are kept in bench/out/callgrind.reader.{size}_*.out "
                            "(callgrind_annotate FILE).\n")

    # ---- report -------------------------------------------------------------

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--out", default=os.path.join(HERE, "out"))
    parser.add_argument("--only", nargs="*",
                        default=["read", "check", "peers", "provision", "startup", "callgrind"])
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
        for section in ("read", "check", "peers", "provision", "startup", "callgrind"):
            if section in args.only:
                getattr(bench, "section_" + section)()
    finally:
        bench.stop_nginx()
        if not args.keep_temp:
            shutil.rmtree(bench.tmp, ignore_errors=True)
    bench.report()


if __name__ == "__main__":
    main()
