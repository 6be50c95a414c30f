"""ltm-provision-apply against the device simulator over TLS, in validating
mode: an empty device gets every row exactly as a run sends it, a second
apply only reads, a row removed behind the tool's back is the only one
created, a row that differs or is half there is changed in place, a row
that repeats an earlier row's name blocks every change, a failure stops at
its row and applying again completes the workbook, JSON Lines, no rows,
option errors."""
import json
import re

import pytest

from conftest import HEADER, assert_usage_text, companion_path, run_named, usage_entries
from device_rows import POOL, VIRTUAL, lookups, posted, rewrite, row, sent, with_members

APPLY = "ltm-provision-apply"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
TX = "/mgmt/tm/transaction"
COORDINATION = "X-F5-REST-Coordination-Id"
TYPO = "transaction failed:01020036:3: The requested profile (/Common/htpp) was not found."
TCP = "; other profiles: /Common/tcp"

USAGE_ENTRIES = usage_entries(check=(
    "  -check\n"
    "    \tchange nothing: show what apply would do, the device judging the rows to create or "
    "change in validate-only transactions that are deleted.\n"), json=(
    "  -json\n"
    "    \twrite one JSON object per row and a summary object (JSON Lines) instead of the "
    "table.\n"))

# Rows of several shapes; row 3 carries most of its values over from row 2.
SHAPED_ROWS = [
    HEADER,
    row("vs_web", "p_web", destination="10.1.0.1:443", profile="http clientssl",
        member="10.0.0.1:80 10.0.0.2:80"),
    ["vs_carry", "10.1.0.2:80", None, None, None, "disabled", None, "none", "p_carry"],
    row("vs_dns", "p_dns", destination="10.1.0.3:53", protocol="udp", profile="udp",
        member="10.0.0.3:53", monitor="gateway_icmp", persistence="source_addr"),
]
SHAPED_NAMES = [("vs_web", "p_web"), ("vs_carry", "p_carry"), ("vs_dns", "p_dns")]


def numbered_rows(numbers, typos=()):
    return [row("vs%d" % i, "p%d" % i, destination="10.1.0.%d:80" % i,
                member="10.0.0.%d:80" % i, profile="htpp" if i in typos else "http")
            for i in numbers]


def table(lines, summary, outcome):
    """The apply's table: (row, virtual, pool, result) lines in columns as
    wide as the verify's, then the summary and the closing sentence."""
    width_v = max(len("VIRTUAL SERVER"), *(len(v) for _, v, _, _ in lines))
    width_p = max(len("POOL"), *(len(p) for _, _, p, _ in lines))
    text = "ROW  %s  %s  RESULT\n" % ("VIRTUAL SERVER".ljust(width_v), "POOL".ljust(width_p))
    for number, vs, pool, result in lines:
        text += "%s  %s  %s  %s\n" % (str(number).ljust(3), vs.ljust(width_v),
                                      pool.ljust(width_p), result)
    return text + "\nRows: %d; %s.\n%s\n" % (len(lines), summary, outcome)


def created_lines(*names):
    return "".join("virtualserver name %s create success.\n" % name for name in names)


def modified_lines(*names):
    return "".join("virtualserver name %s modify success.\n" % name for name in names)


def summary(**counts):
    """The summary object of the apply's JSON Lines: every count 0 but those
    given, stopRow null and changed false unless given."""
    out = {"type": "summary", "rows": 0}
    for key in ("inPlace", "created", "modified", "wouldBeCreated", "wouldBeModified", "refused",
                "failed", "notCreated", "notModified", "missing", "poolMissing",
                "virtualMissing", "differ", "duplicates"):
        out[key] = 0
    out.update(stopRow=None, changed=False)
    out.update(counts)
    return out


COLUMNS = ["Virtual_Name", "Vs_Destination", "Vs_IP_Protocol", "Profiles", "Translate_Address",
           "Translate_Port", "Snat_Type", "Persistence", "Pool_Name", "Pool_Member",
           "Pool_Monitor", "Pool_Lbmode"]


def columns(cells):
    """The "columns" of a row whose twelve cells are all filled: its list
    cells split at blanks."""
    out = dict(zip(COLUMNS, cells))
    for name in ("Profiles", "Pool_Member"):
        out[name] = out[name].split(" ")
    return out


