"""Tests of the device simulator's changes in place: PATCH and PUT of pools
and virtual servers, a pool's members added, changed and removed one at a
time, each at once, in a committed transaction and in a validate-only one,
and what the device refuses on a change."""

import pytest

from sim_requests import (POOL, VIRTUAL, commit, get_json, item, jbody, members_of, open_tx,
                          send_in_tx, sync_status, validate)

HOW = ["at once", "committed", "validated only"]


def change(sim, how, method, path, value=None):
    """Makes one change at once, or in a transaction committed or validated
    only; returns (status, JSON reply or None for an empty body)."""
    if how == "at once":
        status, _, body = sim.request(method, path, value)
    else:
        trans_id = open_tx(sim)
        status, _, body = send_in_tx(sim, trans_id, method, path, value)
        assert status == 200, body
        record = jbody(body)
        assert (record["method"], record["evalOrder"]) == (method, 1)
        if "%" not in path:
            assert record["uri"] == "https://localhost" + path
        assert record.get("body") == value
        status, _, body = (commit if how == "committed" else validate)(sim, trans_id)
    return status, jbody(body) if body else None


def seed_web(sim):
    """Two pools and a virtual server using the first, each with a member the
    changes below leave alone ("description")."""
    sim.seed(pools=[{"name": "p1", "members": ["10.0.0.1:80", "10.0.0.2:80"],
                     "monitor": "http", "description": "kept"},
                    {"name": "p2", "members": ["10.0.0.3:80"]}],
             virtuals=[{"name": "vs1", "destination": "10.1.1.1:80", "pool": "p1",
                        "profiles": ["http", "clientssl"], "persist": [{"name": "cookie"}],
                        "sourceAddressTranslation": {"type": "automap"},
                        "enabled": True, "description": "kept"}])


def expanded(sim, collection, name):
    return get_json(sim, item(collection, name) + "?expandSubcollections=true")


def sub_names(shown, sub):
    return [i["name"] for i in shown[sub + "Reference"].get("items", [])]


# ----- PATCH ----------------------------------------------------------------------


# (name, collection, item, PATCH body, what the item shows after it)
PATCHES = [
    ("load balancing", POOL, "p1", {"loadBalancingMode": "ratio-member"},
     {"loadBalancingMode": "ratio-member"}),
    ("monitor", POOL, "p1", {"monitor": "http and https"},
     {"monitor": "/Common/http and /Common/https "}),
    ("members replaced whole", POOL, "p1", {"members": ["10.0.0.9:8080"]},
     {"members": ["10.0.0.9:8080"]}),
    ("a number", POOL, "p1", {"slowRampTime": 30}, {"slowRampTime": 30}),
    ("destination", VIRTUAL, "vs1", {"destination": "10.1.1.9:https"},
     {"destination": "/Common/10.1.1.9:443"}),
    ("pool", VIRTUAL, "vs1", {"pool": "/Common/p2"}, {"pool": "/Common/p2"}),
    ("profiles replaced whole", VIRTUAL, "vs1", {"profiles": ["http", "oneconnect"]},
     {"profiles": ["http", "oneconnect", "tcp"]}),
    ("persistence", VIRTUAL, "vs1", {"persist": [{"name": "source_addr"}]},
     {"persist": [{"name": "source_addr", "partition": "Common", "tmDefault": "yes"}]}),
    ("no persistence", VIRTUAL, "vs1", {"persist": []}, {"persist": None}),
    ("snat", VIRTUAL, "vs1", {"sourceAddressTranslation": {"type": "none"}},
     {"sourceAddressTranslation": {"type": "none"}}),
    ("translation", VIRTUAL, "vs1", {"translatePort": "disabled"},
     {"translatePort": "disabled", "translateAddress": "enabled"}),
    ("a flag and its opposite", VIRTUAL, "vs1", {"disabled": True},
     {"disabled": True, "enabled": None}),
    ("its own name repeated", VIRTUAL, "vs1",
     {"name": "vs1", "partition": "Common", "fullPath": "/Common/vs1",
      "ipProtocol": "tcp"}, {"ipProtocol": "tcp"}),
]


