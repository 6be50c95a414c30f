"""Tests of the device simulator's replies in the device's shape: pools and
virtual servers as a GET shows them, expanded subcollections, $select."""

import pytest

from sim_requests import POOL, VIRTUAL, get_json, jbody, pool, virtual


def reference(collection, path, sub):
    return {"link": "https://localhost/mgmt/tm/ltm/%s/%s/%s?ver=15.1.0" % (
        collection, path.replace("/", "~"), sub), "isSubcollection": True}


def test_a_virtual_server_reads_as_on_a_device_and_state_keeps_it_as_posted(sim):
    sim.seed(pools=[pool("pool_web")])
    posted = {"name": "vs_web", "destination": "10.1.10.10:https", "pool": "pool_web",
              "profiles": ["http"], "persist": [{"name": "cookie"}],
              "sourceAddressTranslation": {"type": "automap"}, "translatePort": "disabled",
              "description": "front"}
    status, _, body = sim.request("POST", VIRTUAL, posted)
    assert status == 200
    for shown in (jbody(body), get_json(sim, VIRTUAL + "/~Common~vs_web")):
        assert list(shown)[:6] == ["kind", "name", "partition", "fullPath", "generation",
                                   "selfLink"]
        assert {k: shown[k] for k in list(shown)[:6]} == {
            "kind": "tm:ltm:virtual:virtualstate", "name": "vs_web", "partition": "Common",
            "fullPath": "/Common/vs_web", "generation": 1,
            "selfLink": "https://localhost/mgmt/tm/ltm/virtual/~Common~vs_web?ver=15.1.0"}
        assert shown["destination"] == "/Common/10.1.10.10:443"
        assert shown["ipProtocol"] == "tcp"
        assert shown["pool"] == "/Common/pool_web"
        assert shown["persist"] == [{"name": "cookie", "partition": "Common",
                                     "tmDefault": "yes"}]
        assert shown["sourceAddressTranslation"] == {"type": "automap"}
        assert (shown["translateAddress"], shown["translatePort"]) == ("enabled", "disabled")
        assert (shown["source"], shown["mask"], shown["enabled"]) == (
            "0.0.0.0/0", "255.255.255.255", True)
        assert shown["description"] == "front"
        assert shown["policiesReference"] == reference("virtual", "/Common/vs_web", "policies")
        assert shown["profilesReference"] == reference("virtual", "/Common/vs_web", "profiles")
        assert "profiles" not in shown and "policies" not in shown
    assert sim.state()["virtuals"] == [posted]