def changes(requests):
    """The requests that change the device as comparable tuples: method,
    target and headers with each transaction id replaced by its place among
    the ids seen, and the body bytes."""
    ids = {}

    def number(text):
        return re.sub(r"\d{6,}", lambda m: "#%d" % ids.setdefault(m.group(), len(ids)), text)

    return [(r.method, number(r.target),
             [(k, number(v) if k.lower() == COORDINATION.lower() else v) for k, v in r.headers],
             r.body)
            for r in requests if r.method != "GET"]


def fatal_text(stderr):
    """The message of the one fatal line on standard error."""
    match = re.fullmatch(LOG_HEAD + "(.*)\n", stderr)
    assert match, stderr
    return match.group(1)


def provision(sim, run_ltm, book):
    result = run_ltm(sim.ltm_args(book), sim=sim)
    assert result.returncode == 0, result


def objects_of(sim):
    state = sim.state()
    return state["pools"], state["virtuals"]


@pytest.mark.parametrize("json_lines", [False, True], ids=["table", "json"])
def test_an_empty_device_gets_every_row_exactly_as_a_run_sends_it(
        validating, run_ltm, run_companion, make_workbook, json_lines):
    sim = validating
    book = make_workbook(SHAPED_ROWS)
    result = run_companion(APPLY, sim.ltm_args(book) + (["-json"] if json_lines else []),
                           sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    if json_lines:
        objects = [json.loads(line) for line in result.stdout.splitlines()]
        assert [(o["row"], o["virtual"], o["result"]) for o in objects[:-1]] == [
            (2, "vs_web", "created"), (3, "vs_carry", "created"), (4, "vs_dns", "created")]
        assert (objects[-1]["created"], objects[-1]["changed"]) == (3, True)
    else:
        assert result.stdout == created_lines("vs_web", "vs_carry", "vs_dns") + table(
            [(2, "vs_web", "p_web", "created"), (3, "vs_carry", "p_carry", "created"),
             (4, "vs_dns", "p_dns", "created")],
            "created: 3", "Every row is in place.")
    applied = sim.requests()
    assert sent(applied[:6]) == lookups(*SHAPED_NAMES)
    assert all(r.method != "GET" for r in applied[6:])
    applied_objects = objects_of(sim)

    sim.reset()
    sim.mode(validating=True)
    provision(sim, run_ltm, book)
    assert changes(applied[6:]) == changes(sim.requests())
    assert len(changes(applied)) == 12
    assert objects_of(sim) == applied_objects


@pytest.mark.parametrize("json_lines", [False, True], ids=["table", "json"])
def test_a_second_apply_only_reads(validating, run_ltm, run_companion, make_workbook,
                                   json_lines):
    sim = validating
    book = make_workbook(SHAPED_ROWS)
    provision(sim, run_ltm, book)
    state = sim.state()
    before = len(sim.requests())

    result = run_companion(APPLY, sim.ltm_args(book) + (["-json"] if json_lines else []),
                           sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert sent(sim.requests()[before:]) == lookups(*SHAPED_NAMES)
    assert sim.state() == state
    if not json_lines:
        assert result.stdout == table(
            [(2, "vs_web", "p_web", "in place" + TCP), (3, "vs_carry", "p_carry", "in place" + TCP),
             (4, "vs_dns", "p_dns", "in place")],
            "in place: 3", "Every row is in place: nothing was changed.")
        return
    assert [json.loads(line) for line in result.stdout.splitlines()] == [
        {"type": "row", "row": 2, "virtual": "vs_web", "pool": "p_web", "result": "in place",
         "otherProfiles": ["/Common/tcp"]},
        {"type": "row", "row": 3, "virtual": "vs_carry", "pool": "p_carry",
         "result": "in place", "otherProfiles": ["/Common/tcp"]},
        {"type": "row", "row": 4, "virtual": "vs_dns", "pool": "p_dns", "result": "in place"},
        summary(rows=3, inPlace=3)]


def test_a_row_removed_behind_the_tools_back_is_the_only_one_created(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows(range(2, 5)))
    provision(sim, run_ltm, book)
    first_run = sim.requests()
    old_pool, old_virtual = posted(sim, "pools", "p3"), posted(sim, "virtuals", "vs3")
    rewrite(sim, "vs3", "p3", virtual=lambda body: None, pool=lambda body: None)
    before = len(sim.requests())

    result = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == created_lines("vs3") + table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "created"),
         (4, "vs4", "p4", "in place" + TCP)],
        "in place: 2; created: 1", "Every row is in place.")
    requests = sim.requests()[before:]
    assert sent(requests[:6]) == lookups(("vs2", "p2"), ("vs3", "p3"), ("vs4", "p4"))
    # Row 3's four requests as the run sent them, and nothing else.
    assert changes(requests[6:]) == changes(first_run[4:8])
    assert (posted(sim, "pools", "p3"), posted(sim, "virtuals", "vs3")) == (old_pool,
                                                                          old_virtual)