def shown_values(shown, want):
    out = {}
    for key in want:
        if key in ("members", "profiles"):
            out[key] = sub_names(shown, key)
        else:
            out[key] = shown.get(key)
    return out


@pytest.mark.parametrize("how", HOW)
@pytest.mark.parametrize("name,collection,target,body,want", PATCHES,
                         ids=[p[0] for p in PATCHES])
def test_a_patch_replaces_the_members_it_gives_and_keeps_the_others(
        sim, how, name, collection, target, body, want):
    seed_web(sim)
    before = expanded(sim, collection, target)
    status, reply = change(sim, how, "PATCH", item(collection, target), body)
    assert status == 200, reply
    after = expanded(sim, collection, target)
    if how == "validated only":
        assert after == before
        return
    assert shown_values(after, want) == want
    assert after["description"] == "kept"
    unchanged = set(before) - set(want) - {"members", "profiles", "membersReference",
                                           "profilesReference", "poolReference"}
    assert {k: after.get(k) for k in unchanged} == {k: before[k] for k in unchanged}
    if how == "at once":
        assert reply == get_json(sim, item(collection, target))


def test_the_stored_object_keeps_what_a_patch_left_and_takes_what_it_gave(sim):
    seed_web(sim)
    sim.request("PATCH", item(VIRTUAL, "vs1"), {"profiles": ["/Common/tcp"],
                                                "persist": [], "description": "new"})
    [vs] = sim.state()["virtuals"]
    assert vs == {"name": "vs1", "destination": "10.1.1.1:80", "pool": "p1",
                  "profiles": ["/Common/tcp"], "persist": [],
                  "sourceAddressTranslation": {"type": "automap"}, "enabled": True,
                  "description": "new"}
    # http and clientssl are gone: a list replaces the whole list.
    assert sub_names(expanded(sim, VIRTUAL, "vs1"), "profiles") == ["tcp"]


@pytest.mark.parametrize("stored,body,want", [
    ({"disabled": True}, {"enabled": True}, {"enabled": True, "disabled": None}),
    ({"enabled": True}, {"disabled": True}, {"enabled": None, "disabled": True}),
    ({"vlansEnabled": True, "vlans": ["/Common/v1"]}, {"vlansDisabled": True},
     {"vlansEnabled": None, "vlansDisabled": True, "vlans": ["/Common/v1"]}),
])
def test_a_flag_replaces_its_opposite(sim, stored, body, want):
    sim.seed(virtuals=[dict({"name": "vs1", "destination": "10.1.1.1:80"}, **stored)])
    assert sim.request("PATCH", item(VIRTUAL, "vs1"), body)[0] == 200
    shown = get_json(sim, item(VIRTUAL, "vs1"))
    assert {k: shown.get(k) for k in want} == want


def test_a_patch_changes_the_running_configuration_for_the_group(sim):
    sim.mode(device_group="dg1")
    seed_web(sim)
    assert change(sim, "validated only", "PATCH", item(POOL, "p1"), {"slowRampTime": 1})[0] == 200
    assert sync_status(sim)["status"] == "In Sync"
    assert change(sim, "at once", "PATCH", item(POOL, "p1"), {"slowRampTime": 1})[0] == 200
    assert sync_status(sim)["status"] == "Changes Pending"


@pytest.mark.parametrize("protocol,profiles,names", [
    (None, ["http"], ["http", "tcp"]),
    ("udp", ["http"], ["http", "udp"]),
    ("udp", None, ["http", "udp"]),
    ("tcp", [], ["tcp"]),
    (None, ["http", "fastL4"], ["http", "fastL4"]),
])
def test_the_device_adds_the_transport_profile_a_change_leaves_out(sim, protocol, profiles,
                                                                    names):
    sim.seed(virtuals=[{"name": "vs1", "destination": "10.1.1.1:80",
                        "profiles": ["http", "/Common/tcp"]}])
    body = {}
    if protocol is not None:
        body["ipProtocol"] = protocol
    if profiles is not None:
        body["profiles"] = profiles
    elif protocol == "udp":
        # The stored tcp profile would stay; take it out first.
        sim.request("PATCH", item(VIRTUAL, "vs1"), {"profiles": ["http"]})
    status, reply = change(sim, "at once", "PATCH", item(VIRTUAL, "vs1"), body)
    assert status == 200, reply
    assert sub_names(expanded(sim, VIRTUAL, "vs1"), "profiles") == names


