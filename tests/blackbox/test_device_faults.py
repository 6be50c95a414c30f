"""Device faults against the built binary over TLS: replies cut short, late,
malformed, huge, TLS alerts, a device that restarts between rows.

Every run must end cleanly: the rows before the fault reported on standard
output and created on the device, the fatal log line on standard error,
exit status 1 (or 0 where the fault does not touch what the tool reads), and
never one request sent twice."""
import base64
import os
import re
import subprocess
import threading
import time

import pytest

from conftest import HEADER

LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "


def data_row(i):
    return ["vs%d" % i, "10.1.0.%d:80" % i, "tcp", "http", "enabled", "enabled", "automap",
            "cookie", "pool%d" % i, "10.0.0.%d:80" % i, "http", "round-robin"]


ROWS = [HEADER, data_row(1), data_row(2), data_row(3)]

# The four requests of a row, and the scripted-reply match that selects each.
STEPS = ["begin", "pool", "virtual", "commit"]
MATCH = {
    "begin": {"method": "POST", "path_prefix": "/mgmt/tm/transaction"},
    "pool": {"method": "POST", "path_prefix": "/mgmt/tm/ltm/pool"},
    "virtual": {"method": "POST", "path_prefix": "/mgmt/tm/ltm/virtual"},
    "commit": {"method": "PATCH"},
}
STEP_OF = {("POST", "/mgmt/tm/transaction"): "begin", ("POST", "/mgmt/tm/ltm/pool"): "pool",
           ("POST", "/mgmt/tm/ltm/virtual"): "virtual"}


def step_of(request):
    if request.method == "PATCH" and request.target.startswith("/mgmt/tm/transaction/"):
        return "commit"
    return STEP_OF.get((request.method, request.target), request.request_line)


def script_second_row(sim, step, fault):
    """Applies `fault` to row 2's request of `step`: row 1's request of that
    step takes a pass-through entry first."""
    sim.script({"match": MATCH[step]}, dict(fault, match=MATCH[step]))


def expected_steps(rows_done, failing_step):
    """The steps the device must have received, each exactly once."""
    steps = STEPS * rows_done
    if failing_step is not None:
        steps += STEPS[:STEPS.index(failing_step) + 1]
    return steps


def fatal_message(sim, step, cause_pattern):
    """The fatal line's message for an exchange that failed at `step` of row
    2: the frame of the failed exchange (method word, address in double
    quotes) behind the prefix of the failing operation."""
    address = "https://" + sim.host
    if step == "commit":
        commit = [r for r in sim.requests() if r.method == "PATCH"][-1]
        return (re.escape('cannot commit transaction: Patch "%s%s": ' % (address, commit.target))
                + cause_pattern)
    path = {"begin": "/mgmt/tm/transaction", "pool": "/mgmt/tm/ltm/pool",
            "virtual": "/mgmt/tm/ltm/virtual"}[step]
    prefix = "cannot create request for starting a new transaction: " if step == "begin" else ""
    return re.escape('%sPost "%s%s": ' % (prefix, address, path)) + cause_pattern


def check_run(sim, result, rows_done, failing_step, message_pattern, committed=None):
    """The outcome every fault must leave: success lines for the rows done,
    the fatal line (or none), the request log, the device's objects."""
    requests = sim.requests()
    assert [step_of(r) for r in requests] == expected_steps(rows_done, failing_step), requests
    # Each request once: a repeated body would show a second copy.
    bodies = [(r.method, r.target, r.body) for r in requests if r.body != b"{}\n"]
    assert len(bodies) == len(set(bodies)), requests
    assert result.stdout == "".join("virtualserver name vs%d create success.\n" % i
                                    for i in range(1, rows_done + 1))
    if message_pattern is None:
        assert (result.returncode, result.stderr) == (0, ""), result
    else:
        assert result.returncode == 1, result
        assert re.fullmatch(LOG_HEAD + message_pattern + "\n", result.stderr, re.S), result.stderr
    state = sim.state()
    names = committed if committed is not None else ["vs%d" % i for i in range(1, rows_done + 1)]
    assert [v["name"] for v in state["virtuals"]] == names
    assert [p["name"] for p in state["pools"]] == ["pool" + n[2:] for n in names]


