"""ltm-provision-apply converging rows that differ, against the device
simulator over TLS, in validating mode: each field a row carries, changed
behind the tool's back or in the workbook, is brought to the workbook in a
transaction of the row's own that sends only what differs (PATCH of the
pool and the virtual server, members added before the old ones are removed
in the pool's members subcollection), and judged by the device in a
validate-only transaction with -check; half-present rows; the device's own
spellings, which are no difference; a change the device refuses stops the
apply at its row, and applying after the fix completes the workbook; a
destination freed by an earlier row; -check on a device without
validate-only transactions; JSON Lines; the transport profile that follows
a new protocol."""
import json
import re

import pytest

from conftest import HEADER
from device_rows import EXPAND, POOL, VIRTUAL, lookups, posted, rewrite, row, sent, with_members
from test_apply import (APPLY, COLUMNS, COORDINATION, TCP, TX, modified_lines, numbered_rows,
                        provision, seed_pool_missing, table)
from test_verify import FORMS_ROWS

VERIFY = "ltm-provision-verify"
VS3 = VIRTUAL + "/~Common~vs3"
P3 = POOL + "/~Common~p3"
MEMBERS3 = P3 + "/members"
NAMES = [("vs2", "p2"), ("vs3", "p3"), ("vs4", "p4")]
ROWS = [HEADER] + numbered_rows(range(2, 5))
COMMIT = b'{"state":"VALIDATING"}\n'
VALIDATE = b'{"state":"VALIDATING","validateOnly":true}\n'


def changed(rows, number, **cells):
    """`rows` with row `number`'s cells named by their column titles set."""
    out = [list(r) for r in rows]
    for title, value in cells.items():
        out[number - 1][COLUMNS.index(title)] = value
    return out


def patch(sim, collection, name, fields):
    """Changes an object on the device at once, outside any transaction."""
    status, _, body = sim.request("PATCH", "%s/~Common~%s" % (collection, name), value=fields)
    assert status == 200, body


def add_member(sim, pool, member):
    status, _, body = sim.request("POST", "%s/~Common~%s/members" % (POOL, pool),
                                  value={"name": member})
    assert status == 200, body


def create(sim, collection, body):
    status, _, reply = sim.request("POST", collection, value=body)
    assert status == 200, reply


def other_pool(sim):
    """vs3 uses the pool p_other, which the workbook does not name."""
    create(sim, POOL, {"name": "p_other", "members": ["10.0.0.7:80"], "monitor": "http"})
    patch(sim, VIRTUAL, "vs3", {"pool": "p_other"})


def member_names(pool):
    return [m if isinstance(m, str) else m["name"] for m in pool.get("members", [])]


def shown_profiles(sim, name):
    """The full paths of the profiles the device shows on virtual server `name`."""
    status, _, body = sim.request("GET", "%s/~Common~%s%s" % (VIRTUAL, name, EXPAND))
    assert status == 200, body
    shown = json.loads(body)
    return shown["ipProtocol"], [p["fullPath"] for p in shown["profilesReference"]["items"]]


def assert_one_transaction(requests, names, expected, validate_only=False):
    """`requests`, all that one apply sent, are the lookups of `names`, then
    one transaction: opened, the `expected` (method, target, body) queued in
    it with its id, and committed; with -check the commit validates only and
    the transaction is deleted."""
    assert sent(requests[:2 * len(names)]) == lookups(*names)
    written = requests[2 * len(names):]
    ids = [r.target.rsplit("/", 1)[1] for r in written
           if r.method == "PATCH" and r.target.startswith(TX + "/")]
    trans_id = ids[0] if ids else "(no commit)"
    want = [("POST", TX, None, b"{}\n")]
    want += [(method, target, trans_id, body) for method, target, body in expected]
    want.append(("PATCH", "%s/%s" % (TX, trans_id), None, VALIDATE if validate_only else COMMIT))
    if validate_only:
        want.append(("DELETE", "%s/%s" % (TX, trans_id), None, b""))
    assert [(r.method, r.target, r.header(COORDINATION), r.body) for r in written] == want