# ----- what a change is refused for ---------------------------------------------------


TRANSPORT = ("01070734:3: Configuration error: In Virtual Server (/Common/vs1) Exactly 1 of "
             "(UDP Profile (clientside), TCP Profile (clientside), SCTP Profile (clientside)) "
             "must be specified")
COOKIE = ("01070309:3: Cookie persistence requires an HTTP or FastHTTP profile to be "
          "associated with the virtual server.")

# (name, validating, collection, item, PATCH body, status, message)
REFUSED = [
    ("tcp and udp", False, VIRTUAL, "vs1", {"profiles": ["http", "tcp", "udp"]}, 400,
     TRANSPORT),
    ("tcp and sctp", True, VIRTUAL, "vs1", {"profiles": ["/Common/tcp", {"name": "sctp"},
                                                         "http"]}, 400, TRANSPORT),
    ("udp and tcp client side", False, VIRTUAL, "vs1",
     {"profiles": [{"name": "udp", "context": "clientside"}, "tcp", "http"]}, 400, TRANSPORT),
    ("http left out under a cookie", False, VIRTUAL, "vs1", {"profiles": ["tcp"]}, 400,
     COOKIE),
    ("cookie without http", True, VIRTUAL, "vs2", {"persist": ["/Common/cookie"]}, 400,
     COOKIE),
    ("unknown pool", False, VIRTUAL, "vs1", {"pool": "p9"}, 400,
     "01020036:3: The requested Pool (/Common/p9) was not found."),
    ("destination of another", True, VIRTUAL, "vs2", {"destination": "10.1.1.1:http"}, 400,
     "01070333:3: Virtual Server /Common/vs2 illegally shares destination address, source "
     "address, service port, ip-protocol, and vlan with Virtual Server /Common/vs1."),
    ("unknown profile", True, VIRTUAL, "vs1", {"profiles": ["http", "htpp"]}, 404,
     "01020036:3: The requested profile (/Common/htpp) was not found."),
    ("unknown persistence", True, VIRTUAL, "vs1", {"persist": ["cookies"]}, 404,
     "01020036:3: The requested persistence profile (/Common/cookies) was not found."),
    ("unknown monitor", True, POOL, "p1", {"monitor": "min 1 of { http nope }"}, 400,
     "01070022:3: The monitor template /Common/nope was not found."),
    ("bad member", True, POOL, "p1", {"members": ["10.0.0.1:80", "10.0.0.2"]}, 400,
     'invalid property value "members":"10.0.0.2"'),
    ("bad mode", True, POOL, "p1", {"loadBalancingMode": "fastest"}, 400,
     'invalid property value "load-balancing-mode":"fastest"'),
    ("another name", False, POOL, "p1", {"name": "p2"}, 400,
     'Pool (/Common/p1) cannot be renamed: the request names it {"name": "p2"}.'),
    ("another partition", False, VIRTUAL, "vs1", {"partition": "Lab"}, 400,
     'Virtual Server (/Common/vs1) cannot be renamed: the request names it '
     '{"partition": "Lab"}.'),
    ("another full path", False, POOL, "p1", {"name": "p1", "fullPath": "/Lab/p1"}, 400,
     'Pool (/Common/p1) cannot be renamed: the request names it {"name": "p1", '
     '"fullPath": "/Lab/p1"}.'),
    ("a name that is no text", False, POOL, "p1", {"name": 5}, 400,
     'Pool (/Common/p1) cannot be renamed: the request names it {"name": 5}.'),
    ("no such pool", False, POOL, "p9", {"slowRampTime": 1}, 404,
     "01020036:3: The requested Pool (/Common/p9) was not found."),
    ("no such virtual server", False, VIRTUAL, "vs9", {"pool": "p1"}, 404,
     "01020036:3: The requested Virtual Server (/Common/vs9) was not found."),
]


@pytest.mark.parametrize("how", HOW)
@pytest.mark.parametrize("name,validating,collection,target,body,status,message", REFUSED,
                         ids=[r[0] for r in REFUSED])