# Faults that leave no usable reply: the exchange fails before the head is
# complete. The commit's fault comes after the device committed, so its row
# is on the device although the tool cannot know it.
EXCHANGE_FAULTS = {
    "dropped before the head": ({"drop": "before_head"},
                                re.escape("the connection closed before a reply arrived") + ".*"),
    "dropped within the head": (
        {"drop": "mid_head"}, re.escape("the connection closed before the reply's head ended") + ".*"),
    "TLS alert": ({"tls_alert": True}, r"\S.*"),
    "status line without a code": (
        {"raw_b64": base64.b64encode(b"HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n").decode()},
        "malformed reply.*"),
    "not HTTP at all": (
        {"raw_b64": base64.b64encode(b"SSH-2.0-OpenSSH_9.6\r\n\r\n").decode()}, "malformed reply.*"),
    "status code of four digits": (
        {"raw_b64": base64.b64encode(b"HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n").decode()},
        "malformed reply.*"),
}


@pytest.mark.parametrize("step", STEPS)
@pytest.mark.parametrize("fault", list(EXCHANGE_FAULTS))
def test_exchange_fault_ends_the_run_at_its_row(sim, run_ltm, make_workbook, fault, step):
    script, cause = EXCHANGE_FAULTS[fault]
    script_second_row(sim, step, script)
    result = run_ltm(sim.ltm_args(make_workbook(ROWS)), sim=sim)
    committed = ["vs1", "vs2"] if step == "commit" else ["vs1"]
    check_run(sim, result, 1, step, fatal_message(sim, step, cause), committed)


def test_body_cut_short_fails_only_where_the_body_is_read(sim, run_ltm, make_workbook):
    # The opening's reply is decoded; the replies to the posts and the commit
    # are closed unread, so a body cut short there changes nothing.
    for step in STEPS:
        sim.reset()
        script_second_row(sim, step, {"drop": "mid_body"})
        result = run_ltm(sim.ltm_args(make_workbook(ROWS)), sim=sim)
        if step == "begin":
            check_run(sim, result, 1, "begin",
                      re.escape("cannot read transaction creation response: ") + r"\S.*")
        else:
            check_run(sim, result, 3, None, None)
            assert sim.stats()["connections"] == 2, step  # a new one after the cut


# Faults that outlast the 5-second time limit. They run side by side, each
# against a simulator of its own, so that the group takes one time limit.
HEAD_LATE = re.escape("the client's time limit ran out while awaiting the reply's head")
BODY_LATE = re.escape("the client's time limit ran out while reading the reply's body")
TIME_LIMIT_CASES = [
    # (name, step, fault, rows done, failing step, cause: None for a run that succeeds)
    ("head later than the limit, pool", "pool", {"delay_head": 6}, 1, "pool", HEAD_LATE),
    ("head later than the limit, commit", "commit", {"delay_head": 6}, 1, "commit", HEAD_LATE),
    ("body trickling past the limit, begin", "begin", {"delay_body": 6}, 1, "begin", BODY_LATE),
    # The reply to a post is closed unread: its late body costs the wait only.
    ("body trickling past the limit, virtual", "virtual", {"delay_body": 6}, 3, None, None),
]