def assert_reads_only(sim, run_companion, book, names, args=()):
    """An apply of `book` that finds every row in place: only the lookups,
    and the device as it was."""
    state = sim.state()
    before = len(sim.requests())
    result = run_companion(APPLY, sim.ltm_args(book) + list(args), sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout.endswith("Every row is in place: %s.\n" % (
        "apply would change nothing" if "-check" in args else "nothing was changed")), result
    assert sent(sim.requests()[before:]) == lookups(*names)
    assert sim.state() == state


def assert_row_3_converges(sim, run_companion, book, text, expected, pool="p3"):
    """Rows 2 and 4 of `book` are in place and row 3 (vs3 and `pool`) is
    not, as `text` says: -check has the device judge the change and changes
    nothing, the apply makes it in one transaction of `expected` requests,
    the verify then finds the workbook, and a second apply only reads."""
    names = [("vs2", "p2"), ("vs3", pool), ("vs4", "p4")]

    def lines(result):
        return [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", pool, result),
                (4, "vs4", "p4", "in place" + TCP)]

    state = sim.state()
    before = len(sim.requests())
    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (checked.returncode, checked.stderr) == (0, ""), checked
    would = re.sub(r"^(pool|virtual) created", r"\1 would be created", text)
    assert checked.stdout == table(lines("would be modified: " + would),
                                   "in place: 2; would be modified: 1",
                                   "Apply would bring every row in place.")
    assert sim.state() == state
    assert_one_transaction(sim.requests()[before:], names, expected, validate_only=True)

    before = len(sim.requests())
    applied = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (applied.returncode, applied.stderr) == (0, ""), applied
    assert applied.stdout == modified_lines("vs3") + table(
        lines("modified: " + text), "in place: 2; modified: 1", "Every row is in place.")
    assert_one_transaction(sim.requests()[before:], names, expected)

    verified = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert (verified.returncode, verified.stderr) == (0, ""), verified
    assert_reads_only(sim, run_companion, book, names)


# Each field of a row: a change behind the tool's back (or None), the row's
# cells in the workbook apply then reads (or none changed), what the apply
# says of row 3 after "modified: ", the requests of its transaction, and
# what the device then holds as (collection, name, member, value).
FIELDS = [
    pytest.param(
        lambda sim: patch(sim, VIRTUAL, "vs3", {"destination": "10.1.0.33:80"}), {},
        'destination: device "/Common/10.1.0.33:80", workbook "10.1.0.3:80"' + TCP,
        [("PATCH", VS3, b'{"destination":"10.1.0.3:80"}\n')],
        [("virtuals", "vs3", "destination", "10.1.0.3:80")], id="destination"),
    pytest.param(
        None, {"Vs_IP_Protocol": "udp"},
        'ipProtocol: device "tcp", workbook "udp"' + TCP,
        # The profiles go along, without the device's tcp: it sets udp.
        [("PATCH", VS3, b'{"ipProtocol":"udp","profiles":["http"]}\n')],
        [("virtuals", "vs3", "ipProtocol", "udp"), ("virtuals", "vs3", "profiles", ["http"])],
        id="ipProtocol tcp to udp"),
    pytest.param(
        None, {"Profiles": "http clientssl"},
        'profiles: device "/Common/http /Common/tcp", workbook "http clientssl"' + TCP,
        [("PATCH", VS3, b'{"profiles":["http","clientssl"]}\n')],
        [("virtuals", "vs3", "profiles", ["http", "clientssl"])], id="profile added"),
    pytest.param(
        lambda sim: patch(sim, VIRTUAL, "vs3", {"profiles": ["http", "oneconnect"]}),
        {"Profiles": "http clientssl"},
        'profiles: device "/Common/http /Common/oneconnect /Common/tcp", workbook '
        '"http clientssl"; other profiles: /Common/oneconnect /Common/tcp',
        [("PATCH", VS3, b'{"profiles":["http","clientssl","/Common/oneconnect"]}\n')],
        [("virtuals", "vs3", "profiles", ["http", "clientssl", "/Common/oneconnect"])],
        id="another team's profile stays"),
    pytest.param(
        lambda sim: rewrite(sim, "vs3", "p3", virtual=with_members(translateAddress="disabled")),
        {}, 'translateAddress: device "disabled", workbook "enabled"' + TCP,
        [("PATCH", VS3, b'{"translateAddress":"enabled"}\n')],
        [("virtuals", "vs3", "translateAddress", "enabled")], id="translateAddress"),
    pytest.param(
        None, {"Translate_Port": "disabled"},
        'translatePort: device "enabled", workbook "disabled"' + TCP,
        [("PATCH", VS3, b'{"translatePort":"disabled"}\n')],
        [("virtuals", "vs3", "translatePort", "disabled")], id="translatePort"),
    pytest.param(
        lambda sim: patch(sim, VIRTUAL, "vs3", {"sourceAddressTranslation": {"type": "none"}}),
        {}, 'sourceAddressTranslation.type: device "none", workbook "automap"' + TCP,
        [("PATCH", VS3, b'{"sourceAddressTranslation":{"type":"automap"}}\n')],
        [("virtuals", "vs3", "sourceAddressTranslation", {"type": "automap"})], id="snat type"),
    pytest.param(
        lambda sim: patch(sim, VIRTUAL, "vs3", {"persist": [{"name": "source_addr"}]}), {},
        'persist: device "/Common/source_addr", workbook "cookie"' + TCP,
        [("PATCH", VS3, b'{"persist":[{"name":"cookie"}]}\n')],
        [("virtuals", "vs3", "persist", [{"name": "cookie"}])], id="persistence to another"),
    pytest.param(
        None, {"Persistence": "none"},
        'persist: device "/Common/cookie", workbook (none)' + TCP,
        [("PATCH", VS3, b'{"persist":[]}\n')],
        [("virtuals", "vs3", "persist", [])], id="persistence to none"),
    pytest.param(
        other_pool, {}, 'pool: device "/Common/p_other", workbook "p3"' + TCP,
        [("PATCH", VS3, b'{"pool":"p3"}\n')],
        [("virtuals", "vs3", "pool", "p3")], id="another pool"),
    pytest.param(
        None, {"Pool_Member": "10.0.0.3:80 10.0.0.9:80"},
        'members: device "10.0.0.3:80", workbook "10.0.0.3:80 10.0.0.9:80"' + TCP,
        [("POST", MEMBERS3, b'{"name":"10.0.0.9:80"}\n')],
        [("pools", "p3", "members", ["10.0.0.3:80", "10.0.0.9:80"])], id="member added"),
    pytest.param(
        lambda sim: add_member(sim, "p3", "10.0.0.8:80"), {},
        'members: device "10.0.0.3:80 10.0.0.8:80", workbook "10.0.0.3:80"' + TCP,
        [("DELETE", MEMBERS3 + "/~Common~10.0.0.8:80", b"")],
        [("pools", "p3", "members", ["10.0.0.3:80"])], id="member removed"),
    pytest.param(
        lambda sim: add_member(sim, "p3", "10.0.0.8%2:80"), {},
        'members: device "10.0.0.3:80 10.0.0.8%2:80", workbook "10.0.0.3:80"' + TCP,
        # The route domain's "%" escaped in the path.
        [("DELETE", MEMBERS3 + "/~Common~10.0.0.8%252:80", b"")],
        [("pools", "p3", "members", ["10.0.0.3:80"])], id="member in a route domain removed"),
    pytest.param(
        lambda sim: add_member(sim, "p3", "2001:db8::8.80"), {},
        'members: device "10.0.0.3:80 2001:db8::8.80", workbook "10.0.0.3:80"' + TCP,
        [("DELETE", MEMBERS3 + "/~Common~2001:db8::8.80", b"")],
        [("pools", "p3", "members", ["10.0.0.3:80"])], id="IPv6 member removed"),
    pytest.param(
        None, {"Pool_Member": "10.0.0.9:80"},
        'members: device "10.0.0.3:80", workbook "10.0.0.9:80"' + TCP,
        # The new member before the old one goes: the pool is never empty.
        [("POST", MEMBERS3, b'{"name":"10.0.0.9:80"}\n'),
         ("DELETE", MEMBERS3 + "/~Common~10.0.0.3:80", b"")],
        [("pools", "p3", "members", ["10.0.0.9:80"])], id="member replaced"),
    pytest.param(
        None, {"Pool_Member": "10.0.0.9:80 10.0.0.9:80"},
        'members: device "10.0.0.3:80", workbook "10.0.0.9:80 10.0.0.9:80"' + TCP,
        [("POST", MEMBERS3, b'{"name":"10.0.0.9:80"}\n'),
         ("DELETE", MEMBERS3 + "/~Common~10.0.0.3:80", b"")],
        [("pools", "p3", "members", ["10.0.0.9:80"])], id="one member named twice"),
    pytest.param(
        # One member, as the verify reads them: the device has it once.
        None, {"Pool_Member": "10.0.0.9:80 10.0.0.9:http"},
        'members: device "10.0.0.3:80", workbook "10.0.0.9:80 10.0.0.9:http"' + TCP,
        [("POST", MEMBERS3, b'{"name":"10.0.0.9:80"}\n'),
         ("DELETE", MEMBERS3 + "/~Common~10.0.0.3:80", b"")],
        [("pools", "p3", "members", ["10.0.0.9:80"])],
        id="one member named twice in two spellings"),
    pytest.param(
        None, {"Pool_Monitor": "gateway_icmp"},
        'monitor: device "/Common/http ", workbook "gateway_icmp"' + TCP,
        [("PATCH", P3, b'{"monitor":"gateway_icmp"}\n')],
        [("pools", "p3", "monitor", "gateway_icmp")], id="monitor to another"),
    pytest.param(
        None, {"Pool_Monitor": "none"},
        'monitor: device "/Common/http ", workbook "none"' + TCP,
        [("PATCH", P3, b'{"monitor":""}\n')],
        [("pools", "p3", "monitor", "")], id="monitor to none"),
    pytest.param(
        lambda sim: patch(sim, POOL, "p3", {"monitor": ""}), {},
        'monitor: device (absent), workbook "http"' + TCP,
        [("PATCH", P3, b'{"monitor":"http"}\n')],
        [("pools", "p3", "monitor", "http")], id="monitor put back"),
    pytest.param(
        lambda sim: patch(sim, POOL, "p3", {"loadBalancingMode": "least-connections-member"}),
        {}, 'loadBalancingMode: device "least-connections-member", workbook "round-robin"' + TCP,
        [("PATCH", P3, b'{"loadBalancingMode":"round-robin"}\n')],
        [("pools", "p3", "loadBalancingMode", "round-robin")], id="lbmode"),
    pytest.param(
        lambda sim: (
            other_pool(sim),
            patch(sim, VIRTUAL, "vs3", {"destination": "10.1.0.33:80",
                                        "persist": [{"name": "source_addr"}],
                                        "sourceAddressTranslation": {"type": "none"},
                                        "translateAddress": "disabled"}),
            patch(sim, POOL, "p3", {"loadBalancingMode": "ratio-member", "monitor": "https"}),
            add_member(sim, "p3", "10.0.0.8:80")),
        {"Vs_IP_Protocol": "udp", "Profiles": "http clientssl", "Translate_Port": "disabled",
         "Pool_Member": "10.0.0.9:80 10.0.0.10:80"},
        'destination: device "/Common/10.1.0.33:80", workbook "10.1.0.3:80"; '
        'ipProtocol: device "tcp", workbook "udp"; '
        'persist: device "/Common/source_addr", workbook "cookie"; '
        'pool: device "/Common/p_other", workbook "p3"; '
        'profiles: device "/Common/http /Common/tcp", workbook "http clientssl"; '
        'sourceAddressTranslation.type: device "none", workbook "automap"; '
        'translateAddress: device "disabled", workbook "enabled"; '
        'translatePort: device "enabled", workbook "disabled"; '
        'loadBalancingMode: device "ratio-member", workbook "round-robin"; '
        'members: device "10.0.0.3:80 10.0.0.8:80", workbook "10.0.0.9:80 10.0.0.10:80"; '
        'monitor: device "/Common/https ", workbook "http"' + TCP,
        # The pool first, its new members before the old ones go; each body
        # in the order of a run's.
        [("PATCH", P3, b'{"loadBalancingMode":"round-robin","monitor":"http"}\n'),
         ("POST", MEMBERS3, b'{"name":"10.0.0.9:80"}\n'),
         ("POST", MEMBERS3, b'{"name":"10.0.0.10:80"}\n'),
         ("DELETE", MEMBERS3 + "/~Common~10.0.0.3:80", b""),
         ("DELETE", MEMBERS3 + "/~Common~10.0.0.8:80", b""),
         ("PATCH", VS3, b'{"destination":"10.1.0.3:80","ipProtocol":"udp",'
                        b'"persist":[{"name":"cookie"}],"pool":"p3",'
                        b'"profiles":["http","clientssl"],'
                        b'"sourceAddressTranslation":{"type":"automap"},'
                        b'"translateAddress":"enabled","translatePort":"disabled"}\n')],
        [("pools", "p3", "members", ["10.0.0.9:80", "10.0.0.10:80"]),
         ("pools", "p3", "monitor", "http"), ("virtuals", "vs3", "pool", "p3"),
         ("virtuals", "vs3", "destination", "10.1.0.3:80")],
        id="every field at once"),
]


@pytest.mark.parametrize("change, cells, text, expected, holds", FIELDS)
def test_each_field_that_differs_is_changed_in_place_and_only_it(
        validating, run_ltm, run_companion, make_workbook, change, cells, text, expected, holds):
    sim = validating
    provision(sim, run_ltm, make_workbook(ROWS, name="first.xlsx"))
    if change:
        change(sim)
    book = make_workbook(changed(ROWS, 3, **cells))
    assert_row_3_converges(sim, run_companion, book, text, expected)
    for collection, name, member, value in holds:
        held = posted(sim, collection, name)
        assert (member_names(held) if member == "members" else held.get(member)) == value, held


def posted_bodies(sim):
    """The bodies of the pools and virtual servers a run posted, by name."""
    return {r.json()["name"]: r.body for r in sim.requests()
            if r.method == "POST" and r.target in (POOL, VIRTUAL)}


def pool_missing_virtual_differs(sim):
    patch(sim, VIRTUAL, "vs3", {"translatePort": "disabled"})
    seed_pool_missing(sim, "vs3", "p3")


# A row half there: the device's change, the workbook's cells, the apply's
# words, and the requests of the row's transaction from the run's bodies.
HALF_PRESENT = [
    pytest.param(
        pool_missing_virtual_differs, {}, "p3",
        'pool created; translatePort: device "disabled", workbook "enabled"' + TCP,
        lambda run: [("POST", POOL, run["p3"]),
                     ("PATCH", VS3, b'{"translatePort":"enabled"}\n')],
        id="pool missing, virtual differs"),
    pytest.param(
        lambda sim: rewrite(sim, "vs3", "p3", virtual=lambda body: None, pool=with_members(
            loadBalancingMode="ratio-member", members=["10.0.0.8:80"])), {}, "p3",
        'virtual created; loadBalancingMode: device "ratio-member", workbook "round-robin"; '
        'members: device "10.0.0.8:80", workbook "10.0.0.3:80"',
        lambda run: [("PATCH", P3, b'{"loadBalancingMode":"round-robin"}\n'),
                     ("POST", MEMBERS3, b'{"name":"10.0.0.3:80"}\n'),
                     ("DELETE", MEMBERS3 + "/~Common~10.0.0.8:80", b""),
                     ("POST", VIRTUAL, run["vs3"])],
        id="virtual missing, pool differs"),
    pytest.param(
        lambda sim: rewrite(sim, "vs3", "p3", pool=lambda body: None,
                            virtual=with_members(pool=None)), {}, "p3",
        'pool created; pool: device (absent), workbook "p3"' + TCP,
        lambda run: [("POST", POOL, run["p3"]), ("PATCH", VS3, b'{"pool":"p3"}\n')],
        id="pool missing, virtual without a pool"),
    pytest.param(
        None, {"Pool_Name": "p9"}, "p9",
        'pool created; pool: device "/Common/p3", workbook "p9"' + TCP,
        lambda run: [("POST", POOL, run["p3"].replace(b'"name":"p3"', b'"name":"p9"')),
                     ("PATCH", VS3, b'{"pool":"p9"}\n')],
        id="workbook names a new pool"),
]


@pytest.mark.parametrize("change, cells, pool, text, expected", HALF_PRESENT)
def test_a_half_present_row_gets_its_missing_object_and_the_other_changed(
        validating, run_ltm, run_companion, make_workbook, change, cells, pool, text, expected):
    sim = validating
    provision(sim, run_ltm, make_workbook(ROWS, name="first.xlsx"))
    run = posted_bodies(sim)
    if change:
        change(sim)
    book = make_workbook(changed(ROWS, 3, **cells))
    assert_row_3_converges(sim, run_companion, book, text, expected(run), pool=pool)
    assert posted(sim, "virtuals", "vs3")["pool"] == pool
    assert member_names(posted(sim, "pools", pool)) == ["10.0.0.3:80"]


# Objects another tool posted in spellings of their own, and the row that
# names them: the device shows them in its forms and the verify reads them
# as the workbook's. (pool body, virtual server body, row, the table's
# words.)
CANONICAL = row("vs3", "p3", destination="10.1.0.3:80", member="10.0.0.3:80")
POOL_BODY = {"name": "p3", "members": ["10.0.0.3:80"], "monitor": "http",
             "loadBalancingMode": "round-robin"}
VIRTUAL_BODY = {"name": "vs3", "destination": "10.1.0.3:80", "ipProtocol": "tcp", "pool": "p3",
                "profiles": ["http"], "persist": [{"name": "cookie"}],
                "sourceAddressTranslation": {"type": "automap"}, "translateAddress": "enabled",
                "translatePort": "enabled"}
DEVICE_FORMS = [
    pytest.param(dict(POOL_BODY, members=["/Common/10.0.0.3%0:80"], monitor="/Common/http"),
                 dict(VIRTUAL_BODY, destination="/Common/10.1.0.3%0:80", pool="/Common/p3",
                      profiles=["/Common/http"], persist=[{"name": "/Common/cookie"}]),
                 CANONICAL, "in place" + TCP, id="route domain 0 and full paths"),
    pytest.param(dict(POOL_BODY, members=["10.0.0.3:http"]),
                 dict(VIRTUAL_BODY, destination="10.1.0.3:http"),
                 CANONICAL, "in place" + TCP, id="service names"),
    pytest.param(dict(POOL_BODY, members=["2001:DB8:0::A.80", "2001:0db8:0:0::b.80"]),
                 dict(VIRTUAL_BODY, destination="2001:0db8:0:0:0:0:0:3.443"),
                 row("vs3", "p3", destination="2001:db8::3.443",
                     member="2001:db8::a.80 2001:db8::b.80"),
                 "in place" + TCP, id="IPv6 spellings"),
    pytest.param(POOL_BODY, dict(VIRTUAL_BODY, ipProtocol="udp"),
                 row("vs3", "p3", destination="10.1.0.3:80", member="10.0.0.3:80",
                     protocol="udp"),
                 "in place; other profiles: /Common/udp", id="the device's transport profile"),
    pytest.param(POOL_BODY, dict(VIRTUAL_BODY, profiles=["oneconnect", "http"]),
                 CANONICAL, "in place; other profiles: /Common/oneconnect /Common/tcp",
                 id="another team's profile"),
    pytest.param(dict(POOL_BODY, monitor="/Common/https and /Common/http"), VIRTUAL_BODY,
                 row("vs3", "p3", destination="10.1.0.3:80", member="10.0.0.3:80",
                     monitor="http and https"),
                 "in place" + TCP, id="monitors in another order"),
    pytest.param({k: v for k, v in POOL_BODY.items() if k != "monitor"},
                 {k: v for k, v in VIRTUAL_BODY.items() if k != "persist"},
                 row("vs3", "p3", destination="10.1.0.3:80", member="10.0.0.3:80",
                     monitor="none", persistence="none"),
                 "in place" + TCP, id="no monitor and no persistence"),
]


@pytest.mark.parametrize("pool_body, virtual_body, cells, result", DEVICE_FORMS)
def test_the_devices_own_forms_are_no_difference(validating, run_companion, make_workbook,
                                                 pool_body, virtual_body, cells, result):
    sim = validating
    create(sim, POOL, pool_body)
    create(sim, VIRTUAL, virtual_body)
    book = make_workbook([HEADER, cells])
    state = sim.state()
    before = len(sim.requests())
    for args in (["-check"], []):
        applied = run_companion(APPLY, sim.ltm_args(book) + args, sim=sim)
        assert (applied.returncode, applied.stderr) == (0, ""), applied
        assert applied.stdout == table(
            [(2, "vs3", "p3", result)], "in place: 1", "Every row is in place: %s." % (
                "apply would change nothing" if args else "nothing was changed"))
    assert sent(sim.requests()[before:]) == lookups(("vs3", "p3")) * 2
    assert sim.state() == state


def test_a_workbook_in_forms_of_its_own_is_in_place_after_a_run(validating, run_ltm,
                                                               run_companion, make_workbook):
    sim = validating
    book = make_workbook(FORMS_ROWS)
    provision(sim, run_ltm, book)
    names = [(r[0], r[8]) for r in FORMS_ROWS[1:]]
    assert_reads_only(sim, run_companion, book, names, ["-check"])
    assert_reads_only(sim, run_companion, book, names)


# A change of row 3 the device refuses: row 3 as provisioned, its cells in
# the workbook, the device's message, the target of its change, and the
# fix with what the apply then says of the row.
# A new protocol: row 3 as provisioned, its cells in the workbook, the
# virtual server's PATCH, and the protocol and profiles the device then shows.
PROTOCOLS = [
    pytest.param(None, {}, {"Vs_IP_Protocol": "udp"},
                 b'{"ipProtocol":"udp","profiles":["http"]}\n',
                 ("udp", ["/Common/http", "/Common/udp"]), id="tcp to udp"),
    pytest.param({"profiles": ["http", "oneconnect"]}, {}, {"Vs_IP_Protocol": "udp"},
                 b'{"ipProtocol":"udp","profiles":["http","/Common/oneconnect"]}\n',
                 ("udp", ["/Common/http", "/Common/oneconnect", "/Common/udp"]),
                 id="tcp to udp beside another team's profile"),
    pytest.param(None, {"protocol": "udp", "profile": "udp", "persistence": "source_addr"},
                 {"Vs_IP_Protocol": "tcp", "Profiles": "tcp"},
                 b'{"ipProtocol":"tcp","profiles":["tcp"]}\n',
                 ("tcp", ["/Common/tcp"]), id="udp named to tcp named"),
]


@pytest.mark.parametrize("change, provisioned, cells, body, shown", PROTOCOLS)
def test_a_new_protocol_leaves_only_its_transport_profile_on_the_device(
        validating, run_ltm, run_companion, make_workbook, change, provisioned, cells, body,
        shown):
    sim = validating
    rows = [list(r) for r in ROWS]
    rows[2] = row("vs3", "p3", destination="10.1.0.3:80", member="10.0.0.3:80", **provisioned)
    provision(sim, run_ltm, make_workbook(rows, name="first.xlsx"))
    if change:
        patch(sim, VIRTUAL, "vs3", change)
    book = make_workbook(changed(rows, 3, **cells))
    before = len(sim.requests())
    applied = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (applied.returncode, applied.stderr) == (0, ""), applied
    assert [r.body for r in sim.requests()[before:] if r.target == VS3] == [body]
    # The device's own view, which the verify reads too.
    assert shown_profiles(sim, "vs3") == shown
    verified = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert (verified.returncode, verified.stderr) == (0, ""), verified
