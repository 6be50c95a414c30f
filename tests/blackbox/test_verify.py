"""ltm-provision-verify against the device simulator over TLS, in validating
mode: rows in place after a run whatever forms the device writes back, each
kind of difference after the device was changed behind the tool's back,
duplicates, JSON Lines, a device that does not list subcollections, a
look-up that fails, option errors."""
import json
import re

import pytest

from conftest import HEADER, assert_usage_text, companion_path, run_named, usage_entries
from device_rows import EXPAND, POOL, VIRTUAL, lookups, rewrite, row, sent, with_members

VERIFY = "ltm-provision-verify"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "

USAGE_ENTRIES = usage_entries(json=(
    "  -json\n"
    "    \twrite one JSON object per row and a summary object (JSON Lines) instead of the "
    "table.\n"))


# Rows whose values the device writes back in forms of its own: a verify
# after the run must find every one of them in place.
FORMS_ROWS = [
    HEADER,
    row("vs_v6", "p_v6", destination="2001:0DB8:0:0::1.443", member="2001:db8:0::a.80"),
    row("vs_rd", "p_rd", destination="10.1.1.1%2:80", member="10.0.0.11%2:80 10.0.0.12%2:80"),
    row("vs_rd0", "p_rd0", destination="10.1.1.2%0:80", member="10.0.0.13%0:80"),
    row("vs_svc", "p_svc", destination="10.1.1.3:https", member="10.0.0.14:http 10.0.0.15:80"),
    row("vs_mon", "p_mon", destination="10.1.1.4:80", monitor="http and https",
        persistence="none"),
    row("vs_min", "p_min", destination="10.1.1.5:80", monitor="min 1 of { http https }",
        profile="/Common/http /Common/tcp"),
    row("vs_udp", "p_udp", destination="10.1.1.6:53", protocol="udp", profile="udp",
        member="10.0.0.16:53", monitor="gateway_icmp", persistence="source_addr"),
    ["vs_carry", "10.1.1.7:80", None, None, None, None, None, None, "p_carry", "10.0.0.17:53"],
]
FORMS_TABLE = (
    "ROW  VIRTUAL SERVER  POOL     RESULT\n"
    "2    vs_v6           p_v6     in place; other profiles: /Common/tcp\n"
    "3    vs_rd           p_rd     in place; other profiles: /Common/tcp\n"
    "4    vs_rd0          p_rd0    in place; other profiles: /Common/tcp\n"
    "5    vs_svc          p_svc    in place; other profiles: /Common/tcp\n"
    "6    vs_mon          p_mon    in place; other profiles: /Common/tcp\n"
    "7    vs_min          p_min    in place\n"
    "8    vs_udp          p_udp    in place\n"
    "9    vs_carry        p_carry  in place\n"
    "\n"
    "Rows: 8; in place: 8; missing: 0; pool missing: 0; virtual missing: 0; differ: 0; "
    "duplicates: 0.\n"
    "Every row is in place.\n"
)