def seed_pool_missing(sim, vs_name, pool_name):
    """Leaves the row's virtual server on the device, naming its pool, and
    removes the pool (a device refuses that; a seed does not)."""
    virtual = posted(sim, "virtuals", vs_name)
    for path, name in ((VIRTUAL, vs_name), (POOL, pool_name)):
        assert sim.request("DELETE", "%s/~Common~%s" % (path, name))[0] == 200
    sim.seed(virtuals=[virtual])


# Changes behind the tool's back to row 3, what the apply says of them, and
# the requests that bring the row back: only what differs.
CHANGES_IN_PLACE = [
    (lambda sim: rewrite(sim, "vs3", "p3", pool=with_members(monitor="https")),
     'monitor: device "/Common/https ", workbook "http"' + TCP,
     [("PATCH", POOL + "/~Common~p3", b'{"monitor":"http"}\n')]),
    (lambda sim: rewrite(sim, "vs3", "p3", virtual=with_members(translateAddress="disabled")),
     'translateAddress: device "disabled", workbook "enabled"' + TCP,
     [("PATCH", VIRTUAL + "/~Common~vs3", b'{"translateAddress":"enabled"}\n')]),
    (lambda sim: rewrite(sim, "vs3", "p3", virtual=lambda body: None),
     "virtual created", [("POST", VIRTUAL, None)]),
    (lambda sim: seed_pool_missing(sim, "vs3", "p3"), "pool created" + TCP,
     [("POST", POOL, None)]),
]


@pytest.mark.parametrize("change, result, requests", CHANGES_IN_PLACE,
                         ids=["pool differs", "virtual differs", "virtual missing",
                              "pool missing"])
def test_a_row_that_differs_or_is_half_there_is_changed_in_place(
        validating, run_ltm, run_companion, make_workbook, change, result, requests):
    sim = validating
    rows = [HEADER] + numbered_rows(range(2, 5))
    provision(sim, run_ltm, make_workbook(rows[:3], name="first.xlsx"))
    change(sim)
    state = sim.state()
    book = make_workbook(rows)
    lines = [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "would be modified: " + result),
             (4, "vs4", "p4", "would be created")]
    lines[1] = (3, "vs3", "p3", "would be modified: " + result.replace("created",
                                                                          "would be created"))
    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (checked.returncode, checked.stderr) == (0, ""), checked
    assert checked.stdout == table(lines, "in place: 1; would be created: 1; would be modified: 1",
                                   "Apply would bring every row in place.")
    assert sim.state() == state

    before = len(sim.requests())
    applied = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (applied.returncode, applied.stderr) == (0, ""), applied
    assert applied.stdout == modified_lines("vs3") + created_lines("vs4") + table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "modified: " + result),
         (4, "vs4", "p4", "created")],
        "in place: 1; created: 1; modified: 1", "Every row is in place.")
    written = [r for r in sim.requests()[before:] if r.method != "GET"]
    # Row 3 in a transaction of its own: opened, the change, committed.
    assert [(r.method, r.target) for r in written[:1]] == [("POST", TX)]
    assert [(r.method, r.target, r.body if body else None)
            for r, (_, _, body) in zip(written[1:-5], requests)] == requests
    assert len(written[1:-5]) == len(requests)
    assert written[-5].method == "PATCH" and written[-5].target.startswith(TX + "/")
    assert all(r.header(COORDINATION) for r in written[1:-5])

    # The row as a run creates it, and nothing more to do.
    before = len(sim.requests())
    again = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (again.returncode, again.stdout.splitlines()[-1]) == (
        0, "Every row is in place: nothing was changed."), again
    assert {r.method for r in sim.requests()[before:]} == {"GET"}
    verified = run_companion("ltm-provision-verify", sim.ltm_args(book), sim=sim)
    assert verified.returncode == 0, verified


