"""Tests of the device simulator judging as a fresh device does: refused and
accepted values, preloaded objects, mode changes, validate-only commits, and
one virtual server per destination."""

import json

import pytest

from conftest import SimulatorError
from sim_requests import (POOL, TX, VIRTUAL, commit, header_of, in_tx, jbody, open_tx, pool,
                          validate, virtual)


# ----- a device that judges like a fresh one ------------------------------------


FULL_POOL = pool("p1", members=["10.0.0.1:80", "10.0.0.2:http"], monitor="http",
                 loadBalancingMode="round-robin")
FULL_VIRTUAL = virtual("vs1", "p1", ipProtocol="tcp", profiles=["http", "clientssl"],
                       persist=[{"name": "cookie"}],
                       sourceAddressTranslation={"type": "automap"},
                       translateAddress="enabled", translatePort="enabled")

# (name, pool changes, virtual changes, status of a direct create, message)
REFUSALS = [
    ("unknown profile", {}, {"profiles": ["htpp"]}, 404,
     "01020036:3: The requested profile (/Common/htpp) was not found."),
    ("empty profile", {}, {"profiles": [""]}, 404,
     "01020036:3: The requested profile (/Common/) was not found."),
    ("unknown monitor", {"monitor": "htpp"}, {}, 400,
     "01070022:3: The monitor template /Common/htpp was not found."),
    ("unknown monitor in a rule", {"monitor": "min 1 of { http nope }"}, {}, 400,
     "01070022:3: The monitor template /Common/nope was not found."),
    ("bad mode", {"loadBalancingMode": "round_robin"}, {}, 400,
     'invalid property value "load-balancing-mode":"round_robin"'),
    ("member without port", {"members": ["10.0.0.1"]}, {}, 400,
     'invalid property value "members":"10.0.0.1"'),
    ("unknown persistence", {}, {"persist": [{"name": "cookies"}]}, 404,
     "01020036:3: The requested persistence profile (/Common/cookies) was not found."),
    ("persistence without name", {}, {"persist": [{}]}, 404,
     "01020036:3: The requested persistence profile (/Common/) was not found."),
    ("bad destination", {}, {"destination": "10.1.1.1"}, 400,
     'invalid property value "destination":"10.1.1.1"'),
    ("bad protocol", {}, {"ipProtocol": "tcpp"}, 400,
     'invalid property value "ip-protocol":"tcpp"'),
    ("bad address translation", {}, {"translateAddress": "yes"}, 400,
     'invalid property value "translate-address":"yes"'),
    ("bad port translation", {}, {"translatePort": "Enabled"}, 400,
     'invalid property value "translate-port":"Enabled"'),
    ("bad snat type", {}, {"sourceAddressTranslation": {"type": "auto"}}, 400,
     'invalid property value "source-address-translation type":"auto"'),
]


@pytest.mark.parametrize("name,pool_changes,virtual_changes,status,message", REFUSALS,
                         ids=[r[0] for r in REFUSALS])
def test_validating_device_refuses_what_a_fresh_device_refuses(
        sim, name, pool_changes, virtual_changes, status, message):
    sim.mode(validating=True)
    p = dict(FULL_POOL, **pool_changes)
    v = dict(FULL_VIRTUAL, **virtual_changes)

    # Inside a transaction the refusal surfaces at the commit.
    trans_id = open_tx(sim)
    assert in_tx(sim, trans_id, POOL, p)[0] == 200
    assert in_tx(sim, trans_id, VIRTUAL, v)[0] == 200
    got, headers, body = commit(sim, trans_id)
    assert got == 400, name
    assert "application/json" in header_of(headers, "Content-Type")[0]
    error = jbody(body)
    assert (error["code"], error["message"]) == (400, "transaction failed:" + message)
    assert set(error) == {"code", "message", "errorStack", "apiError"}
    assert sim.state()["transactions"][0]["failureReason"] == message

    # Created at once, the object in fault gets the device's own status.
    if pool_changes:
        got, _, body = sim.request("POST", POOL, p)
    else:
        assert sim.request("POST", POOL, p)[0] == 200
        got, _, body = sim.request("POST", VIRTUAL, v)
    assert (got, jbody(body)["code"], jbody(body)["message"]) == (status, status, message)
    assert sim.state()["virtuals"] == []


