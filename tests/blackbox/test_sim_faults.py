"""Tests of the device simulator's scripted replies and delivery faults, and of
the control requests that restart, refuse and reset."""

import gzip
import http.client
import json
import ssl
import time

import pytest

from conftest import SimulatorError
from sim_requests import (COORD, POOL, TX, VIRTUAL, commit, header_of, in_tx, jbody, open_tx,
                          pool, virtual)


def test_scripted_reply_is_sent_as_written_and_used_once(sim):
    sim.script({"status": 404, "reason": "Nicht Gefunden",
                "content_type": "text/html", "body": "<p>gone</p>",
                "headers": [["X-Extra", "1"]], "location": "/elsewhere"})
    conn = sim.device_connection()
    conn.request("POST", TX, body=b"{}", headers={"Authorization": "Basic Zm9v"})
    reply = conn.getresponse()
    assert (reply.status, reply.reason) == (404, "Nicht Gefunden")
    assert reply.getheader("Content-Type") == "text/html"
    assert reply.getheader("X-Extra") == "1"
    assert reply.getheader("Location") == "/elsewhere"
    assert reply.read() == b"<p>gone</p>"
    # Scripts override authentication and state; the next request is normal.
    assert sim.state()["transactions"] == []
    assert open_tx(sim, conn) > 0
    conn.close()
    assert [r.status for r in sim.requests()] == [404, 200]


def test_script_without_content_type_and_with_gzip(sim):
    sim.script({"status": 500, "content_type": None, "body": ""},
               {"status": 200, "gzip": True, "body": '{"transId":7}'})
    status, headers, _ = sim.request("POST", TX, {})
    assert status == 500 and header_of(headers, "Content-Type") == []
    status, headers, body = sim.request("POST", TX, {})
    assert header_of(headers, "Content-Encoding") == ["gzip"]
    assert json.loads(gzip.decompress(body)) == {"transId": 7}


def test_script_match_waits_for_the_matching_request(sim):
    sim.script({"match": {"method": "PATCH"}, "status": 400,
                "body": '{"code":400,"message":"boom","errorStack":[]}'},
               {"match": {"path_prefix": VIRTUAL}, "status": 503})
    trans_id = open_tx(sim)
    assert in_tx(sim, trans_id, POOL, pool("p1"))[0] == 200
    assert in_tx(sim, trans_id, VIRTUAL, virtual("vs1", "p1"))[0] == 503
    status, _, body = commit(sim, trans_id)
    assert status == 400 and jbody(body)["message"] == "boom"
    assert sim.control("GET", "/_sim/script") == []
    assert sim.state()["pools"] == []  # the scripted commit did not commit


def test_status_null_keeps_device_behaviour_with_delays(sim):
    sim.script({"delay_head": 0.25}, {"delay_body": 0.25})
    started = time.monotonic()
    trans_id = open_tx(sim)
    assert time.monotonic() - started >= 0.25
    conn = sim.device_connection()
    conn.request("POST", POOL, body=json.dumps(pool("p1")),
                 headers={"Authorization": sim.authorization(), COORD: str(trans_id)})
    reply = conn.getresponse()
    head_at = time.monotonic()
    body = reply.read()
    assert time.monotonic() - head_at >= 0.2
    assert jbody(body)["body"] == pool("p1")
    conn.close()
    assert sim.state()["transactions"][0]["commands"][0]["body"] == pool("p1")


@pytest.mark.parametrize("drop,errors", [
    ("before_head", (http.client.RemoteDisconnected, ConnectionError)),
    ("mid_head", (http.client.HTTPException, ConnectionError)),
    ("mid_body", (http.client.IncompleteRead, ConnectionError)),
])
def test_dropped_connections_fail_after_one_copy_arrived(sim, drop, errors):
    sim.script({"drop": drop, "status": 200, "body": '{"transId": 1, "state": "x"}'})
    with pytest.raises(errors):
        sim.request("POST", TX, {})
    log = sim.requests()
    assert len(log) == 1 and log[0].method == "POST"
    assert log[0].fault["drop"] == drop
    assert sim.request("GET", POOL)[0] == 200  # the device carries on


def test_tls_alert_breaks_the_connection(sim):
    sim.script({"tls_alert": True})
    with pytest.raises((ssl.SSLError, ConnectionError, http.client.HTTPException)):
        sim.request("POST", TX, {})
    assert len(sim.requests()) == 1


def test_bad_script_entries_are_rejected(sim):
    for entry in ({"stauts": 200}, {"drop": "sometimes"}, {"status": "200"},
                  {"headers": [["only-name"]]}, {"delay_head": -1}):
        with pytest.raises(SimulatorError) as err:
            sim.script(entry)
        assert "400" in str(err.value)
    assert sim.control("GET", "/_sim/script") == []


def test_restart_closes_connections_and_refusal_resets_new_ones(sim):
    conn = sim.device_connection()
    conn.request("GET", POOL, headers={"Authorization": sim.authorization()})
    conn.getresponse().read()
    # A control connection still open (as an earlier control call's may be,
    # its close not yet seen) is closed too, but not counted.
    ctx = ssl.create_default_context(cafile=sim.signing_ca_file)
    ctx.check_hostname = False
    control = http.client.HTTPSConnection("127.0.0.1", sim.port, timeout=5, context=ctx)
    control.request("GET", "/_sim/log")
    assert control.getresponse().read()
    assert sim.restart()["closed"] == 1
    with pytest.raises((http.client.HTTPException, ConnectionError, ssl.SSLError)):
        control.request("GET", "/_sim/log")
        control.getresponse().read()
    control.close()
    with pytest.raises((http.client.HTTPException, ConnectionError, ssl.SSLError)):
        conn.request("GET", POOL, headers={"Authorization": sim.authorization()})
        conn.getresponse().read()
    conn.close()

    sim.refuse(count=1)
    with pytest.raises((ConnectionError, ssl.SSLError, OSError)):
        sim.request("GET", POOL)
    assert sim.request("GET", POOL)[0] == 200
    assert sim.stats()["refused"] == 1


def test_refusing_for_a_while_blocks_every_connection(sim):
    sim.refuse(seconds=30)  # the next test gets a fresh simulator
    for _ in range(2):
        with pytest.raises((ConnectionError, ssl.SSLError, OSError)):
            sim.request("GET", POOL)


def test_reset_clears_log_state_and_stats(sim):
    sim.request("POST", POOL, pool("p1"))
    sim.script({"status": 500})
    sim.reset()
    assert sim.log() == []
    assert sim.state() == {"pools": [], "virtuals": [], "transactions": []}
    assert sim.stats()["connections"] == 0
    assert sim.request("GET", POOL)[0] == 200  # the script is gone too
