"""The provision section: ltm-provision against a small libcurl client making
the same four requests a row on one kept-alive connection, both talking to
nginx on 127.0.0.1 as the device's stand-in (TLS with a throwaway CA, fixed
replies), by wall and CPU time and by TLS handshakes counted in nginx's
access log; and the same client opening a new connection for every request."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import make_workbooks
from measure import fmt, log, median, run

HERE = os.path.dirname(os.path.abspath(__file__))


def make_certificates(folder):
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


class Nginx:
    """nginx from nginx.conf.in in a folder of its own, on a free port of
    127.0.0.1; never a system service."""

    def __init__(self, folder):
        self.folder = folder
        self.pid = None
        self.port = None
        self.log_offset = 0

    def start(self):
        folder = self.folder
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
        os.makedirs(os.path.join(folder, "logs"), exist_ok=True)
        make_certificates(folder)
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
            self.pid = int(f.read().strip())
        self.port = port
        self.log_offset = 0

    def stop(self):
        pid = self.pid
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
            self.pid = None

    def take_access_log(self):
        """The access log's lines written since the last call (the log is
        unbuffered, and a client's run has ended before this is called)."""
        with open(os.path.join(self.folder, "access.log")) as f:
            f.seek(self.log_offset)
            text = f.read()
            self.log_offset = f.tell()
        return text.splitlines()


def connections(lines):
    """Distinct connections (so TLS handshakes), requests, failures."""
    serials = set()
    failed = 0
    for line in lines:
        parts = line.split()
        serials.add(parts[0])
        if parts[-1] != "200":
            failed += 1
    return len(serials), len(lines), failed


def section(bench):
    if not (shutil.which("nginx") or os.path.exists("/usr/sbin/nginx")):
        bench.details.append("### Provisioning\n\nnginx is not installed: apt-get install -y nginx-light\n")
        return
    rows = bench.args.provision_rows
    fresh = bench.args.new_connection_rows
    nginx = Nginx(os.path.join(bench.tmp, "nginx"))
    try:
        nginx.start()
        base = f"https://127.0.0.1:{nginx.port}"
        ca = os.path.join(nginx.folder, "ca.crt")
        book = os.path.join(bench.out, f"rows_{make_workbooks.label(rows)}_shared.xlsx")
        if not os.path.exists(book):
            book = os.path.join(bench.tmp, "provision.xlsx")
            make_workbooks.write_workbook(book, rows, shared=True)
        env = {k: v for k, v in os.environ.items()
               if not k.lower().endswith("_proxy") and k not in ("SSL_CERT_DIR", "CURL_CA_BUNDLE")}
        env["SSL_CERT_FILE"] = ca
        tool_argv = [bench.tool("ltm-provision"), "-a", f"127.0.0.1:{nginx.port}", "-u", "admin", "-p", "admin",
                     "-f", book, "-s", "Sheet1"]
        base_argv = [bench.tool("curl_baseline"), base, ca, str(rows)]
        results = {"baseline": [], "tool": []}
        handshakes = {"baseline": [], "tool": []}
        nginx.take_access_log()
        for i in range(bench.args.provision_repeats):
            for name, argv in (("baseline", base_argv), ("tool", tool_argv)):
                log(f"provision {name} {rows} rows {i + 1}/{bench.args.provision_repeats}")
                stdout = os.path.join(bench.tmp, f"{name}.out")
                r = run(argv, env=env, stdout_path=stdout, timeout=900)
                with open(stdout, "rb") as f:
                    lines = f.read().count(b"\n")
                conns, requests, failed = connections(nginx.take_access_log())
                if r["rc"] != 0 or lines != rows or requests != 4 * rows or failed:
                    sys.exit(f"{name}: exit {r['rc']}, {lines} lines, {requests} requests, {failed} failed\n"
                             f"{r['stderr'][-2000:]}")
                results[name].append(r)
                handshakes[name].append(conns)
        log(f"provision baseline, a new connection per request, {fresh} rows")
        r = run([bench.tool("curl_baseline"), base, ca, str(fresh), "--new-connection"], env=env, timeout=900)
        conns, requests, failed = connections(nginx.take_access_log())
        if r["rc"] != 0 or requests != 4 * fresh or failed:
            sys.exit(f"new-connection baseline failed: {r['stderr'][-2000:]}")
    finally:
        nginx.stop()

    b = {k: median([x[k] for x in results["baseline"]]) for k in ("wall", "cpu")}
    t = {k: median([x[k] for x in results["tool"]]) for k in ("wall", "cpu")}
    fresh_wall_row = r["wall"] / fresh
    fresh_cpu_row = r["cpu"] / fresh
    bench.details.append(f"### Provisioning {rows} rows against nginx on 127.0.0.1 "
                         f"(median of {bench.args.provision_repeats} runs, interleaved)\n")
    bench.details.append("| client | wall s | CPU s | wall µs/row | CPU µs/row | TLS handshakes per run |")
    bench.details.append("|---|---|---|---|---|---|")
    bench.details.append(f"| libcurl baseline, kept alive | {fmt(b['wall'], 3)} | {fmt(b['cpu'], 3)} "
                         f"| {fmt(b['wall'] / rows * 1e6, 0)} | {fmt(b['cpu'] / rows * 1e6, 0)} "
                         f"| {max(handshakes['baseline'])} |")
    bench.details.append(f"| ltm-provision | {fmt(t['wall'], 3)} | {fmt(t['cpu'], 3)} "
                         f"| {fmt(t['wall'] / rows * 1e6, 0)} | {fmt(t['cpu'] / rows * 1e6, 0)} "
                         f"| {', '.join(map(str, handshakes['tool']))} |")
    bench.details.append(f"| libcurl baseline, new connection per request ({fresh} rows) | {fmt(r['wall'], 3)} "
                         f"| {fmt(r['cpu'], 3)} | {fmt(fresh_wall_row * 1e6, 0)} | {fmt(fresh_cpu_row * 1e6, 0)} "
                         f"| {conns} |")
    bench.details.append("")
    bench.ratio("provision", f"{rows} rows: tool wall / baseline wall", t["wall"] / b["wall"], 1.15)
    bench.ratio("provision", "client CPU per row: tool / baseline", t["cpu"] / b["cpu"], 1.25)
    bench.ratio("provision", "TLS handshakes per tool run (want 1)", float(max(handshakes["tool"])), 1.0)
    bench.ratio("provision", "new connection per request: wall per row / kept alive",
                fresh_wall_row / (b["wall"] / rows))
    bench.ratio("provision", "new connection per request: client CPU per row / kept alive",
                fresh_cpu_row / (b["cpu"] / rows))
