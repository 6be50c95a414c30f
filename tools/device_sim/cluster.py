"""The devices and device groups the device knows, as a device shows them in
GET /mgmt/tm/cm/device and /mgmt/tm/cm/device-group: what a check reads to
learn whether the device can config-sync to a group.

The device is bigip-sim.localdomain. Standalone (no device_group), it knows
itself alone and the device_trust_group every device has, holding only it.
With a device_group it has a peer, bigip-sim-peer.localdomain, in its trust
domain (device_trust_group holds both) and knows the sync-failover group
NAME, which holds both devices, or only the peer when the model's
device_in_group is false. config.py keeps the group's sync status and runs
the config-sync. Reads only: nothing here changes.
"""

import urllib.parse

from commands import full_path
from config import LOCAL_DEVICE, PEER_DEVICE
from rules import DeviceFailure, not_found
from shapes import VERSION, Options, escaped, header

BASE = "https://localhost/mgmt/tm/cm"
TRUST_GROUP = "device_trust_group"
# Simulator's wording: the management addresses (documentation addresses,
# which nothing should reach).
MANAGEMENT_IPS = {LOCAL_DEVICE: "192.0.2.10", PEER_DEVICE: "192.0.2.11"}


def read(kind, name, devices, group, in_group, query):
    """The reply to GET /mgmt/tm/cm/KIND[/NAME] (KIND "device" or
    "device-group"; NAME as in the URI), or with `devices` of a group's
    devices subcollection, on a device in `group` (None: standalone) as
    `in_group` says; 404 for an object it does not know."""
    options = Options(query)
    if kind == "device":
        known = _devices(group)
        if name is None:
            return _collection("device", [options.pick(_device(d))
                                          for d in known])
        path = _path(name)
        if path not in ["/Common/" + d for d in known]:
            # Simulator's wording.
            raise DeviceFailure(404, not_found("device", path))
        return options.pick(_device(path.split("/")[2]))
    groups = _groups(group, in_group)
    if name is None:
        return _collection("device-group", [
            options.pick(_group(g, groups[g], options.expand)) for g in groups])
    path = _path(name)
    found = [g for g in groups if "/Common/" + g == path]
    if not found:
        raise DeviceFailure(404, not_found("device group", path))
    if not devices:
        return options.pick(_group(found[0], groups[found[0]], options.expand))
    return {"kind": "tm:cm:device-group:devices:devicescollectionstate",
            "selfLink": _link("device-group", found[0], "devices"),
            "items": [options.pick(i) for i in _members(found[0], groups[found[0]])]}


def _path(name):
    return full_path(urllib.parse.unquote(name))


def _devices(group):
    return [LOCAL_DEVICE] + ([PEER_DEVICE] if group is not None else [])


def _groups(group, in_group):
    """{name: (type, autoSync, [device names])} of the groups the device
    knows, the configured one first."""
    out = {}
    if group is not None:
        out[group] = ("sync-failover", "disabled",
                      _devices(group) if in_group else [PEER_DEVICE])
    out.setdefault(TRUST_GROUP, ("sync-only", "enabled", _devices(group)))
    return out


def _link(kind, name, sub=None):
    tail = "/" + sub if sub else ""
    return "%s/%s/%s%s?ver=%s" % (BASE, kind, escaped("/Common/" + name), tail,
                                  VERSION)


def _collection(kind, items):
    return {"kind": "tm:cm:%s:%scollectionstate" % (kind, kind),
            "selfLink": "%s/%s?ver=%s" % (BASE, kind, VERSION), "items": items}


def _device(name):
    out = header("tm:cm:device:devicestate", "/Common/" + name, _link("device", name))
    out.update({"failoverState": "active" if name == LOCAL_DEVICE else "standby",
                "managementIp": MANAGEMENT_IPS[name],
                # Texts, as a device writes them.
                "selfDevice": "true" if name == LOCAL_DEVICE else "false"})
    return out


def _group(name, known, expand):
    kind, auto_sync, devices = known
    out = header("tm:cm:device-group:device-groupstate", "/Common/" + name,
                 _link("device-group", name))
    reference = {"link": _link("device-group", name, "devices"),
                 "isSubcollection": True}
    if expand:
        reference["items"] = _members(name, known)
    out.update({"autoSync": auto_sync, "fullLoadOnSync": "false", "type": kind,
                "devicesReference": reference})
    return out


def _members(group_name, known):
    base = _link("device-group", group_name, "devices").split("?")[0]
    return [header("tm:cm:device-group:devices:devicesstate", "/Common/" + d,
                   "%s/%s?ver=%s" % (base, escaped("/Common/" + d), VERSION))
            for d in known[2]]
