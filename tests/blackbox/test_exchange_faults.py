"""Replies the tool must not take for more than the device said, against the
built binary: heads cut short, two lengths, content codings other than gzip,
compressed bombs and huge bodies, certificates named only by their common
name, connections the device closes without saying so.

Each fault is applied to row 2's request of every kind where it matters (the
opening, the pool, the virtual server, the commit): the run must end with
the fatal line and the exchange frame and no success line for that row, or
go on where the fault does not touch what the tool reads; the device's log
shows every request exactly once."""
import base64
import os
import re
import resource
import subprocess

import pytest

from conftest import HEADER
from test_device_faults import (LOG_HEAD, MATCH, ROWS, STEPS, check_run, data_row,
                                fatal_message, script_second_row, step_of)
from test_hostile_inputs import sanitized

HEAD_CUT = re.escape("the connection closed before the reply's head ended")
TWO_LENGTHS = re.escape(
    "malformed reply (Content-Length given more than once with different values)")
NOT_SENT_AGAIN = re.escape(
    "the connection closed before a reply arrived; the request is not sent again")
TRANSACTION = '{"transId":%d,"state":"STARTED"}'


def committed_when(step, fault):
    """The rows on the device after an exchange of row 2 failed at `step`: a
    commit that the device carried out (its own reply, not a scripted status)
    before the reply went wrong counts."""
    return ["vs1", "vs2"] if step == "commit" and "status" not in fault else ["vs1"]


# ----- 1. a head that never ends ---------------------------------------------

HEAD_CUTS = {
    # The head starts "HTTP/1.1 200 OK\r\nContent-Length: ", then the rest.
    "within the Content-Length name": {"cut_head": 27},
    "before the blank line": {"cut_head": 1 << 20},
    "the issue's bytes": {"raw_b64": base64.b64encode(b"HTTP/1.1 200 OK\r\nContent-Le").decode()},
    "an error reply cut the same way": {
        "status": 409, "body": '{"code":409,"message":"exists","errorStack":[]}', "cut_head": 27},
}


@pytest.mark.parametrize("step", STEPS)
@pytest.mark.parametrize("cut", list(HEAD_CUTS))
def test_a_head_cut_short_is_no_reply(sim, run_ltm, make_workbook, cut, step):
    script_second_row(sim, step, HEAD_CUTS[cut])
    result = run_ltm(sim.ltm_args(make_workbook(ROWS)), sim=sim)
    check_run(sim, result, 1, step, fatal_message(sim, step, HEAD_CUT),
              committed_when(step, HEAD_CUTS[cut]))


# ----- 2. two lengths --------------------------------------------------------

@pytest.mark.parametrize("step", STEPS)
def test_two_different_lengths_are_a_malformed_reply(sim, run_ltm, make_workbook, step):
    fault = {"headers": [["Content-Length", "999"]]}
    script_second_row(sim, step, fault)
    result = run_ltm(sim.ltm_args(make_workbook(ROWS)), sim=sim)
    check_run(sim, result, 1, step, fatal_message(sim, step, TWO_LENGTHS),
              committed_when(step, fault))


# ----- 3. content codings ----------------------------------------------------

@pytest.mark.parametrize("coding", ["deflate", "br", "x-unknown", "gzip, gzip"])
def test_codings_other_than_gzip_are_read_as_they_stand(sim, run_ltm, make_workbook, coding):
    # The opening reply is the one the tool reads; an error reply's JSON too.
    sim.script({"match": MATCH["begin"], "content_encoding": coding},
               {"match": MATCH["pool"]},
               {"match": MATCH["pool"], "status": 409, "content_encoding": coding,
                "body": '{"code":409,"message":"the pool exists","errorStack":[]}'})
    result = run_ltm(sim.ltm_args(make_workbook(ROWS)), sim=sim)
    check_run(sim, result, 1, "pool", re.escape("the pool exists (code: 409)"))
    requests = sim.requests()
    assert {r.header("Accept-Encoding") for r in requests} == {"gzip"}, requests


def test_gzip_is_decoded_whatever_its_letter_case(sim, run_ltm, make_workbook):
    sim.script({"match": MATCH["begin"], "gzip": True, "content_encoding": " GZip "},
               {"match": MATCH["pool"], "status": 409, "gzip": True,
                "body": '{"code":409,"message":"zipped","errorStack":[]}'})
    result = run_ltm(sim.ltm_args(make_workbook(ROWS)), sim=sim)
    check_run(sim, result, 0, "pool", re.escape("zipped (code: 409)"), [])


# ----- 4. bombs and huge bodies ------------------------------------------------

