"""Shared fixtures of the black-box tests: the device simulator, the built
binary, and a workbook writer.

Fixtures (details in each docstring):

    sim            a running device simulator (good certificate, user "admin",
                   password "secret"), shared by the whole session and reset
                   before every test: empty log, state, script and statistics.
    validating     the same simulator, judging values as a fresh device does.
    sim_factory    sim_factory(cert="wrong-name", user=..., ...) starts another
                   simulator with its own options; stopped after the test.
    ltm_binary     path of the built ltm-provision.
    run_ltm        run_ltm(args, sim=sim) runs the binary, trusting the
                   simulator's CA through SSL_CERT_FILE; gives a RunResult.
    run_companion  run_companion("ltm-provision-check", args, sim=sim): the same
                   for a companion command built next to it.
    make_workbook  make_workbook(rows) writes an .xlsx file with openpyxl.

A typical test:

    def test_one_row(sim, run_ltm, make_workbook):
        book = make_workbook([HEADER, ["vs1", "10.0.0.1:80", ...]])
        result = run_ltm(sim.ltm_args(book), sim=sim)
        assert result.returncode == 0
        assert [r.request_line for r in sim.requests()] == [...]
        assert sim.state()["virtuals"][0]["name"] == "vs1"

Everything talks to 127.0.0.1 only; each simulator keeps its files in a
temporary directory of its own.
"""

import base64
import http.client
import json
import os
import pathlib
import re
import selectors
import signal
import ssl
import subprocess
import time

import pytest

PYTHON = "/usr/bin/python3"
SOURCE_DIR = pathlib.Path(
    os.environ.get("LTM_SOURCE_DIR") or pathlib.Path(__file__).resolve().parents[2])
DEVICE_SIM = SOURCE_DIR / "tools" / "device_sim" / "device_sim.py"
SHOW_STATE = SOURCE_DIR / "tools" / "device_sim" / "show_state.py"

# Column titles of the worksheet's header row, A to L (the tool skips row 1
# whatever it holds).
HEADER = ["Virtual_Name", "Vs_Destination", "Vs_IP_Protocol", "Profiles",
          "Translate_Address", "Translate_Port", "Snat_Type", "Persistence",
          "Pool_Name", "Pool_Member", "Pool_Monitor", "Pool_Lbmode"]

# Environment variables that run_ltm removes so that no test depends on the
# machine's proxy or trust settings (pass them in `env` to test them).
_SCRUBBED = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
             "ssl_cert_file", "ssl_cert_dir", "curl_ca_bundle"}


class SimulatorError(Exception):
    pass


class LoggedRequest:
    """One device request as the simulator received it.

    Attributes: conn (connection id; equal ids mean one reused TCP/TLS
    connection), scheme ("https", or "http" on the plain port), method, target
    (the request target as sent), version ("HTTP/1.1"), headers ([name, value]
    pairs in received order, names as sent), body (bytes), status (the status
    the simulator sent, None when a fault sent none), fault (the scripted fault
    applied, or None), raw (the log entry as JSON).
    """

    def __init__(self, entry):
        self.raw = entry
        self.conn = entry["conn"]
        self.scheme = entry.get("scheme")
        self.method = entry["method"]
        self.target = entry["target"]
        self.version = entry["version"]
        self.headers = [tuple(h) for h in entry["headers"]]
        self.body = base64.b64decode(entry["body_b64"])
        self.status = entry.get("status")
        self.fault = entry.get("fault")

    @property
    def request_line(self):
        """"METHOD target version", e.g. "POST /mgmt/tm/transaction HTTP/1.1"."""
        return "%s %s %s" % (self.method, self.target, self.version)

    def header_values(self, name):
        """All values of header `name` (case-insensitive), in received order."""
        return [v for k, v in self.headers if k.lower() == name.lower()]

    def header(self, name):
        """The first value of header `name` (case-insensitive), or None."""
        values = self.header_values(name)
        return values[0] if values else None

    def has_header(self, name):
        return bool(self.header_values(name))

    def json(self):
        """The body parsed as JSON."""
        return json.loads(self.body)

    def __repr__(self):
        return "<LoggedRequest conn=%d %s %r>" % (self.conn, self.request_line,
                                                   self.body[:80])