def test_a_change_the_device_refuses_changes_nothing(sim, how, name, validating, collection,
                                                     target, body, status, message):
    sim.mode(validating=validating)
    seed_web(sim)
    sim.seed(virtuals=[{"name": "vs2", "destination": "10.1.1.2:80", "profiles": ["tcp"]}])
    before = sim.state()
    got, reply = change(sim, how, "PATCH", item(collection, target), body)
    if how == "at once":
        assert (got, reply["code"], reply["message"]) == (status, status, message)
    else:
        assert (got, reply["message"]) == (400, "transaction failed:" + message)
    after = sim.state()
    assert (after["pools"], after["virtuals"]) == (before["pools"], before["virtuals"])
    # PUT is judged alike.
    if name in ("tcp and udp", "unknown pool", "another name", "no such pool"):
        got, reply = change(sim, how, "PUT", item(collection, target), body)
        assert reply["message"].endswith(message)


@pytest.mark.parametrize("validating", [False, True])
def test_at_creation_the_transport_and_cookie_rules_judge_only_in_validating_mode(
        sim, validating):
    sim.mode(validating=validating)
    status, _, body = sim.request("POST", VIRTUAL, {
        "name": "vs1", "destination": "10.1.1.1:80", "profiles": ["tcp", "udp", "http"]})
    if validating:
        assert (status, jbody(body)["message"]) == (400, TRANSPORT)
    else:
        assert status == 200
    # Cookie persistence without http: refused at creation in validating
    # mode; taken on a permissive device, whose object then passes no change
    # until it has an HTTP profile.
    status, _, body = sim.request("POST", VIRTUAL, {
        "name": "vs2", "destination": "10.1.1.2:80", "profiles": ["tcp"],
        "persist": ["cookie"]})
    if validating:
        assert (status, jbody(body)["message"]) == (400, COOKIE)
    else:
        assert status == 200, body
        status, _, body = sim.request("PATCH", item(VIRTUAL, "vs2"), {"description": "x"})
        assert (status, jbody(body)["message"]) == (400, COOKIE)
        assert sim.request("PATCH", item(VIRTUAL, "vs2"),
                           {"profiles": ["tcp", "http"]})[0] == 200
    # What the rules allow: one transport a side, a cookie with http.
    for i, profiles in enumerate(([{"name": "tcp", "context": "clientside"},
                                   {"name": "udp", "context": "serverside"}, "http"],
                                  ["/Common/http"])):
        status, _, body = sim.request("POST", VIRTUAL, {
            "name": "ok%d" % i, "destination": "10.1.2.%d:80" % i, "profiles": profiles,
            "persist": [{"name": "/Common/cookie"}]})
        assert status == 200, body
        assert sim.request("PATCH", item(VIRTUAL, "ok%d" % i), {"description": "x"})[0] == 200


def test_a_virtual_server_keeps_its_destination_through_a_change(sim):
    # One virtual server per destination counts the others, not itself.
    sim.mode(validating=True)
    seed_web(sim)
    assert sim.request("PATCH", item(VIRTUAL, "vs1"),
                       {"destination": "/Common/10.1.1.1:http", "description": "x"})[0] == 200
    assert sim.request("PUT", item(VIRTUAL, "vs1"),
                       {"destination": "10.1.1.1:80", "profiles": ["http"]})[0] == 200


@pytest.mark.parametrize("method", ["PATCH", "PUT"])
@pytest.mark.parametrize("body", [b"[1]", b"not json", b'"x"'])
def test_a_change_that_is_no_json_object_is_refused(sim, method, body):
    seed_web(sim)
    status, _, reply = sim.request(method, item(POOL, "p1"), body=body)
    assert (status, jbody(reply)["message"]) == (400, "Found invalid JSON body in the request.")


# ----- PUT ----------------------------------------------------------------------


