"""Tests of the device simulator's transactions (commands queued, commits all
or nothing, deletes in a transaction), its JSON errors and direct creates."""

import pytest

from sim_requests import (COORD, POOL, TX, VIRTUAL, commit, delete_in_tx, header_of, in_tx, jbody,
                          open_tx, pool, virtual)


# ----- transactions -----------------------------------------------------------


def test_transaction_end_to_end_on_one_connection(sim):
    conn = sim.device_connection()
    status, _, body = sim.request("POST", TX, {}, conn=conn)
    assert status == 200
    rec = jbody(body)
    trans_id = rec["transId"]
    assert isinstance(trans_id, int) and len(str(trans_id)) == 16
    assert rec["state"] == "STARTED"
    assert rec["asyncExecution"] is False and rec["validateOnly"] is False
    assert rec["failureReason"] == "" and "failedAt" not in rec
    assert "asynExecution" not in rec
    assert rec["kind"] == "tm:transactionstate"
    assert rec["selfLink"].startswith("https://localhost/mgmt/tm/transaction/%d?ver="
                                      % trans_id)
    assert rec["timeoutSeconds"] == 120
    assert isinstance(rec["executionTimeout"], int)

    p = pool("p1", loadBalancingMode="round-robin", monitor="http")
    v = virtual("vs1", "p1", persist=[{"name": "cookie"}])
    for order, (path, value) in enumerate(((POOL, p), (VIRTUAL, v)), 1):
        status, _, body = in_tx(sim, trans_id, path, value, conn=conn)
        assert status == 200
        # A queued command is answered with its command record.
        assert jbody(body) == {
            "method": "POST", "uri": "https://localhost" + path, "body": value,
            "evalOrder": order, "commandId": order,
            "kind": "tm:transaction:commandsstate",
            "selfLink": "https://localhost/mgmt/tm/transaction/%d/commands/%d?ver=15.1.0"
                        % (trans_id, order)}
    state = sim.state()
    assert state["pools"] == [] and state["virtuals"] == []
    assert state["transactions"][0]["state"] == "UPDATING"
    assert [c["body"] for c in state["transactions"][0]["commands"]] == [p, v]

    status, _, body = commit(sim, trans_id, conn=conn)
    assert status == 200
    assert jbody(body)["state"] == "COMPLETED"
    state = sim.state()
    assert state["pools"] == [p]        # exactly as posted
    assert state["virtuals"] == [v]
    assert state["transactions"][0]["state"] == "COMPLETED"

    assert open_tx(sim, conn) == trans_id + 1  # ids increase
    conn.close()
    assert {r.conn for r in sim.requests()} == {sim.requests()[0].conn}


@pytest.mark.parametrize("name,seed,commands,want", [
    ("duplicate pool", {"pools": [pool("p1")]},
     [(POOL, pool("p1")), (VIRTUAL, virtual("vs1", "p1"))],
     "transaction failed:01020066:3: The requested Pool (/Common/p1) already "
     "exists in partition Common."),
    ("duplicate virtual", {"pools": [pool("p0")],
                           "virtuals": [virtual("vs1", "p0")]},
     [(POOL, pool("p1")), (VIRTUAL, virtual("vs1", "p1"))],
     "transaction failed:01020066:3: The requested Virtual Server (/Common/vs1) "
     "already exists in partition Common."),
    ("missing pool", {},
     [(POOL, pool("p1")), (VIRTUAL, virtual("vs1", "p2"))],
     "transaction failed:01020036:3: The requested Pool (/Common/p2) was not "
     "found."),
    ("virtual before its pool", {},
     [(VIRTUAL, virtual("vs1", "p1")), (POOL, pool("p1"))],
     "transaction failed:01020036:3: The requested Pool (/Common/p1) was not "
     "found."),
    ("same pool twice in one transaction", {},
     [(POOL, pool("p1")), (POOL, pool("p1"))],
     "transaction failed:01020066:3: The requested Pool (/Common/p1) already "
     "exists in partition Common."),
])
def test_failed_commit_applies_nothing(sim, name, seed, commands, want):
    sim.seed(**seed)
    before = sim.state()
    trans_id = open_tx(sim)
    for path, value in commands:
        assert in_tx(sim, trans_id, path, value)[0] == 200
    status, headers, body = commit(sim, trans_id)
    assert status == 400, name
    assert "application/json" in header_of(headers, "Content-Type")[0]
    error = jbody(body)
    assert error["code"] == 400
    assert error["message"] == want
    assert isinstance(error["errorStack"], list)
    after = sim.state()
    assert after["pools"] == before["pools"]
    assert after["virtuals"] == before["virtuals"]
    assert after["transactions"][-1]["state"] == "FAILED"
    # A failed transaction is spent.
    assert commit(sim, trans_id)[0] == 400


def test_state_persists_across_transactions_so_a_rerun_fails(sim):
    for expected in (200, 400):
        trans_id = open_tx(sim)
        in_tx(sim, trans_id, POOL, pool("p1"))
        in_tx(sim, trans_id, VIRTUAL, virtual("vs1", "p1"))
        assert commit(sim, trans_id)[0] == expected
    assert len(sim.state()["pools"]) == 1


