"""Tests of what the device simulator shows of its device group: the devices
it knows (/mgmt/tm/cm/device), its device groups and their devices, for a
standalone device, a device in its group and a device its group does not
hold, and what the last can and cannot do (sync status, config-sync)."""

import pytest

from sim_requests import POOL, config_sync, get_json, jbody, pool, sync_status

DEVICE = "/mgmt/tm/cm/device"
GROUPS = "/mgmt/tm/cm/device-group"
CM = "https://localhost/mgmt/tm/cm"
LOCAL = "bigip-sim.localdomain"
PEER = "bigip-sim-peer.localdomain"


def names(reply):
    return [i["name"] for i in reply["items"]]


def group_devices(sim, group):
    return names(get_json(sim, "%s/~Common~%s/devices" % (GROUPS, group)))


def test_a_standalone_device_knows_itself_and_its_trust_group_alone(sim):
    devices = get_json(sim, DEVICE)
    assert devices == {
        "kind": "tm:cm:device:devicecollectionstate",
        "selfLink": CM + "/device?ver=15.1.0",
        "items": [{"kind": "tm:cm:device:devicestate", "name": LOCAL, "partition": "Common",
                   "fullPath": "/Common/" + LOCAL, "generation": 1,
                   "selfLink": CM + "/device/~Common~%s?ver=15.1.0" % LOCAL,
                   "failoverState": "active", "managementIp": "192.0.2.10",
                   "selfDevice": "true"}]}
    assert get_json(sim, "%s/~Common~%s" % (DEVICE, LOCAL)) == devices["items"][0]
    groups = get_json(sim, GROUPS)
    assert (groups["kind"], names(groups)) == (
        "tm:cm:device-group:device-groupcollectionstate", ["device_trust_group"])
    assert groups["items"][0]["type"] == "sync-only"
    assert group_devices(sim, "device_trust_group") == [LOCAL]
    for path, message in (
            (GROUPS + "/~Common~dg1",
             "01020036:3: The requested device group (/Common/dg1) was not found."),
            (GROUPS + "/dg1/devices",
             "01020036:3: The requested device group (/Common/dg1) was not found."),
            ("%s/~Common~%s" % (DEVICE, PEER),
             "01020036:3: The requested device (/Common/%s) was not found." % PEER)):
        status, _, body = sim.request("GET", path)
        assert (status, jbody(body)["code"], jbody(body)["message"]) == (404, 404, message)


def test_a_device_in_its_group_shows_the_group_with_both_devices(sim_factory):
    device = sim_factory(device_group="dg1")
    listed = get_json(device, DEVICE)["items"]
    assert [(d["name"], d["selfDevice"], d["failoverState"]) for d in listed] == [
        (LOCAL, "true", "active"), (PEER, "false", "standby")]
    assert listed[1]["managementIp"] == "192.0.2.11"
    group = get_json(device, GROUPS + "/~Common~dg1")
    link = CM + "/device-group/~Common~dg1/devices?ver=15.1.0"
    assert group == {
        "kind": "tm:cm:device-group:device-groupstate", "name": "dg1", "partition": "Common",
        "fullPath": "/Common/dg1", "generation": 1,
        "selfLink": CM + "/device-group/~Common~dg1?ver=15.1.0",
        "autoSync": "disabled", "fullLoadOnSync": "false", "type": "sync-failover",
        "devicesReference": {"link": link, "isSubcollection": True}}
    members = get_json(device, GROUPS + "/~Common~dg1/devices")
    assert (members["kind"], members["selfLink"]) == (
        "tm:cm:device-group:devices:devicescollectionstate", link)
    assert members["items"][0] == {
        "kind": "tm:cm:device-group:devices:devicesstate", "name": LOCAL,
        "partition": "Common", "fullPath": "/Common/" + LOCAL, "generation": 1,
        "selfLink": CM + "/device-group/~Common~dg1/devices/~Common~%s?ver=15.1.0" % LOCAL}
    assert names(members) == [LOCAL, PEER]
    expanded = get_json(device, GROUPS + "/dg1?expandSubcollections=true")
    assert expanded["devicesReference"]["items"] == members["items"]
    groups = get_json(device, GROUPS)
    assert [(g["name"], g["type"]) for g in groups["items"]] == [
        ("dg1", "sync-failover"), ("device_trust_group", "sync-only")]
    assert group_devices(device, "device_trust_group") == [LOCAL, PEER]