@pytest.mark.parametrize("how", HOW[:2])
def test_a_put_resets_what_it_leaves_out(sim, how):
    seed_web(sim)
    status, _ = change(sim, how, "PUT", item(POOL, "p2"),
                       {"name": "p2", "loadBalancingMode": "ratio-member"})
    assert status == 200
    status, _ = change(sim, how, "PUT", item(VIRTUAL, "vs1"),
                       {"destination": "10.1.1.1:443", "translatePort": "disabled"})
    assert status == 200
    state = sim.state()
    assert state["pools"][1] == {"name": "p2", "loadBalancingMode": "ratio-member"}
    assert state["virtuals"] == [{"name": "vs1", "destination": "10.1.1.1:443",
                                  "translatePort": "disabled"}]
    pool = expanded(sim, POOL, "p2")
    assert (pool["loadBalancingMode"], sub_names(pool, "members"), "monitor" in pool) == (
        "ratio-member", [], False)
    vs = expanded(sim, VIRTUAL, "vs1")
    assert {k: vs.get(k) for k in ("destination", "pool", "persist", "translatePort",
                                   "sourceAddressTranslation", "description")} == {
        "destination": "/Common/10.1.1.1:443", "pool": None, "persist": None,
        "translatePort": "disabled", "sourceAddressTranslation": {"type": "none"},
        "description": None}
    assert sub_names(vs, "profiles") == ["tcp"]
    # The pool left by the virtual server can go now.
    assert sim.request("DELETE", item(POOL, "p1"))[0] == 200


def test_a_put_validated_only_changes_nothing(sim):
    seed_web(sim)
    before = sim.state()
    assert change(sim, "validated only", "PUT", item(VIRTUAL, "vs1"), {})[0] == 200
    assert sim.state()["virtuals"] == before["virtuals"]


# ----- a pool's members ---------------------------------------------------------------


# (stored member, name in the URI, its item's name, the name in the device's texts)
SPELLINGS = [
    ("10.0.0.5:80", "~Common~10.0.0.5:80", "10.0.0.5:80", "/Common/10.0.0.5 80"),
    ("10.0.0.5%2:80", "~Common~10.0.0.5%252:80", "10.0.0.5%2:80", "/Common/10.0.0.5%2 80"),
    ("2001:db8::1.80", "~Common~2001:0db8:0::1.80", "2001:db8::1.80",
     "/Common/2001:db8::1 80"),
    ("/Common/10.0.0.6:http", "10.0.0.6:80", "10.0.0.6:80", "/Common/10.0.0.6 80"),
    ({"name": "10.0.0.7:https", "ratio": 2}, "%7ECommon%7E10.0.0.7%3A443", "10.0.0.7:443",
     "/Common/10.0.0.7 443"),
]


@pytest.mark.parametrize("how", HOW[:2])
@pytest.mark.parametrize("stored,uri_name,shown,texts", SPELLINGS, ids=[s[1] for s in SPELLINGS])
def test_a_member_is_changed_and_removed_however_it_is_written(sim, how, stored, uri_name,
                                                               shown, texts):
    sim.seed(pools=[{"name": "p1", "members": ["10.0.0.1:80", stored]}])
    path = members_of("p1") + "/" + uri_name
    assert get_json(sim, path)["name"] == shown
    status, reply = change(sim, how, "PATCH", path, {"ratio": 5, "session": "user-disabled",
                                                      "description": "spare"})
    assert status == 200, reply
    member = get_json(sim, path)
    assert (member["name"], member["ratio"], member["session"], member["description"]) == (
        shown, 5, "user-disabled", "spare")
    if how == "at once":
        assert reply == member
    assert [m["name"] for m in get_json(sim, members_of("p1"))["items"]] == [
        "10.0.0.1:80", shown]
    status, reply = change(sim, how, "DELETE", path)
    assert (status, reply if how == "at once" else reply["state"]) == (
        200, None if how == "at once" else "COMPLETED")
    assert [m["name"] for m in get_json(sim, members_of("p1"))["items"]] == ["10.0.0.1:80"]
    missing = "01020036:3: The requested Pool Member (/Common/p1 %s) was not found." % texts
    for method, value in (("GET", None), ("PATCH", {"ratio": 1}), ("DELETE", None)):
        status, _, body = sim.request(method, path, value)
        assert (status, jbody(body)["message"]) == (404, missing)