class Simulator:
    """A running tools/device_sim process.

    Attributes: url ("https://127.0.0.1:PORT"), port, host ("127.0.0.1:PORT",
    the value for the tool's -a option), ca_file (what a client should trust;
    for cert="unknown-ca" a CA that did NOT sign the server certificate),
    signing_ca_file (the CA that did), dir, user, password, info (the start-up
    JSON line), plain_url / plain_port (only with plain=True).

    Control calls (each on a fresh connection, never logged or counted in
    stats()): log(), requests(), state(), saved(), stats(), connections(),
    reset(), script(...), clear_script(), mode(...), seed(...), reboot(),
    restart(...), refuse(...).
    """

    def __init__(self, proc, info, directory, user, password):
        self.proc = proc
        self.info = info
        self.dir = pathlib.Path(directory)
        self.user = user
        self.password = password
        self.port = info["port"]
        self.url = info["url"]
        self.host = "127.0.0.1:%d" % self.port
        self.ca_file = info["ca_file"]
        self.signing_ca_file = info["signing_ca_file"]
        self.plain_port = info.get("plain_port")
        self.plain_url = info.get("plain_url")

    # ----- control -----------------------------------------------------

    def control(self, method, path, value=None, timeout=10):
        """Sends a control request to /_sim/...; returns its JSON reply.
        Raises SimulatorError on a status other than 200."""
        ctx = ssl.create_default_context(cafile=self.signing_ca_file)
        ctx.check_hostname = False  # also for cert="wrong-name"
        conn = http.client.HTTPSConnection("127.0.0.1", self.port,
                                           timeout=timeout, context=ctx)
        try:
            body = None if value is None else json.dumps(value).encode()
            conn.request(method, path, body=body)
            reply = conn.getresponse()
            data = reply.read()
        finally:
            conn.close()
        if reply.status != 200:
            raise SimulatorError("%s %s: %d %s" % (method, path, reply.status,
                                                   data.decode("utf-8", "replace")))
        return json.loads(data)

    def log(self):
        """The request log as JSON entries (see tools/device_sim/device_sim.py)."""
        return self.control("GET", "/_sim/log")

    def requests(self):
        """The request log as LoggedRequest objects, oldest first."""
        return [LoggedRequest(e) for e in self.log()]

    def state(self):
        """{"pools": [...], "virtuals": [...], "transactions": [...]}: the
        objects of the running configuration exactly as posted and
        committed, and every transaction with its state, failureReason and
        queued commands."""
        return self.control("GET", "/_sim/state")

    def saved(self):
        """{"pools": [...], "virtuals": [...]}: the saved configuration (what
        a reboot comes back with), objects as posted. Seeded objects are in
        it; other changes only once a save has completed."""
        return self.control("GET", "/_sim/saved")

    def stats(self):
        """Counts since the last reset, without control connections:
        {"handshakes", "connections", "handshake_failures", "open_connections",
        "refused", "control_connections", "requests"}."""
        return self.control("GET", "/_sim/stats")

    def connections(self):
        """One record per connection since the last reset: "conn", "kind"
        ("device"/"control"/None), "tls_version", "sni" (None when the client
        sent no server name), "alpn_offered" (None when no ALPN extension),
        "handshake", "handshake_error", "refused", "requests"."""
        return self.control("GET", "/_sim/connections")

    def reset(self):
        """Clears the log, the device state (running and saved), the script,
        refusals and stats; the device model returns to its start-up mode."""
        return self.control("POST", "/_sim/reset")

    def script(self, *entries):
        """Queues scripted replies for the next device requests, e.g.
        script({"status": 404, "reason": "Not Found", "content_type": "text/html",
        "body": "<p>no</p>"}, {"drop": "before_head"}). Each entry is used
        once, by the first later device request its optional "match" selects
        ({"method": "PATCH"} / {"path_prefix": "/mgmt/tm/ltm/virtual"}).
        "status" absent or null keeps the device's own answer and applies only
        the delivery faults (delay_head, delay_body, drop, gzip, headers, ...).
        All members: see the SCRIPT section of tools/device_sim/device_sim.py."""
        if len(entries) == 1 and isinstance(entries[0], list):
            entries = entries[0]
        return self.control("POST", "/_sim/script", list(entries))

    def clear_script(self):
        return self.control("DELETE", "/_sim/script")

    def mode(self, **settings):
        """Changes the device model and returns it (any member; see
        tools/device_sim/settings.py): mode(validating=True) judges values and
        references as a fresh device does; mode(validate_only=False) makes
        an older device without validate-only transactions; mode(monitors=
        [...], profiles=[...], persistence=[...]) adds objects the device
        has; request_delay, device_group (a name, or None for standalone),
        save_seconds, sync_seconds, save_task (False: no task form of the
        save), save_outcome ("COMPLETED", "FAILED", "never") and
        sync_outcome ("in_sync", "disconnected", "sync_failure").
        reset() returns the model to the start-up one (permissive, unless
        the simulator was started with --validating, and the start-up
        options' values)."""
        return self.control("POST", "/_sim/mode", settings)

    def seed(self, pools=(), virtuals=()):
        """Creates objects on the device at once, outside any transaction."""
        return self.control("POST", "/_sim/seed", {"pools": list(pools),
                                                   "virtuals": list(virtuals)})

    def reboot(self):
        """Reboots the device: the running configuration becomes the saved
        one; open transactions, saves under way and save tasks are lost."""
        return self.control("POST", "/_sim/reboot")

    def restart(self, down_seconds=None):
        """Closes every open connection; with down_seconds, new connections
        are also reset for that long (a rebooting device)."""
        value = {"down_seconds": down_seconds} if down_seconds else {}
        return self.control("POST", "/_sim/restart", value)

    def refuse(self, seconds=None, count=None):
        """Resets new connections for `seconds`, or the next `count` ones.
        Control calls are refused too meanwhile. refuse() ends refusing."""
        value = {}
        if seconds:
            value["seconds"] = seconds
        if count:
            value["count"] = count
        return self.control("POST", "/_sim/refuse", value)

    # ----- device requests from Python ---------------------------------

    def ltm_args(self, file, sheet="Sheet1", user=None, password=None):
        """The tool's options for this simulator: -a -u -p -f -s."""
        return ["-a", self.host, "-u", self.user if user is None else user,
                "-p", self.password if password is None else password,
                "-f", str(file), "-s", sheet]

    def authorization(self, user=None, password=None):
        """The "Basic ..." value for this simulator's credentials."""
        pair = "%s:%s" % (self.user if user is None else user,
                          self.password if password is None else password)
        return "Basic " + base64.b64encode(pair.encode()).decode()

    def device_connection(self, timeout=5, host="127.0.0.1"):
        """An http.client.HTTPSConnection to the device that verifies the
        certificate against ca_file and the host name."""
        ctx = ssl.create_default_context(cafile=self.ca_file)
        return http.client.HTTPSConnection(host, self.port, timeout=timeout,
                                           context=ctx)

    def request(self, method, path, value=None, body=None, headers=None,
                auth=True, conn=None):
        """Sends one device request (on `conn` if given, else on a new
        connection that is closed afterwards). `value` is sent as JSON, `body`
        as bytes. Returns (status, reply headers, body bytes)."""
        own = conn is None
        conn = conn or self.device_connection()
        all_headers = {"Accept": "application/json"}
        if auth:
            all_headers["Authorization"] = self.authorization()
        all_headers.update(headers or {})
        if value is not None:
            body = json.dumps(value).encode()
        try:
            conn.request(method, path, body=body, headers=all_headers)
            reply = conn.getresponse()
            return reply.status, reply.getheaders(), reply.read()
        finally:
            if own:
                conn.close()

    # ----- life --------------------------------------------------------

    def alive(self):
        return self.proc.poll() is None

    def stop(self, timeout=5):
        """Sends SIGTERM and waits; kills after `timeout`. Returns the exit
        status (0 after a clean stop)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.stdout:
            self.proc.stdout.close()
        return self.proc.returncode

    def stderr_text(self):
        """What the simulator wrote on standard error (kept in dir)."""
        path = self.dir / "device_sim.stderr"
        return path.read_text(errors="replace") if path.exists() else ""


def start_simulator(directory, cert="good", user="admin", password="secret",
                    port=0, plain=False, trans_base=None, device_group=None,
                    request_delay=None, save_seconds=None, sync_seconds=None,
                    no_save_task=False, extra_args=(), timeout=10):
    """Starts tools/device_sim in `directory` and waits for its ready line.
    device_group, request_delay, save_seconds, sync_seconds and
    no_save_task are passed as the options of those names (None and False
    leave them out, and so to the simulator's defaults)."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    cmd = [PYTHON, str(DEVICE_SIM), "--port", str(port), "--dir", str(directory),
           "--user", user, "--password", password, "--cert", cert]
    if plain:
        cmd += ["--plain-port", "0"]
    if trans_base is not None:
        cmd += ["--trans-base", str(trans_base)]
    for option, value in (("--device-group", device_group),
                          ("--request-delay", request_delay),
                          ("--save-seconds", save_seconds),
                          ("--sync-seconds", sync_seconds)):
        if value is not None:
            cmd += [option, str(value)]
    if no_save_task:
        cmd.append("--no-save-task")
    cmd += list(extra_args)
    with open(directory / "device_sim.stderr", "wb") as err:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=err)
    line = _read_line(proc, timeout)
    try:
        info = json.loads(line)
    except ValueError:
        proc.kill()
        proc.wait()
        raise SimulatorError("device_sim did not start: %r; stderr: %s" % (
            line, (directory / "device_sim.stderr").read_text(errors="replace")))
    return Simulator(proc, info, directory, user, password)