@pytest.mark.parametrize("destination,shown,source,mask", [
    ("10.1.1.1:80", "/Common/10.1.1.1:80", "0.0.0.0/0", "255.255.255.255"),
    ("/Common/10.1.1.1%0:http", "/Common/10.1.1.1:80", "0.0.0.0/0", "255.255.255.255"),
    ("10.1.1.1%2:80", "/Common/10.1.1.1%2:80", "0.0.0.0%2/0", "255.255.255.255"),
    ("/Lab/10.1.1.1:https", "/Lab/10.1.1.1:443", "0.0.0.0/0", "255.255.255.255"),
    ("2001:0DB8:0::0001.443", "/Common/2001:db8::1.443", "::/0",
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
    ("2001:db8::1%3.https", "/Common/2001:db8::1%3.443", "::%3/0",
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
    ("::ffff:10.0.0.1.8080", "/Common/::ffff:10.0.0.1.8080", "::/0",
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
])
def test_destinations_read_in_the_device_spelling(sim, destination, shown, source, mask):
    sim.seed(virtuals=[{"name": "vs1", "destination": destination}])
    got = get_json(sim, VIRTUAL + "/~Common~vs1")
    assert (got["destination"], got["source"], got["mask"]) == (shown, source, mask)


@pytest.mark.parametrize("posted,shown", [
    ({}, {"ipProtocol": "tcp", "sourceAddressTranslation": {"type": "none"},
          "translateAddress": "enabled", "translatePort": "enabled"}),
    ({"ipProtocol": "udp", "sourceAddressTranslation": {},
      "translateAddress": "disabled"},
     {"ipProtocol": "udp", "sourceAddressTranslation": {"type": "none"},
      "translateAddress": "disabled", "translatePort": "enabled"}),
    ({"sourceAddressTranslation": {"type": "snat", "pool": "snat1"}},
     {"sourceAddressTranslation": {"type": "snat", "pool": "/Common/snat1"}}),
    ({"persist": [], "pool": ""}, {"persist": None, "pool": None}),
    ({"persist": ["/Common/source_addr"], "pool": "/Common/p1"},
     {"persist": [{"name": "source_addr", "partition": "Common", "tmDefault": "yes"}],
      "pool": "/Common/p1"}),
    ({"disabled": True}, {"disabled": True, "enabled": None}),
])
def test_virtual_server_values_and_defaults_as_the_device_shows_them(sim, posted, shown):
    sim.seed(virtuals=[dict({"name": "vs1", "destination": "10.1.1.1:80"}, **posted)])
    got = get_json(sim, VIRTUAL + "/~Common~vs1")
    assert {k: got.get(k) for k in shown} == shown


@pytest.mark.parametrize("monitor,shown", [
    ("http", "/Common/http "),
    ("/Common/https", "/Common/https "),
    ("http and /Common/https", "/Common/http and /Common/https "),
    ("min 1 of { http https }", "min 1 of { /Common/http /Common/https } "),
    ("min 2 of {http https tcp}", "min 2 of { /Common/http /Common/https /Common/tcp } "),
    ("", None),
    (None, None),
])
def test_a_pool_reads_as_on_a_device(sim, monitor, shown):
    posted = {"name": "pool_web", "members": ["10.0.0.11:80"]}
    if monitor is not None:
        posted["monitor"] = monitor
    sim.seed(pools=[posted])
    got = get_json(sim, POOL + "/~Common~pool_web")
    assert list(got)[:6] == ["kind", "name", "partition", "fullPath", "generation",
                             "selfLink"]
    assert (got["kind"], got["fullPath"]) == ("tm:ltm:pool:poolstate", "/Common/pool_web")
    assert got.get("monitor") == shown
    assert got["loadBalancingMode"] == "round-robin"
    assert got["membersReference"] == reference("pool", "/Common/pool_web", "members")
    assert "members" not in got
    assert sim.state()["pools"] == [posted]


def test_expanded_members_read_with_their_addresses(sim):
    sim.seed(pools=[{"name": "p1", "loadBalancingMode": "least-connections-member",
                     "members": ["10.0.0.11:http", {"name": "2001:0db8::1.80", "ratio": 3},
                                 "10.0.0.12%2:443", "/Lab/10.0.0.13:80"]}])
    got = get_json(sim, POOL + "/~Common~p1?expandSubcollections=true")
    assert got["loadBalancingMode"] == "least-connections-member"
    items = got["membersReference"]["items"]
    assert [(i["name"], i["partition"], i["fullPath"], i["address"]) for i in items] == [
        ("10.0.0.11:80", "Common", "/Common/10.0.0.11:80", "10.0.0.11"),
        ("2001:db8::1.80", "Common", "/Common/2001:db8::1.80", "2001:db8::1"),
        ("10.0.0.12%2:443", "Common", "/Common/10.0.0.12%2:443", "10.0.0.12%2"),
        ("10.0.0.13:80", "Lab", "/Lab/10.0.0.13:80", "10.0.0.13"),
    ]
    assert {i["kind"] for i in items} == {"tm:ltm:pool:members:membersstate"}
    assert items[0]["selfLink"] == ("https://localhost/mgmt/tm/ltm/pool/~Common~p1/members/"
                                    "~Common~10.0.0.11:80?ver=15.1.0")
    assert (items[0]["ratio"], items[1]["ratio"]) == (1, 3)
    # The subcollection's own path lists the same items.
    listed = get_json(sim, POOL + "/~Common~p1/members")
    assert listed["kind"] == "tm:ltm:pool:members:memberscollectionstate"
    assert listed["items"] == items


@pytest.mark.parametrize("profiles,protocol,names", [
    (["http"], None, ["http", "tcp"]),
    (["http"], "udp", ["http", "udp"]),
    (["/Common/tcp", "http"], "tcp", ["tcp", "http"]),
    (["fastL4"], "tcp", ["fastL4"]),
    (["udp"], "tcp", ["udp"]),
    ([], "tcp", ["tcp"]),
    ([], "sctp", []),
])
def test_a_virtual_server_without_a_transport_profile_gets_one(sim, profiles, protocol, names):
    v = {"name": "vs1", "destination": "10.1.1.1:80", "profiles": profiles}
    if protocol is not None:
        v["ipProtocol"] = protocol
    sim.seed(virtuals=[v])
    reference_ = get_json(sim, VIRTUAL + "/~Common~vs1?expandSubcollections=true")[
        "profilesReference"]
    assert [i["name"] for i in reference_.get("items", [])] == names
    assert sim.state()["virtuals"][0]["profiles"] == profiles


def test_expanded_profiles_carry_their_context(sim):
    sim.seed(virtuals=[{"name": "vs1", "destination": "10.1.1.1:443",
                        "profiles": ["http", "clientssl", {"name": "serverssl"},
                                     {"name": "/Common/oneconnect", "context": "serverside"}]}])
    got = get_json(sim, VIRTUAL + "/~Common~vs1?expandSubcollections=true")
    items = got["profilesReference"]["items"]
    assert items[0] == {
        "kind": "tm:ltm:virtual:profiles:profilesstate", "name": "http", "partition": "Common",
        "fullPath": "/Common/http", "generation": 1,
        "selfLink": "https://localhost/mgmt/tm/ltm/virtual/~Common~vs1/profiles/~Common~http"
                    "?ver=15.1.0",
        "context": "all"}
    assert [(i["name"], i["context"]) for i in items] == [
        ("http", "all"), ("clientssl", "clientside"), ("serverssl", "serverside"),
        ("oneconnect", "serverside"), ("tcp", "all")]
    # No policies: the reference has no items, as an empty collection has none.
    assert got["policiesReference"] == reference("virtual", "/Common/vs1", "policies")


def test_collections_with_and_without_expanded_subcollections(sim):
    for collection in (POOL, VIRTUAL):
        empty = get_json(sim, collection + "?expandSubcollections=true")
        assert set(empty) == {"kind", "selfLink"}
    sim.seed(pools=[pool("p1"), pool("p2", partition="Lab")],
             virtuals=[virtual("vs1", "p1")])
    plain = get_json(sim, POOL)
    assert plain["kind"] == "tm:ltm:pool:poolcollectionstate"
    assert plain["selfLink"] == "https://localhost/mgmt/tm/ltm/pool?ver=15.1.0"
    assert [i["fullPath"] for i in plain["items"]] == ["/Common/p1", "/Lab/p2"]
    assert all("items" not in i["membersReference"] for i in plain["items"])
    expanded = get_json(sim, POOL + "?ver=15.1.0&expandSubcollections=true")
    assert [[m["fullPath"] for m in i["membersReference"]["items"]]
            for i in expanded["items"]] == [["/Common/10.0.0.1:80"], ["/Lab/10.0.0.1:80"]]
    [vs] = get_json(sim, VIRTUAL + "?expandSubcollections=true")["items"]
    assert [i["name"] for i in vs["profilesReference"]["items"]] == ["http", "tcp"]
    assert get_json(sim, VIRTUAL + "?expandSubcollections=false")["items"][0][
        "profilesReference"] == reference("virtual", "/Common/vs1", "profiles")


@pytest.mark.parametrize("query,members", [
    ("$select=name,fullPath", ["name", "fullPath"]),
    ("%24select=destination", ["destination"]),
    ("$select=name,%20pool,nothing", ["name", "pool"]),
    ("$select=name,profilesReference&expandSubcollections=true",
     ["name", "profilesReference"]),
])
def test_select_keeps_only_the_members_asked_for(sim, query, members):
    sim.seed(pools=[pool("p1")], virtuals=[virtual("vs1", "p1"), virtual("vs2", "p1")])
    collection = get_json(sim, VIRTUAL + "?" + query)
    assert collection["kind"] == "tm:ltm:virtual:virtualcollectionstate"
    assert [list(i) for i in collection["items"]] == [members, members]
    item = get_json(sim, VIRTUAL + "/~Common~vs2?" + query)
    assert list(item) == members
    assert item == collection["items"][1]
    if "profilesReference" in members:
        assert [i["name"] for i in item["profilesReference"]["items"]] == ["http", "tcp"]