@pytest.mark.parametrize("name", ["~Common~dg1", "dg1", "%7ECommon%7Edg1", "%2FCommon%2Fdg1"])
def test_a_group_is_found_however_the_uri_names_it(sim, name):
    sim.mode(device_group="dg1")
    assert get_json(sim, "%s/%s" % (GROUPS, name))["fullPath"] == "/Common/dg1"
    assert sim.request("GET", "%s/~Common~dg2" % GROUPS)[0] == 404
    assert sim.request("GET", "%s/~Lab~dg1" % GROUPS)[0] == 404


def test_select_keeps_the_members_asked_for(sim):
    sim.mode(device_group="dg1")
    assert get_json(sim, DEVICE + "?$select=name,selfDevice")["items"] == [
        {"name": LOCAL, "selfDevice": "true"}, {"name": PEER, "selfDevice": "false"}]
    assert get_json(sim, GROUPS + "/~Common~dg1?$select=name,type") == {
        "name": "dg1", "type": "sync-failover"}


def test_a_device_its_group_does_not_hold_reads_standalone_and_cannot_sync(sim_factory):
    device = sim_factory(device_group="dg1", extra_args=["--not-in-group"])
    assert device.mode()["device_in_group"] is False
    # The device knows the group and its peer; the group holds the peer only.
    assert names(get_json(device, DEVICE)) == [LOCAL, PEER]
    assert group_devices(device, "dg1") == [PEER]
    assert group_devices(device, "device_trust_group") == [LOCAL, PEER]
    device.request("POST", POOL, pool("p1"))
    status = sync_status(device)
    assert (status["status"], status["mode"], status["color"]) == (
        "Standalone", "standalone", "black")
    got, _, body = config_sync(device, "dg1")
    assert (got, jbody(body)["message"]) == (
        400, "01071038:3: Device group (/Common/dg1) does not contain this device "
             "(/Common/bigip-sim.localdomain).")
    got, _, body = config_sync(device, "dg2")
    assert (got, jbody(body)["message"]) == (
        400, "01070734:3: Configuration error: Device group (/Common/dg2) not found.")
    # Put in its group, it syncs; reset returns to the start-up model.
    device.mode(device_in_group=True, sync_seconds=0)
    assert group_devices(device, "dg1") == [LOCAL, PEER]
    assert sync_status(device)["status"] == "In Sync"
    assert config_sync(device, "dg1")[0] == 200
    device.reset()
    assert group_devices(device, "dg1") == [PEER]


def test_a_device_taken_out_of_its_group_for_one_test(sim):
    sim.mode(device_group="dg1")
    sim.request("POST", POOL, pool("p1"))
    assert sync_status(sim)["status"] == "Changes Pending"
    sim.mode(device_in_group=False)
    assert sync_status(sim)["status"] == "Standalone"
    assert config_sync(sim, "/Common/dg1")[0] == 400
    sim.reset()
    assert sim.mode()["device_in_group"] is True


@pytest.mark.parametrize("method", ["POST", "PATCH", "DELETE"])
def test_the_groups_are_read_only(sim, method):
    sim.mode(device_group="dg1")
    for path in (DEVICE, GROUPS + "/~Common~dg1"):
        status, _, body = sim.request(method, path, {"name": "x"})
        assert (status, jbody(body)["code"]) == (405, 405)
    assert group_devices(sim, "dg1") == [LOCAL, PEER]