def test_validating_device_accepts_what_a_fresh_device_accepts(sim):
    sim.mode(validating=True)
    destinations = ["10.1.1.1:80", "10.1.1.1%2:443", "2001:db8::1.443", "2001:db8::1%3.https",
                    "/Common/10.1.1.2:https", "0.0.0.0:any", "::ffff:10.0.0.1.8080"]
    monitors = ["http", "/Common/tcp_half_open", "http and gateway_icmp",
                "min 1 of { http tcp }", ""]
    for i, destination in enumerate(destinations):
        p = dict(FULL_POOL, name="p%d" % i, members=[destination],
                 monitor=monitors[i % len(monitors)])
        v = dict(FULL_VIRTUAL, name="vs%d" % i, pool="p%d" % i, destination=destination,
                 profiles=["/Common/tcp", "http", {"name": "oneconnect", "context": "all"}])
        for path, value in ((POOL, p), (VIRTUAL, v)):
            status, _, body = sim.request("POST", path, value)
            assert status == 200, (destination, body)
    assert len(sim.state()["virtuals"]) == len(destinations)


@pytest.mark.parametrize("address", [
    "10.0.0.1", "10.0.0.1:70000", "10.0.0.1.80", "2001:db8::1:80", "10.0.0.256:80",
    "host:80", "10.0.0.1:htpp", "10.0.0.1%x:80", "", "/Common/a/10.0.0.1:80"])
def test_validating_device_refuses_a_malformed_member(sim, address):
    sim.mode(validating=True)
    status, _, body = sim.request("POST", POOL, dict(FULL_POOL, members=[address]))
    assert status == 400, address
    assert jbody(body)["message"] == 'invalid property value "members":"%s"' % address


def test_preloaded_objects_are_known_until_reset(sim):
    v = dict(FULL_VIRTUAL, profiles=["http", "my_ssl"], persist=[{"name": "my_cookie"}])
    assert sim.mode(validating=True, profiles=["my_ssl"], persistence=["/Common/my_cookie"],
                    monitors=["my_mon"])["validating"] is True
    assert sim.request("POST", POOL, dict(FULL_POOL, monitor="my_mon and http"))[0] == 200
    assert sim.request("POST", VIRTUAL, v)[0] == 200
    sim.reset()
    mode = sim.mode()
    assert (mode["validating"], mode["validate_only"]) == (False, True)
    assert "/Common/my_ssl" not in mode["profiles"]
    sim.mode(validating=True)
    assert sim.request("POST", POOL, FULL_POOL)[0] == 200
    assert sim.request("POST", VIRTUAL, v)[0] == 404


def test_permissive_device_takes_any_value(sim):
    p = dict(FULL_POOL, monitor="htpp", loadBalancingMode="fastest", members=["x"])
    v = dict(FULL_VIRTUAL, profiles=["htpp"], destination="nowhere")
    for path, value in ((POOL, p), (VIRTUAL, v)):
        assert sim.request("POST", path, value)[0] == 200


def test_start_up_mode_and_references_survive_a_reset(sim_factory, tmp_path):
    references = tmp_path / "references.json"
    references.write_text(json.dumps({"profiles": ["lab_http"], "monitors": ["lab_mon"]}))
    device = sim_factory(extra_args=["--validating", "--references-json", str(references)])
    device.mode(validating=False)
    device.reset()
    mode = device.mode()
    assert mode["validating"] is True
    assert "/Common/lab_http" in mode["profiles"] and "/Common/lab_mon" in mode["monitors"]
    assert device.request("POST", POOL, dict(FULL_POOL, monitor="lab_mon"))[0] == 200
    assert device.request("POST", VIRTUAL, dict(FULL_VIRTUAL, profiles=["lab_http"],
                                                persist=[{"name": "source_addr"}]))[0] == 200
    assert device.request("POST", POOL, dict(FULL_POOL, name="p2", monitor="htpp"))[0] == 400