def test_every_row_in_place_after_a_run_whatever_forms_the_device_writes_back(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    book = make_workbook(FORMS_ROWS)
    assert run_ltm(sim.ltm_args(book), sim=sim).returncode == 0
    # The device holds its own spellings, not the workbook's.
    shown = json.loads(sim.request("GET", VIRTUAL + "/~Common~vs_v6")[2])
    assert shown["destination"] == "/Common/2001:db8::1.443"
    state = sim.state()
    before = len(sim.requests())

    result = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == FORMS_TABLE
    assert sent(sim.requests()[before:]) == lookups(
        *[(r[0], r[8]) for r in FORMS_ROWS[1:]])
    assert sim.state() == state


def test_verify_before_a_run_finds_the_rows_missing(validating, run_companion, make_workbook):
    sim = validating
    sim.seed(pools=[{"name": "p3", "members": ["10.0.0.3:80"], "monitor": "http"}])
    book = make_workbook([HEADER, row("vs2", "p2"), row("vs3", "p3", member="10.0.0.3:80")])
    result = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == (
        "ROW  VIRTUAL SERVER  POOL  RESULT\n"
        "2    vs2             p2    missing\n"
        "3    vs3             p3    virtual missing\n"
        "\n"
        "Rows: 2; in place: 0; missing: 1; pool missing: 0; virtual missing: 1; differ: 0; "
        "duplicates: 0.\n"
        "Not in place: 2 of 2 rows; the first is row 2.\n")
    assert all(r.method == "GET" for r in sim.requests())


KIND_ROWS = [HEADER, row("vs1", "p1"), row("vs2", "p2", destination="10.1.0.2:80",
                                               member="10.0.0.2:80")]


@pytest.mark.parametrize("virtual, pool, result", [
    (with_members(destination="10.1.0.9:80"), None,
     'differs: destination: device "/Common/10.1.0.9:80", workbook "10.1.0.1:80"; '
     "other profiles: /Common/tcp"),
    (None, with_members(members=["10.0.0.1:80", "10.0.0.99:80"]),
     'differs: members: device "10.0.0.1:80 10.0.0.99:80", workbook "10.0.0.1:80"; '
     "other profiles: /Common/tcp"),
    (None, with_members(members=["10.0.0.1:8080"]),
     'differs: members: device "10.0.0.1:8080", workbook "10.0.0.1:80"; '
     "other profiles: /Common/tcp"),
    (None, with_members(monitor="https"),
     'differs: monitor: device "/Common/https ", workbook "http"; other profiles: /Common/tcp'),
    (None, with_members(monitor=None),
     'differs: monitor: device (absent), workbook "http"; other profiles: /Common/tcp'),
    (with_members(profiles=["tcp"], persist=[{"name": "source_addr"}]), None,
     'differs: persist: device "/Common/source_addr", workbook "cookie"; profiles: device '
     '"/Common/tcp", workbook "http"; other profiles: /Common/tcp'),
    (with_members(profiles=["http", "oneconnect"]), None,
     "in place; other profiles: /Common/oneconnect /Common/tcp"),
    (with_members(persist=[{"name": "source_addr"}]), None,
     'differs: persist: device "/Common/source_addr", workbook "cookie"; '
     "other profiles: /Common/tcp"),
    (with_members(persist=None, translatePort="disabled"), None,
     'differs: persist: device (absent), workbook "cookie"; translatePort: device "disabled", '
     'workbook "enabled"; other profiles: /Common/tcp'),
    (with_members(pool="p_other"), None,
     'differs: pool: device "/Common/p_other", workbook "p1"; other profiles: /Common/tcp'),
    (with_members(pool=None), lambda body: None,
     'differs: pool missing; pool: device (absent), workbook "p1"; other profiles: /Common/tcp'),
    (lambda body: None, None, "virtual missing"),
    (lambda body: None, lambda body: None, "missing"),
], ids=["destination", "member added", "member port", "monitor", "monitor removed",
        "profile removed", "profile added", "persistence", "persistence removed and a port flag",
        "another pool", "pool missing", "virtual missing", "missing"])
def test_each_change_behind_the_tools_back_is_found(validating, run_ltm, run_companion,
                                                    make_workbook, virtual, pool, result):
    sim = validating
    sim.seed(pools=[{"name": "p_other"}])
    book = make_workbook(KIND_ROWS)
    assert run_ltm(sim.ltm_args(book), sim=sim).returncode == 0
    rewrite(sim, "vs1", "p1", virtual=virtual, pool=pool)
    state = sim.state()

    found = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    lines = found.stdout.splitlines()
    assert lines[1] == "2    vs1             p1    " + result
    assert lines[2] == "3    vs2             p2    in place; other profiles: /Common/tcp"
    in_place = result.startswith("in place")
    assert found.returncode == (0 if in_place else 1), found
    assert found.stderr == ""
    assert lines[-1] == ("Every row is in place." if in_place
                         else "Not in place: 1 of 2 rows; the first is row 2.")
    assert sim.state() == state


def test_duplicates_are_not_looked_up(validating, run_ltm, run_companion, make_workbook):
    sim = validating
    book = make_workbook([
        HEADER, row("vs1", "p1"), row("vs2", "p2", destination="10.1.0.2:80"),
        row("vs1", "p3", destination="10.1.0.3:80"), row("vs4", "/Common/p2",
                                                         destination="10.1.0.4:80"),
        row("vs2", "p1", destination="10.1.0.5:80")])
    run_ltm(sim.ltm_args(book), sim=sim)  # stops at row 4
    before = len(sim.requests())
    result = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert result.returncode == 1
    assert result.stdout.splitlines()[3:6] == [
        "4    vs1             p3          duplicate of row 2",
        "5    vs4             /Common/p2  duplicate of row 3",
        "6    vs2             p1          duplicate of row 2",
    ]
    assert result.stdout.endswith(
        "Rows: 5; in place: 2; missing: 0; pool missing: 0; virtual missing: 0; differ: 0; "
        "duplicates: 3.\nNot in place: 3 of 5 rows; the first is row 4.\n")
    assert sent(sim.requests()[before:]) == lookups(("vs1", "p1"), ("vs2", "p2"))


def test_json_lines_parse_line_by_line(validating, run_ltm, run_companion, make_workbook):
    sim = validating
    rows = KIND_ROWS + [row("vs1", "p9", destination="10.1.0.9:80"),
                        row("vs_new", "p_new", destination="10.1.0.10:80")]
    provisioned = make_workbook(KIND_ROWS, name="two.xlsx")
    assert run_ltm(sim.ltm_args(provisioned), sim=sim).returncode == 0
    book = make_workbook(rows)
    rewrite(sim, "vs1", "p1", virtual=with_members(translateAddress="disabled",
                                                   profiles=["http", "clientssl"]),
            pool=with_members(members=["10.0.0.1:80", "2001:db8::5.80"], monitor="https"))
    result = run_companion(VERIFY, sim.ltm_args(book) + ["-json"], sim=sim)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout.endswith("}\n") and "\n\n" not in result.stdout
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert objects == [
        {"type": "row", "row": 2, "virtual": "vs1", "pool": "p1", "result": "differs",
         "differences": [
             {"field": "translateAddress", "device": "disabled", "workbook": "enabled"},
             {"field": "members", "device": ["10.0.0.1:80", "2001:db8::5.80"],
              "workbook": ["10.0.0.1:80"]},
             {"field": "monitor", "device": "/Common/https ", "workbook": "http"}],
         "otherProfiles": ["/Common/clientssl", "/Common/tcp"]},
        {"type": "row", "row": 3, "virtual": "vs2", "pool": "p2", "result": "in place",
         "otherProfiles": ["/Common/tcp"]},
        {"type": "row", "row": 4, "virtual": "vs1", "pool": "p9", "result": "duplicate",
         "duplicateOf": 2},
        {"type": "row", "row": 5, "virtual": "vs_new", "pool": "p_new", "result": "missing"},
        {"type": "summary", "rows": 4, "inPlace": 1, "missing": 1, "poolMissing": 0,
         "virtualMissing": 0, "differ": 1, "duplicates": 1, "firstNotInPlace": 2},
    ]
    # The device's absent values and unlisted subcollections are null.
    rewrite(sim, "vs1", "p1", pool=with_members(monitor=None))
    sim.script({"match": {"method": "GET", "path_prefix": VIRTUAL}, "status": 200,
                "body": json.dumps({"name": "vs1", "fullPath": "/Common/vs1",
                                    "destination": "/Common/10.1.0.1:80", "ipProtocol": "tcp",
                                    "pool": "/Common/p1", "translateAddress": "enabled",
                                    "translatePort": "enabled",
                                    "sourceAddressTranslation": {"type": "automap"},
                                    "persist": [{"name": "cookie", "partition": "Common"}],
                                    "profilesReference": {"link": "https://localhost/x"}})})
    again = run_companion(VERIFY, sim.ltm_args(book) + ["-json"], sim=sim)
    first = json.loads(again.stdout.splitlines()[0])
    assert first["differences"] == [
        {"field": "profiles", "device": None, "unlisted": True, "workbook": ["http"]},
        {"field": "members", "device": ["10.0.0.1:80", "2001:db8::5.80"],
         "workbook": ["10.0.0.1:80"]},
        {"field": "monitor", "device": None, "workbook": "http"}]
    assert "otherProfiles" not in first


def test_a_device_that_does_not_expand_subcollections_proves_nothing(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    book = make_workbook(KIND_ROWS[:2])
    assert run_ltm(sim.ltm_args(book), sim=sim).returncode == 0
    # The device's answers, without the items the query asked for.
    replies = []
    for path in (VIRTUAL + "/~Common~vs1", POOL + "/~Common~p1"):
        body = json.loads(sim.request("GET", path)[2])
        assert "items" not in json.dumps(body)
        replies.append({"match": {"method": "GET", "path_prefix": path}, "status": 200,
                        "body": json.dumps(body)})
    sim.script(*replies)
    result = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert result.returncode == 1
    assert result.stdout.splitlines()[1] == (
        '2    vs1             p1    differs: profiles: device (not listed), workbook "http"; '
        'members: device (not listed), workbook "10.0.0.1:80"')


def test_names_are_looked_up_by_full_path(validating, run_companion, make_workbook):
    sim = validating
    book = make_workbook([HEADER, row("/Lab/vs 1", "web pool"), row("vs%2", "/Common/p2")])
    result = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert result.stdout.splitlines()[1:3] == [
        '2    "/Lab/vs 1"     "web pool"  missing',
        "3    vs%2            /Common/p2  missing",
    ]
    assert sent(sim.requests()) == [
        "GET " + VIRTUAL + "/~Lab~vs%201" + EXPAND, "GET " + POOL + "/~Common~web%20pool" + EXPAND,
        "GET " + VIRTUAL + "/~Common~vs%252" + EXPAND, "GET " + POOL + "/~Common~p2" + EXPAND]


@pytest.mark.parametrize("script, password, message", [
    ({"match": {"method": "GET"}, "status": 500, "content_type": "text/html", "body": "x"},
     None, "cannot look up virtual server: http response error: 500 Internal Server Error"),
    ({"match": {"method": "GET", "path_prefix": POOL}, "status": 503,
      "content_type": "text/html", "body": "x"},
     None, "cannot look up pool: http response error: 503 Service Unavailable"),
    (None, "wrong",
     "cannot look up virtual server: http response error: 401 F5 Authorization Required"),
    ({"match": {"method": "GET"}, "status": 200, "body": "[]"},
     None, "cannot look up virtual server: the reply is no JSON object"),
    ({"match": {"method": "GET"}, "status": 200, "body": "{\"name\":"},
     None, "cannot look up virtual server: unexpected EOF"),
    ({"match": {"method": "GET"}, "status": 200, "body": "{\"name\":\"vs1\"}",
      "huge_body": 17 << 20},
     None, "cannot look up virtual server: the reply's body is larger than 16 MiB"),
], ids=["server error", "pool lookup fails", "login refused", "not an object", "cut short",
        "past the body cap"])
def test_a_lookup_that_fails_ends_with_the_fatal_line(validating, run_companion, make_workbook,
                                                      script, password, message):
    sim = validating
    if script:
        sim.script(script)
    book = make_workbook([HEADER, row("vs1", "p1"), row("vs2", "p2")])
    result = run_companion(VERIFY, sim.ltm_args(book, password=password), sim=sim)
    assert (result.returncode, result.stdout) == (1, "ROW  VIRTUAL SERVER  POOL  RESULT\n")
    assert re.fullmatch(LOG_HEAD + re.escape(message) + "\n", result.stderr), result.stderr
    assert "vs2" not in "".join(r.target for r in sim.requests())


def test_no_rows_and_a_workbook_that_cannot_be_opened(sim, run_companion, make_workbook,
                                                      tmp_path):
    empty = run_companion(VERIFY, sim.ltm_args(make_workbook([HEADER])), sim=sim)
    assert (empty.returncode, empty.stderr) == (0, "")
    assert empty.stdout == (
        "ROW  VIRTUAL SERVER  POOL  RESULT\n\n"
        "Rows: 0; in place: 0; missing: 0; pool missing: 0; virtual missing: 0; differ: 0; "
        "duplicates: 0.\nNo data rows: nothing to verify.\n")
    missing = run_companion(VERIFY, sim.ltm_args(tmp_path / "none.xlsx") + ["-json"], sim=sim)
    assert (missing.returncode, missing.stderr) == (1, "")
    assert missing.stdout == "open %s/none.xlsx: no such file or directory\n" % tmp_path
    assert sim.requests() == []


@pytest.mark.parametrize("args, message", [
    (["-json=maybe"], 'invalid boolean value "maybe" for -json: parse error'),
    (["-r", "3"], "flag provided but not defined: -r"),
    (["-f"], "flag needs an argument: -f"),
])
def test_option_errors_and_help_in_the_tools_style(ltm_binary, tmp_path, args, message):
    binary = companion_path(ltm_binary, VERIFY)
    assert_usage_text(run_named(binary, "bin/verify", args, tmp_path), "bin/verify",
                      USAGE_ENTRIES, message)
    assert_usage_text(run_named(binary, "./verify", ["-json", "-h"], tmp_path), "./verify",
                      USAGE_ENTRIES)