@pytest.mark.parametrize("how", HOW)
def test_a_member_is_added_with_its_fields(sim, how):
    sim.seed(pools=[{"name": "p1", "members": ["10.0.0.1:80"], "description": "kept"}])
    body = {"name": "10.0.0.5%2:80", "ratio": 3, "description": "new"}
    status, reply = change(sim, how, "POST", members_of("p1"), body)
    assert status == 200, reply
    items = get_json(sim, members_of("p1"))["items"]
    if how == "validated only":
        assert [m["name"] for m in items] == ["10.0.0.1:80"]
        return
    assert [(m["name"], m["address"], m["ratio"]) for m in items] == [
        ("10.0.0.1:80", "10.0.0.1", 1), ("10.0.0.5%2:80", "10.0.0.5%2", 3)]
    assert sim.state()["pools"] == [{"name": "p1", "members": ["10.0.0.1:80", body],
                                     "description": "kept"}]
    if how == "at once":
        assert reply == items[1]
        assert reply["selfLink"] == ("https://localhost/mgmt/tm/ltm/pool/~Common~p1/members/"
                                     "~Common~10.0.0.5%2:80?ver=15.1.0")
    expanded_pool = expanded(sim, POOL, "p1")
    assert sub_names(expanded_pool, "members") == ["10.0.0.1:80", "10.0.0.5%2:80"]


@pytest.mark.parametrize("name,texts", [
    ("10.0.0.1:http", "/Common/10.0.0.1 80"),
    ("/Common/10.0.0.1:80", "/Common/10.0.0.1 80"),
    ("2001:db8:0:0::2.443", "/Common/2001:db8::2 443"),
])
def test_a_member_the_pool_has_is_not_added_twice(sim, name, texts):
    sim.seed(pools=[{"name": "p1", "members": ["10.0.0.1:80", "2001:db8::2.https"]}])
    message = ("01020066:3: The requested Pool Member (/Common/p1 %s) already exists in "
               "partition Common." % texts)
    status, reply = change(sim, "at once", "POST", members_of("p1"), {"name": name})
    assert (status, reply["message"]) == (409, message)
    status, reply = change(sim, "committed", "POST", members_of("p1"), {"name": name})
    assert (status, reply["message"]) == (400, "transaction failed:" + message)
    assert len(get_json(sim, members_of("p1"))["items"]) == 2


@pytest.mark.parametrize("validating,status", [(False, 200), (True, 400)])
def test_a_member_name_must_be_an_address_and_port_in_validating_mode(sim, validating, status):
    sim.mode(validating=validating)
    sim.seed(pools=[{"name": "p1", "members": ["10.0.0.1:80"]}])
    got, reply = change(sim, "at once", "POST", members_of("p1"), {"name": "10.0.0.9"})
    assert got == status
    if validating:
        assert reply["message"] == 'invalid property value "members":"10.0.0.9"'
    for body in ({}, {"name": ""}, {"ratio": 2}):
        assert change(sim, "at once", "POST", members_of("p1"), body)[0] == 400


@pytest.mark.parametrize("body,status", [
    ({"name": "10.0.0.1:80", "ratio": 2}, 200),
    ({"name": "/Common/10.0.0.1:http", "fullPath": "/Common/10.0.0.1:80"}, 200),
    ({"name": "10.0.0.2:80"}, 400),
    ({"fullPath": "/Common/10.0.0.1:81"}, 400),
    ({"partition": "Lab"}, 400),
])
def test_a_member_keeps_its_name(sim, body, status):
    sim.seed(pools=[{"name": "p1", "members": ["10.0.0.1:80"]}])
    got, reply = change(sim, "at once", "PATCH", members_of("p1") + "/~Common~10.0.0.1:80", body)
    assert got == status, reply
    if status == 400:
        assert reply["message"].startswith("Pool Member (/Common/10.0.0.1:80) cannot be renamed")
    assert [m["name"] for m in get_json(sim, members_of("p1"))["items"]] == ["10.0.0.1:80"]


def test_member_changes_of_a_pool_the_device_lacks_are_refused(sim):
    missing = "01020036:3: The requested Pool (/Common/p9) was not found."
    for method, path, value in (("POST", members_of("p9"), {"name": "10.0.0.1:80"}),
                                ("PATCH", members_of("p9") + "/~Common~10.0.0.1:80", {}),
                                ("DELETE", members_of("p9") + "/~Common~10.0.0.1:80", None),
                                ("GET", members_of("p9") + "/~Common~10.0.0.1:80", None)):
        status, _, body = sim.request(method, path, value)
        assert (status, jbody(body)["message"]) == (404, missing), method