def test_bad_mode_changes_are_rejected(sim):
    for value in ({"validating": "yes"}, {"profiles": "http"}, {"profiles": [""]},
                  {"colour": "red"}, {"request_delay": -1}, {"save_seconds": "1"},
                  {"sync_seconds": True}, {"device_group": ""}, {"device_group": "a b"},
                  {"save_task": 0}, {"save_outcome": "completed"},
                  {"sync_outcome": "In Sync"}, {"validating": True, "save_outcome": "x"},
                  {"device_in_group": "no"}):
        with pytest.raises(SimulatorError) as err:
            sim.control("POST", "/_sim/mode", value)
        assert "400" in str(err.value)
    assert sim.mode()["validating"] is False


def test_validate_only_commit_judges_and_applies_nothing(sim):
    sim.mode(validating=True)
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, FULL_POOL)
    in_tx(sim, trans_id, VIRTUAL, FULL_VIRTUAL)
    status, _, body = validate(sim, trans_id)
    assert status == 200, body
    state = sim.state()
    assert state["pools"] == [] and state["virtuals"] == []
    assert state["transactions"][0]["state"] == "UPDATING"
    # Still open: it could be committed, and then it applies.
    assert commit(sim, trans_id)[0] == 200
    assert [v["name"] for v in sim.state()["virtuals"]] == ["vs1"]


def test_validate_only_refusal_leaves_the_transaction_open_until_deleted(sim):
    sim.mode(validating=True)
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, dict(FULL_POOL, monitor="htpp"))
    status, _, body = validate(sim, trans_id)
    assert status == 400
    assert jbody(body)["message"] == ("transaction failed:01070022:3: The monitor template "
                                      "/Common/htpp was not found.")
    [tx] = sim.state()["transactions"]
    assert (tx["state"], tx["failureReason"]) == ("UPDATING", "")
    assert sim.request("DELETE", "%s/%d" % (TX, trans_id))[0] == 200
    assert sim.state() == {"pools": [], "virtuals": [], "transactions": []}
    assert sim.request("DELETE", "%s/%d" % (TX, trans_id))[0] == 404


def test_transaction_opened_validate_only_validates_at_its_commit(sim):
    status, _, body = sim.request("POST", TX, {"validateOnly": True})
    assert status == 200 and jbody(body)["validateOnly"] is True
    trans_id = jbody(body)["transId"]
    in_tx(sim, trans_id, POOL, FULL_POOL)
    assert commit(sim, trans_id)[0] == 200
    assert sim.state()["pools"] == []
    # A commit that says validateOnly false applies it after all.
    status, _, _ = sim.request("PATCH", "%s/%d" % (TX, trans_id),
                               {"state": "VALIDATING", "validateOnly": False})
    assert status == 200 and sim.state()["pools"] == [FULL_POOL]


def test_an_older_device_has_no_validate_only_and_commits_anyway(sim):
    sim.mode(validate_only=False)
    status, _, body = sim.request("POST", TX, {})
    assert "validateOnly" not in jbody(body)
    trans_id = jbody(body)["transId"]
    in_tx(sim, trans_id, POOL, FULL_POOL)
    assert validate(sim, trans_id)[0] == 200
    assert sim.state()["pools"] == [FULL_POOL]


def test_commit_without_commands_fails(sim):
    trans_id = open_tx(sim)
    for send in (commit, validate):
        status, _, body = send(sim, trans_id)
        assert status == 400
        assert jbody(body)["message"] == "there is no command to commit in the transaction"
    assert sim.state()["transactions"][0]["state"] == "STARTED"


def test_get_of_an_item_by_partition_path_and_escapes(sim):
    sim.seed(pools=[pool("web pool"), pool("p1", partition="Lab")],
             virtuals=[virtual("vs1", "/Common/web pool")])
    for path, status in ((POOL + "/~Common~web%20pool", 200), (POOL + "/~Lab~p1", 200),
                         (POOL + "/p1", 404), (VIRTUAL + "/vs1", 200)):
        assert sim.request("GET", path)[0] == status, path
    status, _, body = sim.request("GET", VIRTUAL + "/~Common~vs2")
    assert (status, jbody(body)["message"]) == (
        404, "01020036:3: The requested Virtual Server (/Common/vs2) was not found.")


# ----- one destination, one virtual server --------------------------------------


def conflict(new, old):
    return ("01070333:3: Virtual Server /Common/%s illegally shares destination address, "
            "source address, service port, ip-protocol, and vlan with Virtual Server "
            "/Common/%s." % (new, old))