def test_a_duplicate_blocks_every_change_and_every_row_is_counted(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    provision(sim, run_ltm, make_workbook([HEADER] + numbered_rows((2, 3)), name="first.xlsx"))
    rewrite(sim, "vs2", "p2", pool=lambda body: None, virtual=with_members(pool=None))
    state = sim.state()
    before = len(sim.requests())
    # Row 5 names row 3's virtual server; row 4 is missing.
    book = make_workbook([HEADER] + numbered_rows(range(2, 5)) + [
        row("vs3", "p5", destination="10.1.0.5:80")])
    result = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert result.returncode == 1
    assert result.stdout == table(
        [(2, "vs2", "p2", 'differs: pool missing; pool: device (absent), workbook "p2"' + TCP),
         (3, "vs3", "p3", "in place" + TCP), (4, "vs4", "p4", "missing"),
         (5, "vs3", "p5", "duplicate of row 3")],
        "in place: 1; missing: 1; differ: 1; duplicates: 1",
        "Nothing was changed: the first row apply cannot bring to the workbook is row 5.")
    assert fatal_text(result.stderr) == "nothing was changed: row 5 repeats a name of row 3"
    assert sent(sim.requests()[before:]) == lookups(("vs2", "p2"), ("vs3", "p3"), ("vs4", "p4"))
    assert sim.state() == state


def fail_post_of_virtual(count):
    """Script entries that let `count` - 1 virtual servers be posted and
    answer the next one 503."""
    passing = [{"match": {"method": "POST", "path_prefix": VIRTUAL}}] * (count - 1)
    return passing + [{"match": {"method": "POST", "path_prefix": VIRTUAL}, "status": 503,
                       "content_type": "text/html", "body": "x"}]


@pytest.mark.parametrize("typos, script", [
    ((4, 6), None),
    ((), fail_post_of_virtual),
], ids=["device refuses the commit", "virtual server post fails"])
def test_a_failure_stops_at_its_row_as_a_run_stops_and_applying_again_completes(
        validating, run_ltm, run_companion, make_workbook, typos, script):
    sim = validating
    rows = [HEADER] + numbered_rows(range(2, 7), typos=typos)
    book = make_workbook(rows)
    # What a run says when it meets row 4's failure.
    if script:
        sim.script(script(3))
    run = run_ltm(sim.ltm_args(book), sim=sim)
    assert (run.returncode, run.stdout) == (1, created_lines("vs2", "vs3"))
    message = fatal_text(run.stderr)

    sim.reset()
    sim.mode(validating=True)
    provision(sim, run_ltm, make_workbook(rows[:2], name="first.xlsx"))
    if script:
        sim.script(script(2))
    before = len(sim.requests())
    stopped = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert stopped.returncode == 1
    assert stopped.stdout == created_lines("vs3") + table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "created"),
         (4, "vs4", "p4", "failed: " + message), (5, "vs5", "p5", "not created"),
         (6, "vs6", "p6", "not created")],
        "in place: 1; created: 1; failed: 1; not created: 2",
        "Apply stopped at row 4; the rows above it are in place. Fix the row and apply again.")
    assert fatal_text(stopped.stderr) == message
    # Rows 3 and 4 were sent, nothing of rows 5 and 6.
    requests = sim.requests()[before:]
    assert sent(requests[:10]) == lookups(*[("vs%d" % i, "p%d" % i) for i in range(2, 7)])
    assert [(r.method, r.target) for r in requests[10:] if r.target != TX] == [
        ("POST", POOL), ("POST", VIRTUAL), ("PATCH", requests[13].target),
        ("POST", POOL), ("POST", VIRTUAL)] + ([] if script else [("PATCH", requests[17].target)])
    assert sorted(v["name"] for v in sim.state()["virtuals"]) == ["vs2", "vs3"]

    sim.clear_script()
    rows = [HEADER] + numbered_rows(range(2, 7))
    book = make_workbook(rows)
    before = len(sim.requests())
    completed = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (completed.returncode, completed.stderr) == (0, ""), completed
    assert completed.stdout == created_lines("vs4", "vs5", "vs6") + table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "in place" + TCP),
         (4, "vs4", "p4", "created"), (5, "vs5", "p5", "created"), (6, "vs6", "p6", "created")],
        "in place: 2; created: 3", "Every row is in place.")
    touched = [r for r in sim.requests()[before:] if r.method != "GET"]
    assert len(touched) == 12
    assert not any(b"vs2" in r.body or b"vs3" in r.body for r in touched)


