"""How the device shows its pools and virtual servers in its replies.

The device keeps objects exactly as they were posted (GET /_sim/state shows
them so); a device's own replies show them as a BIG-IP does: its members
first (kind, name, partition, fullPath, generation, selfLink), values in
the device's own spelling (full paths, numeric ports, compressed IPv6), the
defaults it fills in, and lists held in subcollections (pool members,
virtual server profiles and policies) shown as links, their items only with
?expandSubcollections=true.
"""

import copy
import urllib.parse

import rules

VERSION = "15.1.0"
BASE = "https://localhost/mgmt/tm/ltm"

KINDS = {"pool": "tm:ltm:pool:poolstate", "virtual": "tm:ltm:virtual:virtualstate"}

# Which posted list each subcollection holds, by collection.
SUBCOLLECTIONS = {"pool": ("members",), "virtual": ("policies", "profiles")}

# Values a device shows for what was not posted.
POOL_DEFAULTS = {
    "allowNat": "yes", "allowSnat": "yes", "ignorePersistedWeight": "disabled",
    "ipTosToClient": "pass-through", "ipTosToServer": "pass-through",
    "linkQosToClient": "pass-through", "linkQosToServer": "pass-through",
    "loadBalancingMode": "round-robin", "minActiveMembers": 0, "minUpMembers": 0,
    "minUpMembersAction": "failover", "minUpMembersChecking": "disabled",
    "queueDepthLimit": 0, "queueOnConnectionLimit": "disabled",
    "queueTimeLimit": 0, "reselectTries": 0, "serviceDownAction": "none",
    "slowRampTime": 10,
}
VIRTUAL_DEFAULTS = {
    "addressStatus": "yes", "autoLasthop": "default", "cmpEnabled": "yes",
    "connectionLimit": 0, "enabled": True, "evictionProtected": "disabled",
    "gtmScore": 0, "ipProtocol": "tcp", "mirror": "disabled",
    "mobileAppTunnel": "disabled", "nat64": "disabled", "rateLimit": "disabled",
    "rateLimitDstMask": 0, "rateLimitMode": "object", "rateLimitSrcMask": 0,
    "serviceDownImmediateAction": "none", "sourceAddressTranslation": {"type": "none"},
    "sourcePort": "preserve", "synCookieStatus": "not-activated",
    "translateAddress": "enabled", "translatePort": "enabled", "vlansDisabled": True,
}
MEMBER_DEFAULTS = {
    "connectionLimit": 0, "dynamicRatio": 1, "ephemeral": "false",
    "fqdn": {"autopopulate": "disabled"}, "inheritProfile": "enabled",
    "logging": "disabled", "monitor": "default", "priorityGroup": 0,
    "rateLimit": "disabled", "ratio": 1, "session": "user-enabled",
    "state": "unchecked",
}
# A posted flag that replaces the default flag of the other meaning.
OPPOSITES = {"disabled": "enabled", "vlansEnabled": "vlansDisabled"}
# Either flag of such a pair, and the other one (a change of one drops it).
FLAG_PAIRS = dict(OPPOSITES, **{v: k for k, v in OPPOSITES.items()})
# The context a device gives a profile of these built-in kinds.
PROFILE_CONTEXTS = {"clientssl": "clientside", "serverssl": "serverside"}
# A virtual server whose profiles name none of these gets one from the device.
TRANSPORT_PROFILES = ("tcp", "udp", "fastL4", "sctp")
# Members of the device's header, never taken from a posted body.
HEADER = ("kind", "name", "partition", "fullPath", "generation", "selfLink")


class Options:
    """What the query of a GET asks for: expandSubcollections and $select
    (None for all members); the rest of the query is ignored."""

    def __init__(self, query=""):
        values = urllib.parse.parse_qs(query or "", keep_blank_values=True)
        self.expand = any(v.lower() == "true"
                          for v in values.get("expandSubcollections", []))
        names = [n.strip() for v in values.get("$select", []) for n in v.split(",")]
        self.select = [n for n in names if n] or None

    def pick(self, shown):
        if self.select is None:
            return shown
        return {k: v for k, v in shown.items() if k in self.select}