def _read_line(proc, timeout):
    deadline = time.monotonic() + timeout
    data = b""
    with selectors.DefaultSelector() as sel:
        sel.register(proc.stdout, selectors.EVENT_READ)
        while b"\n" not in data:
            left = deadline - time.monotonic()
            if left <= 0 or not sel.select(left):
                break
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            data += chunk
    return data.split(b"\n", 1)[0].decode("utf-8", "replace")


@pytest.fixture(scope="session")
def _shared_sim(tmp_path_factory):
    holder = {}

    def get():
        """The shared simulator, reset; a new one when it died or cannot be
        reset (a test left it refusing connections)."""
        current = holder.get("sim")
        if current is not None and current.alive():
            try:
                current.reset()
                return current
            except (OSError, http.client.HTTPException, SimulatorError):
                current.stop()
        holder["sim"] = start_simulator(tmp_path_factory.mktemp("device_sim"))
        holder["sim"].reset()
        return holder["sim"]

    yield get
    if holder.get("sim"):
        holder["sim"].stop()


@pytest.fixture
def sim(_shared_sim):
    """A running simulator with a good certificate for 127.0.0.1/localhost,
    user "admin" and password "secret", reset for this test (empty log,
    state, script and stats; refusals ended). The process is shared by the
    session; after a test that stopped it or left it refusing connections,
    the next test gets a new one."""
    return _shared_sim()