# Two spellings of one destination and protocol (None: ipProtocol left out).
SAME_DESTINATION = [
    ("10.1.1.1:443", "tcp", "10.1.1.1:https", "tcp"),
    ("10.1.1.1:80", None, "/Common/10.1.1.1%0:80", "tcp"),
    ("10.1.1.1%2:80", "udp", "/Common/10.1.1.1%2:http", "udp"),
    ("2001:db8::1.443", "tcp", "2001:DB8:0:0::0:1.https", None),
    ("0.0.0.0:any", "tcp", "0.0.0.0:0", "tcp"),
]


@pytest.mark.parametrize("old,old_protocol,new,new_protocol", SAME_DESTINATION)
def test_a_second_virtual_server_on_one_destination_is_refused(
        validating, old, old_protocol, new, new_protocol):
    first = dict(FULL_VIRTUAL, destination=old, ipProtocol=old_protocol)
    second = dict(FULL_VIRTUAL, name="vs2", destination=new, ipProtocol=new_protocol)
    for v in (first, second):
        if v["ipProtocol"] is None:
            del v["ipProtocol"]
    assert validating.request("POST", POOL, FULL_POOL)[0] == 200
    assert validating.request("POST", VIRTUAL, first)[0] == 200
    status, _, body = validating.request("POST", VIRTUAL, second)
    assert (status, jbody(body)["message"]) == (400, conflict("vs2", "vs1"))
    assert [v["name"] for v in validating.state()["virtuals"]] == ["vs1"]


@pytest.mark.parametrize("old,old_protocol,new,new_protocol", [
    ("10.1.1.1:80", "tcp", "10.1.1.1:80", "udp"),
    ("10.1.1.1:80", None, "10.1.1.1:80", "sctp"),
    ("10.1.1.1:80", "tcp", "10.1.1.1%1:80", "tcp"),
    ("10.1.1.1:80", "tcp", "10.1.1.1:8080", "tcp"),
    ("10.1.1.1:80", "tcp", "10.1.1.2:80", "tcp"),
])
def test_other_destinations_or_protocols_are_other_virtual_servers(
        validating, old, old_protocol, new, new_protocol):
    first = dict(FULL_VIRTUAL, destination=old, ipProtocol=old_protocol)
    if old_protocol is None:
        del first["ipProtocol"]
    second = dict(FULL_VIRTUAL, name="vs2", destination=new, ipProtocol=new_protocol)
    assert validating.request("POST", POOL, FULL_POOL)[0] == 200
    for v in (first, second):
        status, _, body = validating.request("POST", VIRTUAL, v)
        assert status == 200, body


@pytest.mark.parametrize("commit_with", [commit, validate])
@pytest.mark.parametrize("existing", [False, True])
def test_a_transaction_meets_the_destination_conflict_at_its_commit(
        validating, commit_with, existing):
    # The first virtual server on the destination exists already, or an
    # earlier command of the same transaction creates it.
    if existing:
        validating.seed(pools=[FULL_POOL], virtuals=[FULL_VIRTUAL])
    before = validating.state()
    trans_id = open_tx(validating)
    commands = [] if existing else [(POOL, FULL_POOL), (VIRTUAL, FULL_VIRTUAL)]
    commands.append((VIRTUAL, dict(FULL_VIRTUAL, name="vs2", destination="10.1.1.1:http")))
    for path, value in commands:
        assert in_tx(validating, trans_id, path, value)[0] == 200
    status, _, body = commit_with(validating, trans_id)
    assert (status, jbody(body)["message"]) == (
        400, "transaction failed:" + conflict("vs2", "vs1"))
    after = validating.state()
    assert (after["pools"], after["virtuals"]) == (before["pools"], before["virtuals"])


def test_a_permissive_device_takes_a_second_virtual_server_on_one_destination(sim):
    assert sim.request("POST", POOL, FULL_POOL)[0] == 200
    for name in ("vs1", "vs2"):
        assert sim.request("POST", VIRTUAL, dict(FULL_VIRTUAL, name=name))[0] == 200
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, VIRTUAL, dict(FULL_VIRTUAL, name="vs3"))
    assert commit(sim, trans_id)[0] == 200
    assert len(sim.state()["virtuals"]) == 3