def split_path(path):
    """("Common", "name") of "/Common/name"."""
    _, partition, name = path.split("/", 2)
    return partition, name


def escaped(path):
    """The path as it appears in a device URI: /Common/a -> ~Common~a."""
    return path.replace("/", "~")


def item_link(collection, path):
    return "%s/%s/%s?ver=%s" % (BASE, collection, escaped(path), VERSION)


def subcollection_link(collection, path, sub):
    return "%s/%s/%s/%s?ver=%s" % (BASE, collection, escaped(path), sub, VERSION)


def header(kind, path, link):
    partition, name = split_path(path)
    return {"kind": kind, "name": name, "partition": partition, "fullPath": path,
            "generation": 1, "selfLink": link}


def subcollection(collection_name, path, obj, sub, options):
    """A GET of one object's subcollection (members, profiles, policies)."""
    out = {"kind": "%s:%s:%scollectionstate" % (
               KINDS[collection_name].rsplit(":", 1)[0], sub, sub),
           "selfLink": subcollection_link(collection_name, path, sub)}
    items = [options.pick(i) for i in sub_items(collection_name, path, obj, sub)]
    if items:
        out["items"] = items
    return out


def shown(collection_name, path, obj, expand=False):
    """One pool or virtual server as the device shows it."""
    if collection_name == "pool":
        properties = _pool_properties(path, obj)
    else:
        properties = _virtual_properties(path, obj)
    out = header(KINDS[collection_name], path, item_link(collection_name, path))
    out.update((k, properties[k]) for k in sorted(properties))
    for sub in SUBCOLLECTIONS[collection_name]:
        reference = {"link": subcollection_link(collection_name, path, sub),
                     "isSubcollection": True}
        items = sub_items(collection_name, path, obj, sub) if expand else []
        if items:
            reference["items"] = items
        out[sub + "Reference"] = reference
    return out


def _posted_properties(obj, defaults, collection_name):
    """The defaults, then every posted member but the header, the posted
    lists a subcollection holds and references the device writes itself."""
    out = copy.deepcopy(defaults)
    skipped = set(HEADER)
    for sub in SUBCOLLECTIONS[collection_name]:
        skipped.update((sub, sub + "Reference"))
    for key, value in obj.items():
        if key in skipped:
            continue
        out.pop(OPPOSITES.get(key), None)
        out[key] = copy.deepcopy(value)
    return out


def _pool_properties(path, obj):
    out = _posted_properties(obj, POOL_DEFAULTS, "pool")
    if "monitor" in out and isinstance(out["monitor"], str):
        text = monitor_text(out["monitor"])
        if text:
            out["monitor"] = text
        else:
            del out["monitor"]
    return out


def monitor_text(value):
    """A pool's monitor rule as a device shows it: full paths, one blank at
    the end ("/Common/http and /Common/https ", "min 1 of { /Common/http } ")."""
    minimum, names = rules.read_monitor(value)
    names = [rules.full_name(n) for n in names]
    if not names:
        return ""
    if minimum is not None:
        return "min %d of { %s } " % (minimum, " ".join(names))
    return " and ".join(names) + " "


def _virtual_properties(path, obj):
    out = _posted_properties(obj, VIRTUAL_DEFAULTS, "virtual")
    own_partition = split_path(path)[0]
    destination = rules.parse_address_port(obj.get("destination"))
    if destination is not None:
        partition = destination.partition or own_partition
        out["destination"] = "/%s/%s" % (partition, destination.text())
    ipv6 = destination is not None and destination.address.version == 6
    domain = "%%%d" % destination.route_domain \
        if destination is not None and destination.route_domain else ""
    out.setdefault("source", ("::%s/0" if ipv6 else "0.0.0.0%s/0") % domain)
    out.setdefault("mask", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" if ipv6
                   else "255.255.255.255")
    pool = obj.get("pool")
    if isinstance(pool, str):
        if pool:
            out["pool"] = rules.full_name(pool)
            out["poolReference"] = {"link": item_link("pool", out["pool"])}
        else:
            del out["pool"]
    persist = obj.get("persist")
    if isinstance(persist, list):
        if persist:
            out["persist"] = [_persist_item(item, i == 0)
                              for i, item in enumerate(persist)]
        else:
            del out["persist"]
    translation = obj.get("sourceAddressTranslation")
    if isinstance(translation, dict):
        translation = copy.deepcopy(translation)
        translation.setdefault("type", "none")
        if isinstance(translation.get("pool"), str) and translation["pool"]:
            translation["pool"] = rules.full_name(translation["pool"])
        out["sourceAddressTranslation"] = translation
    return out