@pytest.fixture
def validating(sim):
    """The shared simulator in validating mode for this test: it judges
    values and references as a fresh device does (reset returns it to the
    permissive mode for the next test)."""
    sim.mode(validating=True)
    return sim


@pytest.fixture
def sim_factory(tmp_path):
    """Starts simulators with options; all are stopped after the test.

        other = sim_factory(cert="unknown-ca")      # or "wrong-name", "good"
        other = sim_factory(user="root", password="pw", plain=True,
                            trans_base=731, extra_args=["--tls-max", "1.2"])
        other = sim_factory(device_group="dg1", save_seconds=0.2,
                            sync_seconds=0.2, request_delay=0.1,
                            no_save_task=True)

    Its options are start_simulator's.
    """
    started = []

    def start(**options):
        directory = tmp_path / ("device_sim_%d" % len(started))
        current = start_simulator(directory, **options)
        started.append(current)
        return current

    yield start
    for current in started:
        current.stop()


def find_binary():
    """Path of ltm-provision: $LTM_PROVISION, else $LTM_BUILD_DIR/src/, else
    build/src/ under the source tree; None when none exists."""
    explicit = os.environ.get("LTM_PROVISION")
    if explicit:
        return pathlib.Path(explicit)
    candidates = []
    if os.environ.get("LTM_BUILD_DIR"):
        build = pathlib.Path(os.environ["LTM_BUILD_DIR"])
        candidates += [build / "src" / "ltm-provision", build / "ltm-provision"]
    candidates.append(SOURCE_DIR / "build" / "src" / "ltm-provision")
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    return None