def test_a_transaction_runs_member_changes_in_their_order(sim):
    sim.seed(pools=[{"name": "p1", "members": ["10.0.0.1:80", "10.0.0.2:80"]}])
    trans_id = open_tx(sim)
    steps = [("POST", members_of("p1"), {"name": "10.0.0.3:80"}),
             ("DELETE", members_of("p1") + "/~Common~10.0.0.1:80", None),
             ("PATCH", members_of("p1") + "/~Common~10.0.0.3:80", {"ratio": 4}),
             ("PATCH", item(POOL, "p1"), {"loadBalancingMode": "ratio-member"})]
    for method, path, value in steps:
        assert send_in_tx(sim, trans_id, method, path, value)[0] == 200
    records = get_json(sim, "/mgmt/tm/transaction/%d/commands" % trans_id)["items"]
    assert [(r["method"], r["uri"], r.get("body")) for r in records] == [
        (m, "https://localhost" + p, v) for m, p, v in steps]
    assert get_json(sim, members_of("p1"))["items"][0]["name"] == "10.0.0.1:80"
    assert commit(sim, trans_id)[0] == 200
    pool = expanded(sim, POOL, "p1")
    assert pool["loadBalancingMode"] == "ratio-member"
    assert [(m["name"], m["ratio"]) for m in pool["membersReference"]["items"]] == [
        ("10.0.0.2:80", 1), ("10.0.0.3:80", 4)]


def test_a_transaction_whose_member_change_fails_applies_nothing(sim):
    # The member is removed before it is added: the removal finds nothing.
    sim.seed(pools=[{"name": "p1", "members": ["10.0.0.1:80"]}])
    trans_id = open_tx(sim)
    send_in_tx(sim, trans_id, "PATCH", item(POOL, "p1"), {"description": "x"})
    send_in_tx(sim, trans_id, "DELETE", members_of("p1") + "/~Common~10.0.0.3:80")
    send_in_tx(sim, trans_id, "POST", members_of("p1"), {"name": "10.0.0.3:80"})
    status, _, body = commit(sim, trans_id)
    assert (status, jbody(body)["message"]) == (
        400, "transaction failed:01020036:3: The requested Pool Member (/Common/p1 "
             "/Common/10.0.0.3 80) was not found.")
    assert sim.state()["pools"] == [{"name": "p1", "members": ["10.0.0.1:80"]}]
    assert sim.state()["transactions"][0]["state"] == "FAILED"


def test_a_virtual_server_and_its_new_pool_change_in_one_transaction(sim):
    # A change may follow the creation it changes, in one commit.
    seed_web(sim)
    trans_id = open_tx(sim)
    send_in_tx(sim, trans_id, "POST", POOL, {"name": "p3"})
    send_in_tx(sim, trans_id, "POST", members_of("p3"), {"name": "10.0.0.30:80"})
    send_in_tx(sim, trans_id, "PATCH", item(VIRTUAL, "vs1"), {"pool": "p3"})
    send_in_tx(sim, trans_id, "DELETE", item(POOL, "p1"))
    assert commit(sim, trans_id)[0] == 200
    assert expanded(sim, VIRTUAL, "vs1")["pool"] == "/Common/p3"
    assert sub_names(expanded(sim, POOL, "p3"), "members") == ["10.0.0.30:80"]
    assert [p["name"] for p in sim.state()["pools"]] == ["p2", "p3"]


@pytest.mark.parametrize("method,path", [
    ("PUT", members_of("p1") + "/~Common~10.0.0.1:80"),
    ("POST", members_of("p1") + "/~Common~10.0.0.1:80"),
    ("PUT", members_of("p1")),
    ("POST", item(VIRTUAL, "vs1") + "/profiles"),
    ("POST", item(POOL, "p1")),
])
def test_methods_the_endpoints_do_not_take(sim, method, path):
    seed_web(sim)
    status, _, body = sim.request(method, path, {"name": "10.0.0.9:80"})
    assert (status, jbody(body)["code"]) == (405, 405)