@pytest.mark.parametrize("name,method,path,headers,body,want_status", [
    ("unknown transaction", "POST", POOL, {COORD: "12345"}, b'{"name":"p"}', 404),
    ("non-numeric transaction", "POST", POOL, {COORD: "abc"}, b'{"name":"p"}', 400),
    ("commit of unknown transaction", "PATCH", TX + "/999",
     {}, b'{"state":"VALIDATING"}', 404),
    ("body not JSON", "POST", POOL, {}, b"name=p1", 400),
    ("empty body", "POST", TX, {}, b"", 400),
    ("body a JSON list", "POST", POOL, {}, b"[]", 400),
    ("unknown endpoint", "GET", "/mgmt/tm/ltm/rule", {}, None, 404),
])
def test_device_errors_are_json(sim, name, method, path, headers, body,
                                want_status):
    status, reply_headers, data = sim.request(method, path, body=body,
                                              headers=headers)
    assert status == want_status, name
    assert "application/json" in header_of(reply_headers, "Content-Type")[0]
    error = jbody(data)
    assert error["code"] == want_status
    assert error["message"]
    assert sim.state()["pools"] == []


def test_commit_carrying_the_coordination_header_is_refused(sim):
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, pool("p1"))
    status, _, _ = sim.request("PATCH", "%s/%d" % (TX, trans_id),
                               {"state": "VALIDATING"},
                               headers={COORD: str(trans_id)})
    assert status == 400
    assert sim.state()["pools"] == []
    assert commit(sim, trans_id)[0] == 200


def test_without_coordination_header_objects_are_created_at_once(sim):
    status, _, body = sim.request("POST", POOL, pool("p1"))
    assert status == 200
    assert jbody(body)["fullPath"] == "/Common/p1"
    assert sim.state()["pools"] == [pool("p1")]
    status, _, body = sim.request("POST", POOL, pool("p1"))
    assert status == 409
    assert jbody(body)["message"] == ("01020066:3: The requested Pool (/Common/p1) "
                                      "already exists in partition Common.")
    status, _, body = sim.request("GET", POOL + "/~Common~p1")
    assert status == 200 and jbody(body)["name"] == "p1"


def test_paths_outside_the_rest_interface_get_an_html_404(sim):
    status, headers, body = sim.request("GET", "//mgmt/tm/ltm/pool")
    assert status == 404
    assert header_of(headers, "Content-Type")[0].startswith("text/html")


# ----- deletes in a transaction ---------------------------------------------------------


def test_deletes_in_a_transaction_are_queued_and_applied_at_the_commit(sim):
    sim.seed(pools=[pool("p1")], virtuals=[virtual("vs1", "p1")])
    trans_id = open_tx(sim)
    status, _, body = delete_in_tx(sim, trans_id, VIRTUAL + "/~Common~vs1")
    assert status == 200
    assert jbody(body) == {
        "method": "DELETE", "uri": "https://localhost/mgmt/tm/ltm/virtual/~Common~vs1",
        "evalOrder": 1, "commandId": 1, "kind": "tm:transaction:commandsstate",
        "selfLink": "https://localhost/mgmt/tm/transaction/%d/commands/1?ver=15.1.0"
                    % trans_id}
    assert delete_in_tx(sim, trans_id, POOL + "/~Common~p1")[0] == 200
    state = sim.state()
    assert (len(state["pools"]), len(state["virtuals"])) == (1, 1)
    assert commit(sim, trans_id)[0] == 200
    state = sim.state()
    assert (state["pools"], state["virtuals"]) == ([], [])


@pytest.mark.parametrize("name,deletes,message", [
    ("pool used by a virtual server outside", [POOL + "/~Common~p1"],
     "01070265:3: The Pool (/Common/p1) cannot be deleted because it is in use by a "
     "Virtual Server (/Common/vs1)."),
    ("pool deleted before its virtual server", [POOL + "/~Common~p1", VIRTUAL + "/~Common~vs1"],
     "01070265:3: The Pool (/Common/p1) cannot be deleted because it is in use by a "
     "Virtual Server (/Common/vs1)."),
    ("something missing after a good delete", [VIRTUAL + "/~Common~vs1", POOL + "/~Common~p9"],
     "01020036:3: The requested Pool (/Common/p9) was not found."),
])
def test_a_refused_delete_fails_the_whole_commit(sim, name, deletes, message):
    sim.seed(pools=[pool("p1")], virtuals=[virtual("vs1", "p1")])
    before = sim.state()
    trans_id = open_tx(sim)
    for path in deletes:
        assert delete_in_tx(sim, trans_id, path)[0] == 200
    status, _, body = commit(sim, trans_id)
    assert (status, jbody(body)["message"]) == (400, "transaction failed:" + message), name
    after = sim.state()
    assert (after["pools"], after["virtuals"]) == (before["pools"], before["virtuals"])
    assert after["transactions"][0]["state"] == "FAILED"


def test_a_delete_outside_a_transaction_answers_with_an_empty_body(sim):
    sim.seed(pools=[pool("p1")])
    status, headers, body = sim.request("DELETE", POOL + "/~Common~p1")
    assert (status, body) == (200, b"")
    assert sim.state()["pools"] == []