TEN_GIB = 10 << 30
# Each case: the step and the fault; how the run ends (None: all three rows
# provisioned); what reads the reply's body.
BODY_CASES = {
    "gzip bomb to the opening, its value then blanks": ("begin", {"gzip_bomb": TEN_GIB}, None),
    "gzip bomb to the opening, a value that never ends": (
        "begin", {"status": 200, "body": '{"transId":5,"state":"STARTED","pad":"',
                  "gzip_bomb": TEN_GIB, "fill": "a"},
        re.escape("cannot read transaction creation response: unexpected EOF")),
    "gzip bomb to the pool": ("pool", {"gzip_bomb": TEN_GIB}, None),
    "gzip bomb to the virtual server": ("virtual", {"gzip_bomb": TEN_GIB}, None),
    "gzip bomb to the commit": ("commit", {"gzip_bomb": TEN_GIB}, None),
    "gzip bomb as a JSON error": (
        "pool", {"status": 409, "body": '{"code":409,"message":"', "gzip_bomb": TEN_GIB,
                 "fill": "m"},
        re.escape("cannot read error message from response body: failed to decode request "
                  "error: unexpected EOF")),
    "1 GiB to the pool": ("pool", {"huge_body": 1 << 30}, None),
    "1 GiB to the opening, its value then blanks": ("begin", {"huge_body": 1 << 30}, None),
}


# The address space a run may take: about twenty times a normal run's, far
# below what an unbounded reply takes (a body held whole, or a bomb inflated
# whole, runs the process out of it and kills the run). The figures
# themselves are measured by bench/reply_memory.py.
ADDRESS_SPACE_LIMIT = 512 << 20


def run_within_memory(ltm_binary, args, sim, limit):
    """Runs the binary with its address space limited to `limit` bytes (no
    limit for None); a RunResult-like object with returncode, stdout, stderr."""
    def cap():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    env["SSL_CERT_FILE"] = sim.ca_file
    proc = subprocess.run([str(ltm_binary)] + [str(a) for a in args], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                          preexec_fn=cap)
    return type("Result", (), {"returncode": proc.returncode,
                               "stdout": proc.stdout.decode("utf-8", "backslashreplace"),
                               "stderr": proc.stderr.decode("utf-8", "backslashreplace")})()


@pytest.mark.parametrize("case", list(BODY_CASES))
def test_any_reply_is_taken_within_bounded_memory(sim, ltm_binary, make_workbook, case):
    # A reply of any size, compressed or not, is read only as far as the
    # tool needs it: a body nobody reads is dropped, a body that is read is
    # capped, and inflating stops at the cap and at the time limit. The run
    # ends as the reply decides, within an address space a whole body would
    # not fit in. (A sanitized build reserves far more address space of its
    # own: it runs without the limit.)
    step, fault, ending = BODY_CASES[case]
    book = make_workbook(ROWS)
    script_second_row(sim, step, fault)
    limit = None if sanitized(ltm_binary) else ADDRESS_SPACE_LIMIT
    result = run_within_memory(ltm_binary, sim.ltm_args(book), sim, limit)
    if ending is None:
        check_run(sim, result, 3, None, None)
    else:
        check_run(sim, result, 1, step, ending)


# ----- 5. certificates named only by their common name ------------------------

@pytest.mark.parametrize("cert, host_name", [("cn-only-ip", "127.0.0.1"),
                                             ("cn-only-name", "localhost")])
def test_a_certificate_named_only_by_its_cn_is_refused(sim_factory, run_ltm, make_workbook,
                                                        cert, host_name):
    device = sim_factory(cert=cert)
    args = device.ltm_args(make_workbook(ROWS))
    host = "%s:%d" % (host_name, device.port)
    args[args.index(device.host)] = host
    result = run_ltm(args, sim=device)
    assert (result.returncode, result.stdout) == (1, ""), result
    assert re.fullmatch(
        LOG_HEAD + re.escape('cannot create request for starting a new transaction: Post '
                             '"https://%s/mgmt/tm/transaction": ' % host)
        + re.escape("the device's certificate cannot be verified (") + r".+\)" + "\n",
        result.stderr), result.stderr
    assert device.requests() == []


# ----- connections closed without a word --------------------------------------

def test_silent_closes_never_make_a_request_reach_the_device_twice(sim, run_ltm, make_workbook):
    # The device closes each connection right after its reply, without
    # "Connection: close". A request written on such a connection may have
    # reached the device, so it is never sent again: the run goes through or
    # stops at that request, with nothing sent twice either way.
    rows = [HEADER] + [data_row(i) for i in range(1, 6)]
    sim.script([{"close_silently": True}] * 20)
    result = run_ltm(sim.ltm_args(make_workbook(rows)), sim=sim)
    requests = sim.requests()
    bodies = [(r.method, r.target, r.body) for r in requests if r.body != b"{}\n"]
    assert len(bodies) == len(set(bodies)), requests
    done = result.stdout.count("create success.\n")
    assert result.stdout == "".join("virtualserver name vs%d create success.\n" % i
                                    for i in range(1, done + 1))
    if result.returncode == 0:
        assert done == 5
        assert [step_of(r) for r in requests] == STEPS * 5
        return
    assert result.returncode == 1, result
    # The request that found the connection closed never reached the device.
    failing = STEPS[len(requests) % 4]
    assert [step_of(r) for r in requests] == STEPS * done + STEPS[:STEPS.index(failing)]
    assert re.fullmatch(LOG_HEAD + r".*: " + NOT_SENT_AGAIN + "\n", result.stderr), result.stderr
    assert [v["name"] for v in sim.state()["virtuals"]] == ["vs%d" % i
                                                              for i in range(1, done + 1)]