def run_bodies(sim, run_ltm, book):
    """{virtual server name: {"pool": body, "virtual": body}} as a run posts
    the workbook's rows on a permissive device; the simulator is reset
    before and after."""
    sim.reset()
    provision(sim, run_ltm, book)
    posts = [r for r in sim.requests() if r.method == "POST" and r.target != TX]
    bodies = {}
    for pool, virtual in zip(posts[::2], posts[1::2]):
        assert (pool.target, virtual.target) == (POOL, VIRTUAL)
        bodies[virtual.json()["name"]] = {"pool": pool.json(), "virtual": virtual.json()}
    sim.reset()
    return bodies


def test_json_lines_carry_the_objects_a_run_sends(sim, run_ltm, run_companion, make_workbook):
    rows = [HEADER] + numbered_rows(range(2, 6), typos=(4,))
    book = make_workbook(rows)
    bodies = run_bodies(sim, run_ltm, book)
    sim.mode(validating=True)
    provision(sim, run_ltm, make_workbook(rows[:2], name="first.xlsx"))

    result = run_companion(APPLY, sim.ltm_args(book) + ["-json"], sim=sim)
    assert result.returncode == 1
    assert fatal_text(result.stderr) == "cannot commit transaction: %s (code: 400)" % TYPO
    assert result.stdout.endswith("}\n") and "\n\n" not in result.stdout
    assert [json.loads(line) for line in result.stdout.splitlines()] == [
        {"type": "row", "row": 2, "virtual": "vs2", "pool": "p2", "result": "in place",
         "otherProfiles": ["/Common/tcp"]},
        {"type": "row", "row": 3, "virtual": "vs3", "pool": "p3", "result": "created",
         "objects": bodies["vs3"], "columns": columns(rows[2])},
        {"type": "row", "row": 4, "virtual": "vs4", "pool": "p4", "result": "failed",
         "message": "cannot commit transaction: %s (code: 400)" % TYPO,
         "objects": bodies["vs4"], "columns": columns(rows[3])},
        {"type": "row", "row": 5, "virtual": "vs5", "pool": "p5", "result": "not created",
         "objects": bodies["vs5"], "columns": columns(rows[4])},
        summary(rows=4, inPlace=1, created=1, failed=1, notCreated=1, stopRow=4, changed=True)]
    # The objects are those the apply sent.
    created = [r.json() for r in sim.requests() if r.method == "POST" and r.target != TX]
    assert created[-4:] == [bodies["vs3"]["pool"], bodies["vs3"]["virtual"],
                            bodies["vs4"]["pool"], bodies["vs4"]["virtual"]]


