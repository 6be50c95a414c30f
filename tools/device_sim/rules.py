"""What a fresh device accepts in a pool or a virtual server: the objects it
has out of the box, the values of its enumerated properties and the form of
its addresses. commands.py applies these rules in validating mode.

Each check raises DeviceFailure with the status and the message a device sends
for the fault. Where the device's text is known it is used as it is; the
others follow the device's "invalid property value" form (listed in README.md).
"""

import ipaddress
import re


class DeviceFailure(Exception):
    """A request the device refuses: its status and message, and the
    "apiError" of its error body (3 for the configuration's refusals, 1 for
    the REST framework's own)."""

    def __init__(self, status, message, api_error=3):
        super().__init__(message)
        self.status = status
        self.message = message
        self.api_error = api_error


# The monitors, profiles and persistence profiles of a freshly installed
# device, by name in /Common.
BUILTIN_MONITORS = ("http", "https", "tcp", "udp", "gateway_icmp", "icmp",
                    "tcp_half_open")
BUILTIN_PROFILES = ("http", "tcp", "udp", "sctp", "fastL4", "clientssl",
                    "serverssl", "oneconnect")
BUILTIN_PERSISTENCE = ("cookie", "source_addr", "dest_addr", "ssl", "universal",
                       "hash")
REFERENCE_KINDS = ("monitors", "profiles", "persistence")
# The client-side transport profiles of which a virtual server has exactly
# one, and the profiles that let it persist on a cookie: by name, as the
# device's own profiles are called (a custom profile of the kind is not
# recognised).
TRANSPORTS = ("/Common/tcp", "/Common/udp", "/Common/sctp")
HTTP_PROFILES = ("/Common/http",)
COOKIE = "/Common/cookie"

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

_MIN_OF = re.compile(r"^min\s+(\d+)\s+of\s*\{(.*)\}$", re.S)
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


def _port_number(text):
    """The port a device reads from `text` (digits or a service name), or
    None."""
    if text.isascii() and text.isdigit():
        return int(text) if int(text) <= 65535 else None
    return SERVICES.get(text)


class AddressPort:
    """An address and port as the device reads them: the partition written
    in front (None when none was), the address (an ipaddress object), the
    route domain (0 when none was written) and the port number."""

    def __init__(self, partition, address, route_domain, port):
        self.partition = partition
        self.address = address
        self.route_domain = route_domain
        self.port = port

    def key(self):
        """What makes two spellings one destination on the device: the
        partition does not count, %0 is no route domain, ports are numbers."""
        return (self.address, self.route_domain, self.port)

    def address_text(self):
        """The address as the device shows it: IPv6 compressed, the route
        domain only when it is not 0."""
        if self.address.version == 6 and self.address.ipv4_mapped is not None:
            # Python writes the embedded IPv4 address in hex; a device does not.
            text = "::ffff:%s" % self.address.ipv4_mapped
        else:
            text = str(self.address)
        if self.route_domain:
            text += "%%%d" % self.route_domain
        return text

    def text(self):
        """ADDRESS:PORT for IPv4, ADDRESS.PORT for IPv6, as a device shows
        them."""
        separator = ":" if self.address.version == 4 else "."
        return "%s%s%d" % (self.address_text(), separator, self.port)


def parse_address_port(text):
    """The AddressPort of `text` as a device writes them, or None: an optional
    /Partition/ in front, IPv4 "a.b.c.d:port" or IPv6 "addr.port", either
    with an optional route domain %N; the port a number or a service name."""
    if not isinstance(text, str):
        return None
    partition = None
    if text.startswith("/"):
        parts = text.split("/")
        if len(parts) != 3 or not parts[1]:
            return None
        partition, text = parts[1], parts[2]
    if text.count(":") == 1:
        address, port = text.split(":")
        version = 4
    elif "." in text:
        address, port = text.rsplit(".", 1)
        version = 6
    else:
        return None
    address, route_domain = _ROUTE_DOMAIN.match(address).groups()
    number = _port_number(port)
    # A "%" left in the address is no route domain (IPv6 would read it as
    # a scope).
    if number is None or "%" in address:
        return None
    try:
        parsed = ipaddress.ip_address(address)
    except ValueError:
        return None
    if parsed.version != version:
        return None
    return AddressPort(partition, parsed,
                       int(route_domain[1:]) if route_domain else 0, number)


def valid_address_port(text):
    """Whether `text` is an address and port as a device writes them (see
    parse_address_port)."""
    return parse_address_port(text) is not None


def _member_address(item):
    if isinstance(item, dict):
        return item.get("name")
    return item


def _name_of(item):
    if isinstance(item, dict):
        return item.get("name", "")
    return item


def read_monitor(value):
    """A pool's "monitor" as (minimum, names): "a" and "a and b" give
    (None, [names]), "min N of { a b }" gives (N, [names]); blank, and
    "none", which asks for no monitor, give (None, [])."""
    text = value.strip()
    if not text or text == "none":
        return None, []
    found = _MIN_OF.match(text)
    if found:
        return int(found.group(1)), found.group(2).split()
    return None, _AND.split(text)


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
        for name in read_monitor(monitor)[1]:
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


def check_destination(path, body, virtuals):
    """Raises DeviceFailure when the virtual server `body` (full path `path`)
    would listen where one of `virtuals` ({full path: body}) listens: the
    same destination, however written, and the same ipProtocol (absent is
    tcp, the device's default)."""
    mine = parse_address_port(body.get("destination"))
    if mine is None:
        return
    protocol = body.get("ipProtocol", "tcp")
    for other_path, other in virtuals.items():
        theirs = parse_address_port(other.get("destination"))
        if theirs is not None and theirs.key() == mine.key() and \
                other.get("ipProtocol", "tcp") == protocol:
            raise DeviceFailure(400, "01070333:3: Virtual Server %s illegally "
                                     "shares destination address, source address, "
                                     "service port, ip-protocol, and vlan with "
                                     "Virtual Server %s." % (path, other_path))


def check_transport(path, body):
    """Raises DeviceFailure when the profiles of the virtual server `body`
    (full path `path`) name more than one client-side transport: tcp, udp,
    sctp, not given the context "serverside"."""
    named = set()
    for item in _listed(body, "profiles"):
        name = _name_of(item)
        context = item.get("context") if isinstance(item, dict) else None
        if isinstance(name, str) and full_name(name) in TRANSPORTS and \
                context != "serverside":
            named.add(full_name(name))
    if len(named) > 1:
        raise DeviceFailure(400, "01070734:3: Configuration error: In Virtual "
                                 "Server (%s) Exactly 1 of (UDP Profile "
                                 "(clientside), TCP Profile (clientside), SCTP "
                                 "Profile (clientside)) must be specified" % path)


def check_cookie(body):
    """Raises DeviceFailure when the virtual server `body` persists on a
    cookie without an HTTP profile."""
    def names(key):
        return {full_name(n) for n in map(_name_of, _listed(body, key))
                if isinstance(n, str)}
    if COOKIE in names("persist") and not names("profiles") & set(HTTP_PROFILES):
        # The code is the simulator's; the text is a device's.
        raise DeviceFailure(400, "01070309:3: Cookie persistence requires an "
                                 "HTTP or FastHTTP profile to be associated "
                                 "with the virtual server.")


def _listed(body, key):
    value = body.get(key, [])
    return value if isinstance(value, list) else []