def _persist_item(item, first):
    name = item.get("name") if isinstance(item, dict) else item
    if not isinstance(name, str):
        return copy.deepcopy(item)
    partition, base = split_path(rules.full_name(name))
    return {"name": base, "partition": partition, "tmDefault": "yes" if first else "no"}


def sub_items(collection_name, path, obj, sub):
    """The items of one subcollection of an object, in the order posted."""
    posted = obj.get(sub)
    posted = posted if isinstance(posted, list) else []
    kind = "%s:%s:%sstate" % (KINDS[collection_name].rsplit(":", 1)[0], sub, sub)
    base = "%s/%s/%s/%s" % (BASE, collection_name, escaped(path), sub)
    if sub == "members":
        return [_member_item(kind, base, path, item) for item in posted
                if isinstance(_name(item), str)]
    items = [_named_item(kind, base, item) for item in posted
             if isinstance(_name(item), str)]
    if sub == "profiles":
        names = {i["name"] for i in items}
        protocol = obj.get("ipProtocol", "tcp")
        if not names & set(TRANSPORT_PROFILES) and protocol in ("tcp", "udp"):
            # The device gives every tcp or udp virtual server a transport
            # profile of its own when none was named.
            items.append(_named_item(kind, base, protocol))
        for item in items:
            item["context"] = _context(item)
    return items


def _name(item):
    return item.get("name") if isinstance(item, dict) else item


def _named_item(kind, base, item):
    path = rules.full_name(_name(item))
    out = header(kind, path, "%s/%s?ver=%s" % (base, escaped(path), VERSION))
    if isinstance(item, dict):
        out.update((k, copy.deepcopy(v)) for k, v in item.items() if k not in HEADER)
    return out


def _context(item):
    if isinstance(item.get("context"), str):
        return item["context"]
    return PROFILE_CONTEXTS.get(item["name"], "all")


def member_path(pool_path, item):
    """The full path a device gives a member of the pool `pool_path` written
    as `item` (a name, or an object with "name" and maybe "partition"): the
    partition written in front of it, else the item's, else the pool's; the
    address and port in the device's spelling (10.0.0.5%2:80,
    2001:db8::1.80). Two spellings of one member give one path."""
    name = _name(item)
    parsed = rules.parse_address_port(name)
    partition = split_path(pool_path)[0]
    if isinstance(item, dict) and isinstance(item.get("partition"), str) \
            and item["partition"]:
        partition = item["partition"]
    if parsed is not None:
        partition = parsed.partition or partition
        name = parsed.text()
    elif name.startswith("/") and name.count("/") == 2:
        partition, name = split_path(name)
    return "/%s/%s" % (partition, name)


def member(pool_path, obj, path):
    """The member item of the pool `obj` whose full path is `path` (as
    member_path gives it), as the members subcollection shows it; None when
    the pool has none."""
    for item in sub_items("pool", pool_path, obj, "members"):
        if item["fullPath"] == path:
            return item
    return None


def _member_item(kind, base, pool_path, item):
    path = member_path(pool_path, item)
    out = header(kind, path, "%s/%s?ver=%s" % (base, escaped(path), VERSION))
    parsed = rules.parse_address_port(_name(item))
    if parsed is not None:
        out["address"] = parsed.address_text()
    properties = copy.deepcopy(MEMBER_DEFAULTS)
    if isinstance(item, dict):
        properties.update((k, copy.deepcopy(v)) for k, v in item.items()
                          if k not in HEADER)
    out.update((k, properties[k]) for k in sorted(properties))
    return out