def test_json_lines_of_a_blocked_apply_carry_the_objects_of_missing_rows_only_and_columns(
        sim, run_ltm, run_companion, make_workbook):
    rows = [HEADER] + numbered_rows(range(2, 7)) + [row("vs2", "p7", destination="10.1.0.7:80")]
    book = make_workbook(rows)
    bodies = run_bodies(sim, run_ltm, make_workbook(rows[:-1], name="all.xlsx"))
    sim.mode(validating=True)
    provision(sim, run_ltm, make_workbook(rows[:4] + rows[5:6], name="first.xlsx"))
    rewrite(sim, "vs3", "p3", virtual=lambda body: None)
    rewrite(sim, "vs6", "p6", pool=with_members(members=["10.0.0.66:80"]))
    state = sim.state()

    for args in (["-json"], ["-json", "-check"]):
        before = len(sim.requests())
        result = run_companion(APPLY, sim.ltm_args(book) + args, sim=sim)
        assert result.returncode == 1
        assert [json.loads(line) for line in result.stdout.splitlines()] == [
            {"type": "row", "row": 2, "virtual": "vs2", "pool": "p2", "result": "in place",
             "otherProfiles": ["/Common/tcp"]},
            {"type": "row", "row": 3, "virtual": "vs3", "pool": "p3",
             "result": "virtual missing", "objects": bodies["vs3"],
             "columns": columns(rows[2])},
            {"type": "row", "row": 4, "virtual": "vs4", "pool": "p4", "result": "in place",
             "otherProfiles": ["/Common/tcp"]},
            {"type": "row", "row": 5, "virtual": "vs5", "pool": "p5", "result": "missing",
             "objects": bodies["vs5"], "columns": columns(rows[4])},
            {"type": "row", "row": 6, "virtual": "vs6", "pool": "p6", "result": "differs",
             "differences": [{"field": "members", "device": ["10.0.0.66:80"],
                              "workbook": ["10.0.0.6:80"]}],
             "otherProfiles": ["/Common/tcp"], "columns": columns(rows[5])},
            {"type": "row", "row": 7, "virtual": "vs2", "pool": "p7", "result": "duplicate",
             "duplicateOf": 2},
            summary(rows=6, inPlace=2, missing=1, virtualMissing=1, differ=1, duplicates=1,
                    stopRow=7)]
        word = "apply would change nothing" if "-check" in args else "nothing was changed"
        assert fatal_text(result.stderr) == word + ": row 7 repeats a name of row 2"
        assert sent(sim.requests()[before:]) == lookups(
            *[("vs%d" % i, "p%d" % i) for i in range(2, 7)])
    assert sim.state() == state


def test_a_lookup_that_fails_changes_nothing(validating, run_companion, make_workbook):
    sim = validating
    sim.script({"match": {"method": "GET", "path_prefix": POOL + "/~Common~p3"}, "status": 500,
                "content_type": "text/html", "body": "x"})
    result = run_companion(APPLY, sim.ltm_args(make_workbook([HEADER] + numbered_rows((2, 3)))),
                           sim=sim)
    assert (result.returncode, result.stdout) == (1, "")
    assert fatal_text(result.stderr) == (
        "cannot look up pool: http response error: 500 Internal Server Error")
    assert sent(sim.requests()) == lookups(("vs2", "p2"), ("vs3", "p3"))
    assert sim.state()["virtuals"] == []


NO_ROWS = "ROW  VIRTUAL SERVER  POOL  RESULT\n\nRows: 0.\nNo data rows: nothing to apply.\n"


@pytest.mark.parametrize("args, stdout", [
    ([], NO_ROWS),
    (["-check"], NO_ROWS),
    (["-json"], json.dumps(summary(), separators=(",", ":")) + "\n"),
], ids=["table", "check", "json"])
def test_no_data_rows_sends_nothing(sim, run_companion, make_workbook, args, stdout):
    result = run_companion(APPLY, sim.ltm_args(make_workbook([HEADER])) + args, sim=sim)
    assert (result.returncode, result.stdout, result.stderr) == (0, stdout, "")
    assert sim.requests() == []


def test_a_workbook_that_cannot_be_opened_is_reported_as_by_the_tool(sim, run_companion,
                                                                    tmp_path):
    result = run_companion(APPLY, sim.ltm_args(tmp_path / "none.xlsx"), sim=sim)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == "open %s/none.xlsx: no such file or directory\n" % tmp_path
    assert sim.requests() == []


@pytest.mark.parametrize("args, message", [
    (["-check=perhaps"], 'invalid boolean value "perhaps" for -check: parse error'),
    (["-json=2"], 'invalid boolean value "2" for -json: parse error'),
    (["-r", "3"], "flag provided but not defined: -r"),
    (["-p"], "flag needs an argument: -p"),
])
def test_option_errors_and_help_in_the_tools_style(ltm_binary, tmp_path, args, message):
    binary = companion_path(ltm_binary, APPLY)
    assert_usage_text(run_named(binary, "bin/apply", args, tmp_path), "bin/apply",
                      USAGE_ENTRIES, message)
    assert_usage_text(run_named(binary, "./apply", ["-check", "-json", "-h"], tmp_path),
                      "./apply", USAGE_ENTRIES)