def test_replies_slower_than_the_time_limit(sim_factory, ltm_binary, make_workbook):
    book = make_workbook(ROWS)
    with open(ltm_binary, "rb") as f:
        slack = 3 if b"__asan_init" in f.read() else 0  # a slower, checked build
    runs = []
    for name, step, fault, _, _, _ in TIME_LIMIT_CASES:
        device = sim_factory()
        script_second_row(device, step, fault)
        env = dict(os.environ, SSL_CERT_FILE=device.ca_file)
        proc = subprocess.Popen([str(ltm_binary)] + device.ltm_args(book), env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        runs.append((device, proc, time.monotonic()))
    failures = []
    for (name, step, _, rows_done, failing, cause), (device, proc, started) in zip(
            TIME_LIMIT_CASES, runs):
        out, err = proc.communicate(timeout=30)
        took = time.monotonic() - started
        result = type("Result", (), {"returncode": proc.returncode,
                                     "stdout": out.decode(), "stderr": err.decode()})()
        if cause is None:
            message = None
        elif failing == "begin":
            message = re.escape("cannot read transaction creation response: ") + ".*" + cause + ".*"
        else:
            message = fatal_message(device, failing, cause + ".*")
        try:
            check_run(device, result, rows_done, failing, message,
                      ["vs1", "vs2"] if failing == "commit" else None)
            # The limit holds for the whole exchange: about 5 s, not the
            # device's 6 s of delay.
            assert 4.5 < took < 6.5 + (2 if cause is None else 0) + slack, took
        except AssertionError as e:
            failures.append("%s: %s" % (name, e))
    assert not failures, "\n".join(failures)


HUGE = 15 * 1000 * 1000  # the simulator takes scripts of up to 16 MiB


@pytest.mark.parametrize("reply, message", [
    ({"status": 500, "content_type": "text/html", "body": "<p>" + "x" * HUGE + "</p>"},
     re.escape("http response error: 500 Internal Server Error")),
    ({"status": 500, "body": '{"code":500,"message":"%s","errorStack":["a"]}' % ("m" * HUGE)},
     "m{%d}" % HUGE + re.escape(" (code: 500)")),
    ({"status": 500, "body": "{" * HUGE},
     re.escape("cannot read error message from response body: failed to decode request error: ")
     + r"\S.*"),
], ids=["html", "JSON error", "JSON type, not JSON"])
def test_huge_error_body(sim, run_ltm, make_workbook, reply, message):
    script_second_row(sim, "pool", reply)
    result = run_ltm(sim.ltm_args(make_workbook(ROWS)), sim=sim)
    check_run(sim, result, 1, "pool", message)


class BlockedStdout:
    """A standard output that is full before the run starts: the run's first
    success line blocks until drain() is called, which holds the run between
    its first and second row."""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        os.set_blocking(self.write_end, False)
        for size in (65536, 1):
            try:
                while os.write(self.write_end, b"\0" * size):
                    pass
            except BlockingIOError:
                pass
        os.set_blocking(self.write_end, True)
        self.data = b""
        self._reader = None

    def wait_blocked(self, proc, timeout=10):
        """Waits until `proc` sleeps in a write to this pipe."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and proc.poll() is None:
            try:
                with open("/proc/%d/wchan" % proc.pid) as f:
                    if "pipe" in f.read():
                        return True
            except OSError:
                pass
            time.sleep(0.02)
        return False

    def drain(self):
        def read_all():
            while True:
                chunk = os.read(self.read_end, 65536)
                if not chunk:
                    break
                self.data += chunk
        self._reader = threading.Thread(target=read_all, daemon=True)
        self._reader.start()

    def text(self):
        self._reader.join(10)
        os.close(self.read_end)
        return self.data.lstrip(b"\0").decode()


def run_held_after_first_row(sim, ltm_binary, book, between):
    """Runs the binary with its first success line held back, calls
    `between()` while it waits, then lets it go on; gives a result."""
    out = BlockedStdout()
    env = dict(os.environ, SSL_CERT_FILE=sim.ca_file)
    proc = subprocess.Popen([str(ltm_binary)] + sim.ltm_args(book), env=env,
                            stdin=subprocess.DEVNULL, stdout=out.write_end,
                            stderr=subprocess.PIPE)
    os.close(out.write_end)
    try:
        assert out.wait_blocked(proc), "the run did not reach its first success line"
        assert [step_of(r) for r in sim.requests()] == STEPS
        between()
        out.drain()
        err = proc.stderr.read()
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return type("Result", (), {"returncode": proc.returncode, "stdout": out.text(),
                               "stderr": err.decode()})()


def test_device_restarting_between_rows_gets_a_fresh_connection(sim, ltm_binary,
                                                                make_workbook):
    book = make_workbook(ROWS)
    closed = []
    result = run_held_after_first_row(sim, ltm_binary, book,
                                      lambda: closed.append(sim.restart()["closed"]))
    assert closed == [1], "the run's connection was open while it waited"
    # The closed connection is noticed before the next request goes out: a
    # new connection carries it, and nothing is sent twice.
    check_run(sim, result, 3, None, None)
    requests = sim.requests()
    assert requests[0].conn == requests[3].conn != requests[4].conn == requests[-1].conn
    assert sim.stats()["handshakes"] == 2


def test_device_down_after_a_row_ends_the_run_at_the_next(sim, ltm_binary, make_workbook):
    book = make_workbook(ROWS)
    down = 2.0
    went_down = []

    def restart():
        sim.restart(down_seconds=down)
        went_down.append(time.monotonic())

    result = run_held_after_first_row(sim, ltm_binary, book, restart)
    time.sleep(max(0.0, went_down[0] + down + 0.2 - time.monotonic()))  # control calls too
    check_run(sim, result, 1, None, fatal_message(sim, "begin", r"\S.*"))
    assert sim.stats()["refused"] >= 1