@pytest.fixture(scope="session")
def ltm_binary():
    """Path of the built ltm-provision. The test fails when $LTM_PROVISION
    names a missing file, and is skipped when no binary can be found."""
    path = find_binary()
    if path is None:
        pytest.skip("ltm-provision is not built (set LTM_PROVISION or LTM_BUILD_DIR)")
    if not path.is_file():
        pytest.fail("LTM_PROVISION=%s does not exist" % path)
    return path


class RunResult:
    """How a run of the binary ended: returncode, stdout and stderr (text,
    UTF-8 with undecodable bytes escaped), stdout_bytes, stderr_bytes, args,
    and duration in seconds."""

    def __init__(self, args, proc, duration):
        self.args = args
        self.returncode = proc.returncode
        self.stdout_bytes = proc.stdout
        self.stderr_bytes = proc.stderr
        self.stdout = proc.stdout.decode("utf-8", "backslashreplace")
        self.stderr = proc.stderr.decode("utf-8", "backslashreplace")
        self.duration = duration

    def __repr__(self):
        return "<RunResult %d stdout=%r stderr=%r>" % (self.returncode,
                                                       self.stdout, self.stderr)


def run_binary(binary, args, sim=None, env=None, timeout=30, ca_file=None, cwd=None):
    """Runs `binary` with `args` as run_ltm does (see there); gives a RunResult."""
    environment = {k: v for k, v in os.environ.items()
                   if k.lower() not in _SCRUBBED}
    trust = ca_file or (sim.ca_file if sim is not None else None)
    if trust:
        environment["SSL_CERT_FILE"] = str(trust)
    for key, value in (env or {}).items():
        if value is None:
            environment.pop(key, None)
        else:
            environment[key] = value
    argv = [str(binary)] + [str(a) for a in args]
    started = time.monotonic()
    proc = subprocess.run(argv, env=environment, cwd=str(cwd),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return RunResult(argv, proc, time.monotonic() - started)


@pytest.fixture
def run_ltm(ltm_binary, tmp_path):
    """run_ltm(args, sim=None, env=None, timeout=30, ca_file=None, cwd=None)
    runs ltm-provision with `args` (a list; sim.ltm_args(book) gives the five
    options) and returns a RunResult.

    The environment is the test process's without proxy variables and without
    SSL_CERT_FILE / SSL_CERT_DIR / CURL_CA_BUNDLE; then SSL_CERT_FILE is set to
    `ca_file` or else to sim.ca_file, and `env` is applied last (a value of
    None removes a variable). The working directory defaults to the test's
    tmp_path."""

    def run(args, sim=None, env=None, timeout=30, ca_file=None, cwd=None):
        return run_binary(ltm_binary, args, sim=sim, env=env, timeout=timeout,
                          ca_file=ca_file, cwd=cwd or tmp_path)

    return run


def companion_path(ltm_binary, name):
    """The companion command `name` (ltm-provision-check, ...) built next to
    ltm-provision; the test fails when it is missing."""
    path = pathlib.Path(ltm_binary).with_name(name)
    if not path.is_file():
        pytest.fail("%s is not built next to %s" % (name, ltm_binary))
    return path


@pytest.fixture
def run_companion(ltm_binary, tmp_path):
    """run_companion(name, args, sim=None, ...) runs the companion command
    `name` (say "ltm-provision-check") as run_ltm runs ltm-provision."""

    def run(name, args, sim=None, env=None, timeout=30, ca_file=None, cwd=None):
        return run_binary(companion_path(ltm_binary, name), args, sim=sim, env=env,
                          timeout=timeout, ca_file=ca_file, cwd=cwd or tmp_path)

    return run


# The entries of the usage text, by option name; a command's usage text lists
# its own in name order (usage_entries).
USAGE_ENTRY = {
    "a": "  -a string\n    \tthe host ip address. (default \"192.168.1.245\")\n",
    "f": "  -f string\n    \tspecifies an alternative configuration file. "
         "(default \"/tmp/test.xlsx\")\n",
    "p": "  -p string\n    \tspecifies the password of login host.\n",
    "s": "  -s string\n    \tspecifies the table name of the workbook. (default \"Sheet1\")\n",
    "u": "  -u string\n    \tspecifies the username of login host. (default \"admin\")\n",
}


def usage_entries(**extra):
    """The usage text after its first line: the five options and `extra`
    entries (name -> entry text) in name order."""
    entries = dict(USAGE_ENTRY, **extra)
    return "".join(entries[name] for name in sorted(entries))


def run_named(binary, argv0, args, cwd, env=None, timeout=20):
    """Runs `binary` as a shell starts it under the name `argv0` ("bin/check",
    which the usage text's first line shows), with `args`; gives the
    subprocess.CompletedProcess, streams as bytes."""
    return subprocess.run([argv0] + [str(a) for a in args], executable=str(binary),
                          capture_output=True, timeout=timeout, cwd=cwd, env=env)


def assert_usage_text(proc, argv0, usage, message=None):
    """`proc` (from run_named) ended as the tools end on an option error
    whose line is `message` (status 2), or, with no message, on a request
    for help (status 0): nothing on standard output, and on standard error
    the message line, if any, and the usage text for `argv0` whose entries
    are `usage`."""
    assert (proc.returncode, proc.stdout) == (0 if message is None else 2, b"")
    head = "" if message is None else message + "\n"
    assert proc.stderr.decode() == head + "Usage of %s:\n" % argv0 + usage


def assert_rows_sent_as_planned(blocks, received):
    """The requests `received` by the device, four a row, are those of the
    plan's `blocks` (parse_plan), the transaction id put in for {transId}."""
    assert len(received) == 4 * len(blocks)
    for index, (_, requests) in enumerate(blocks):
        row = received[4 * index:4 * index + 4]
        trans_id = row[3].target.rsplit("/", 1)[1]
        for (method, path, coordination, body), got in zip(requests, row):
            assert got.method == method
            assert got.target == path.replace("{transId}", trans_id)
            assert got.header("X-F5-REST-Coordination-Id") == (
                None if coordination is None else coordination.replace("{transId}", trans_id))
            assert got.body == body


def argv_while_running(binary, args, sim, timeout=20):
    """Starts `binary` with `args` against `sim`, reads its argument memory
    from /proc once its first request has reached the device (script a delayed
    reply to keep it running), and waits for it. Gives (the arguments as the
    process list shows them, the finished Popen, its standard output)."""
    env = dict(os.environ, SSL_CERT_FILE=sim.ca_file)
    proc = subprocess.Popen([str(binary)] + [str(a) for a in args], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 10
        while not sim.requests() and time.monotonic() < deadline:
            time.sleep(0.05)
        with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
            cmdline = f.read().split(b"\0")
        out, _ = proc.communicate(timeout=timeout)
    finally:
        proc.kill()
    return cmdline, proc, out


def parse_plan(text):
    """The output of ltm-provision-plan as [(row number, [(method, path,
    coordination id or None, body bytes)])]; ids appear as {transId}."""
    blocks = []
    for block in re.split(r"^# row ", text, flags=re.M)[1:]:
        number, rest = block.split("\n", 1)
        requests = []
        for chunk in rest.split("\n\n"):
            if not chunk:
                continue
            lines = chunk.split("\n")
            method, path = lines[0].split(" ", 1)
            coordination = None
            if lines[1].startswith("X-F5-REST-Coordination-Id: "):
                coordination = lines[1].split(": ", 1)[1]
                lines = lines[1:]
            requests.append((method, path, coordination, ("\n".join(lines[1:]) + "\n").encode()))
        blocks.append((int(number), requests))
    return blocks


@pytest.fixture
def make_workbook(tmp_path):
    """make_workbook(rows, sheet="Sheet1", name="book.xlsx", extra_sheets=None)
    writes an .xlsx file with openpyxl and returns its path. `rows` are lists
    of cell values, row 1 first (pass HEADER as row 1); None leaves a cell
    empty. `extra_sheets` maps further sheet names to their rows."""

    def make(rows, sheet="Sheet1", name="book.xlsx", extra_sheets=None):
        import openpyxl
        book = openpyxl.Workbook()
        book.active.title = sheet
        for row in rows:
            book.active.append(list(row))
        for other, other_rows in (extra_sheets or {}).items():
            ws = book.create_sheet(other)
            for row in other_rows:
                ws.append(list(row))
        path = tmp_path / name
        book.save(path)
        return path

    return make
