"""What a fresh device accepts in a pool or a virtual server: the objects it
has out of the box, the values of its enumerated properties and the form of
its addresses. device.py applies these rules in validating mode.

Each check raises DeviceFailure with the status and the message a device sends
for the fault. Where the device's text is known it is used as it is; the
others follow the device's "invalid property value" form (listed in README.md).
"""

import ipaddress
import re


class DeviceFailure(Exception):
    """A command the device refuses: its status and message."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


# The monitors, profiles and persistence profiles of a freshly installed
# device, by name in /Common.
BUILTIN_MONITORS = ("http", "https", "tcp", "udp", "gateway_icmp", "icmp",
                    "tcp_half_open")
BUILTIN_PROFILES = ("http", "tcp", "udp", "fastL4", "clientssl", "serverssl",
                    "oneconnect")
BUILTIN_PERSISTENCE = ("cookie", "source_addr", "dest_addr", "ssl", "universal",
                       "hash")
REFERENCE_KINDS = ("monitors", "profiles", "persistence")

LOAD_BALANCING_MODES = (
    "round-robin", "ratio-member", "least-connections-member",
    "observed-member", "predictive-member", "ratio-node",
    "least-connections-node", "fastest-node", "observed-node",
    "predictive-node", "dynamic-ratio-member", "dynamic-ratio-node",
    "fastest-app-response", "least-sessions",
    "weighted-least-connections-member", "weighted-least-connections-node",
    "ratio-session", "ratio-least-connections-member",
    "ratio-least-connections-node")
IP_PROTOCOLS = ("tcp", "udp", "sctp", "any")
ENABLED_DISABLED = ("enabled", "disabled")
SNAT_TYPES = ("automap", "snat", "lsn", "none")

# Service names a device resolves in place of a port number.
SERVICES = {
    "any": 0, "ftp": 21, "ssh": 22, "telnet": 23, "smtp": 25, "domain": 53,
    "http": 80, "www": 80, "pop3": 110, "ntp": 123, "imap": 143, "snmp": 161,
    "ldap": 389, "https": 443, "smtps": 465, "syslog": 514, "ldaps": 636,
    "imaps": 993, "pop3s": 995, "mysql": 3306, "rdp": 3389, "http-alt": 8080,
}

_MIN_OF = re.compile(r"^min\s+\d+\s+of\s*\{(.*)\}$", re.S)
_AND = re.compile(r"\s+and\s+")
_ROUTE_DOMAIN = re.compile(r"^(.*?)(%\d+)?$", re.S)


def full_name(name):
    """/Common/NAME for a plain name; a name with a partition stays."""
    return name if name.startswith("/") else "/Common/" + name


def builtin_references():
    """{"monitors": {...}, "profiles": {...}, "persistence": {...}}: the full
    paths a fresh device has."""
    return {
        "monitors": {full_name(n) for n in BUILTIN_MONITORS},
        "profiles": {full_name(n) for n in BUILTIN_PROFILES},
        "persistence": {full_name(n) for n in BUILTIN_PERSISTENCE},
    }


def not_found(label, path):
    """The device's text for a reference or an object that is not there."""
    return "01020036:3: The requested %s (%s) was not found." % (label, path)


def _invalid(prop, value):
    shown = value if isinstance(value, str) else str(value)
    return DeviceFailure(400, 'invalid property value "%s":"%s"' % (prop, shown))


def _one_of(body, key, prop, allowed):
    if key not in body:
        return
    value = body[key]
    if not isinstance(value, str) or value not in allowed:
        raise _invalid(prop, value)


def _port(text):
    if text.isdigit():
        return int(text) <= 65535
    return text in SERVICES


def valid_address_port(text):
    """Whether `text` is an address and port as a device writes them:
    an optional /Partition/ in front, IPv4 "a.b.c.d:port" or IPv6
    "addr.port", either with an optional route domain %N; the port a number
    or a service name."""
    if not isinstance(text, str):
        return False
    if text.startswith("/"):
        parts = text.split("/")
        if len(parts) != 3 or not parts[1]:
            return False
        text = parts[2]
    if ":" in text and text.count(":") == 1:
        address, port, version = *text.split(":"), 4
    elif "." in text:
        address, port = text.rsplit(".", 1)
        version = 6
    else:
        return False
    address = _ROUTE_DOMAIN.match(address).group(1)
    if not _port(port):
        return False
    try:
        parsed = ipaddress.ip_address(address)
    except ValueError:
        return False
    return parsed.version == version


def _member_address(item):
    if isinstance(item, dict):
        return item.get("name")
    return item


def _name_of(item):
    if isinstance(item, dict):
        return item.get("name", "")
    return item


def _monitor_names(value):
    """The monitors named by a pool's "monitor": "a", "a and b" or
    "min N of { a b }"."""
    text = value.strip()
    if not text:
        return []
    found = _MIN_OF.match(text)
    if found:
        return found.group(1).split()
    return _AND.split(text)


def check_pool(body, references):
    """Raises DeviceFailure for the first value a fresh device refuses."""
    _one_of(body, "loadBalancingMode", "load-balancing-mode", LOAD_BALANCING_MODES)
    members = body.get("members", [])
    if not isinstance(members, list):
        raise _invalid("members", members)
    for item in members:
        address = _member_address(item)
        if not valid_address_port(address):
            raise _invalid("members", address)
    if "monitor" in body:
        monitor = body["monitor"]
        if not isinstance(monitor, str):
            raise _invalid("monitor", monitor)
        for name in _monitor_names(monitor):
            if full_name(name) not in references["monitors"]:
                raise DeviceFailure(400, "01070022:3: The monitor template %s was "
                                         "not found." % full_name(name))


def check_virtual(body, references):
    """Raises DeviceFailure for the first value a fresh device refuses (the
    pool is checked by the device itself)."""
    if "destination" in body and not valid_address_port(body["destination"]):
        raise _invalid("destination", body["destination"])
    _one_of(body, "ipProtocol", "ip-protocol", IP_PROTOCOLS)
    for key, kind, label in (("profiles", "profiles", "profile"),
                             ("persist", "persistence", "persistence profile")):
        items = body.get(key, [])
        if not isinstance(items, list):
            raise _invalid(key, items)
        for item in items:
            name = _name_of(item)
            if not isinstance(name, str):
                raise _invalid(key, name)
            if full_name(name) not in references[kind]:
                raise DeviceFailure(404, not_found(label, full_name(name)))
    translation = body.get("sourceAddressTranslation", {})
    if not isinstance(translation, dict):
        raise _invalid("source-address-translation", translation)
    _one_of(translation, "type", "source-address-translation type", SNAT_TYPES)
    _one_of(body, "translateAddress", "translate-address", ENABLED_DISABLED)
    _one_of(body, "translatePort", "translate-port", ENABLED_DISABLED)
