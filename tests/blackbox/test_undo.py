"""ltm-provision-undo against the device simulator over TLS, in validating
mode: exactly the workbook's rows removed, the last first, one transaction a
row; -r; a refusal to start when any row is not as the workbook says;
absent, duplicate and half-present rows; a device that refuses a removal;
option errors."""
import re

import pytest

from conftest import HEADER, assert_usage_text, companion_path, run_named, usage_entries
from device_rows import POOL, VIRTUAL, lookups, rewrite, row, sent, with_members

UNDO = "ltm-provision-undo"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
TX = "/mgmt/tm/transaction"
COORDINATION = "X-F5-REST-Coordination-Id"

USAGE_ENTRIES = usage_entries(check=(
    "  -check\n"
    "    \tchange nothing: verify the rows and show the ones that would be removed.\n"), json=(
    "  -json\n"
    "    \twrite one JSON object per row and a summary object (JSON Lines) instead of the "
    "lines.\n"), r=(
    "  -r int\n"
    "    \tthe first worksheet row to remove (2 or more, as the check and the plan show rows); "
    "the rows from it to the last are removed, the last first. (default 2)\n"))


def numbered_rows(count, first=2):
    return [row("vs%d" % i, "p%d" % i, destination="10.1.0.%d:80" % i,
                member="10.0.0.%d:80" % i) for i in range(first, first + count)]


def names(sim):
    state = sim.state()
    return (sorted(v["name"] for v in state["virtuals"]),
            sorted(p["name"] for p in state["pools"]))


def assert_removal(requests, virtual, pool):
    """One row's removal: a transaction, the DELETEs in it, the commit."""
    deletes = ([("DELETE", VIRTUAL + "/~Common~" + virtual)] if virtual else []) + (
        [("DELETE", POOL + "/~Common~" + pool)] if pool else [])
    assert len(requests) == 2 + len(deletes)
    opening, commit = requests[0], requests[-1]
    assert (opening.method, opening.target, opening.body) == ("POST", TX, b"{}\n")
    assert not opening.has_header(COORDINATION)
    trans_id = commit.target.rsplit("/", 1)[1]
    assert (commit.method, commit.target) == ("PATCH", TX + "/" + trans_id)
    assert commit.body == b'{"state":"VALIDATING"}\n'
    assert not commit.has_header(COORDINATION)
    for request, (method, target) in zip(requests[1:-1], deletes):
        assert (request.method, request.target, request.body) == (method, target, b"")
        assert request.header(COORDINATION) == trans_id


def provision(sim, run_ltm, book):
    result = run_ltm(sim.ltm_args(book), sim=sim)
    assert result.returncode == 0, result


def test_undo_removes_exactly_the_workbooks_rows_the_last_first(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    sim.seed(pools=[{"name": "p_keep", "members": ["10.0.0.99:80"]}],
             virtuals=[{"name": "vs_keep", "pool": "p_keep", "destination": "10.1.9.9:80"}])
    book = make_workbook([HEADER] + numbered_rows(3))
    provision(sim, run_ltm, book)
    before = len(sim.requests())

    result = run_companion(UNDO, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == ("virtualserver name vs4 remove success.\n"
                             "virtualserver name vs3 remove success.\n"
                             "virtualserver name vs2 remove success.\n")
    requests = sim.requests()[before:]
    # Every row is verified before the first change.
    assert sent(requests[:6]) == lookups(("vs2", "p2"), ("vs3", "p3"), ("vs4", "p4"))
    for index, number in enumerate((4, 3, 2)):
        assert_removal(requests[6 + 4 * index:10 + 4 * index], "vs%d" % number, "p%d" % number)
    assert len(requests) == 18
    assert names(sim) == (["vs_keep"], ["p_keep"])
    assert sim.state()["transactions"][-1]["state"] == "COMPLETED"


def test_undo_from_a_row_keeps_the_rows_above(validating, run_ltm, run_companion,
                                              make_workbook):
    sim = validating
    # Row 4 carries row 3's values over: its pool's monitor and members.
    rows = [HEADER] + numbered_rows(2) + [
        ["vs4", "10.1.0.4:80", None, None, None, None, None, None, "p4"]]
    book = make_workbook(rows)
    provision(sim, run_ltm, book)
    before = len(sim.requests())

    result = run_companion(UNDO, sim.ltm_args(book) + ["-r", "3"], sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == ("virtualserver name vs4 remove success.\n"
                             "virtualserver name vs3 remove success.\n")
    requests = sim.requests()[before:]
    assert sent(requests[:4]) == lookups(("vs3", "p3"), ("vs4", "p4"))
    assert_removal(requests[4:8], "vs4", "p4")
    assert_removal(requests[8:], "vs3", "p3")
    assert names(sim) == (["vs2"], ["p2"])


@pytest.mark.parametrize("virtual, pool, line", [
    (None, with_members(monitor="https"),
     'differs: monitor: device "/Common/https ", workbook "http"; other profiles: /Common/tcp'),
    (with_members(pool="p_other"), None,
     'differs: pool: device "/Common/p_other", workbook "p3"; other profiles: /Common/tcp'),
    # The pool can go once the virtual server uses another.
    (with_members(destination="10.1.0.33:80", pool="p_other"), lambda body: None,
     'differs: pool missing; destination: device "/Common/10.1.0.33:80", workbook '
     '"10.1.0.3:80"; pool: device "/Common/p_other", workbook "p3"; '
     "other profiles: /Common/tcp"),
], ids=["monitor changed", "another pool", "pool gone, virtual changed"])
def test_a_row_that_differs_stops_the_undo_before_anything_is_removed(
        validating, run_ltm, run_companion, make_workbook, virtual, pool, line):
    sim = validating
    sim.seed(pools=[{"name": "p_other"}])
    book = make_workbook([HEADER] + numbered_rows(3))
    provision(sim, run_ltm, book)
    rewrite(sim, "vs3", "p3", virtual=virtual, pool=pool)
    state = sim.state()
    before = len(sim.requests())

    result = run_companion(UNDO, sim.ltm_args(book), sim=sim)
    assert result.returncode == 1
    assert result.stdout == ("ROW  VIRTUAL SERVER  POOL  RESULT\n"
                             "3    vs3             p3    " + line + "\n")
    assert re.fullmatch(LOG_HEAD + "nothing was removed: row 3 differs from the workbook\n",
                        result.stderr), result.stderr
    assert all(r.method == "GET" for r in sim.requests()[before:])
    assert sim.state() == state


def test_several_rows_that_differ_are_all_shown(validating, run_ltm, run_companion,
                                                make_workbook):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows(4))
    provision(sim, run_ltm, book)
    rewrite(sim, "vs5", "p5", pool=with_members(loadBalancingMode="ratio-member"))
    rewrite(sim, "vs3", "p3", virtual=with_members(translateAddress="disabled"))
    result = run_companion(UNDO, sim.ltm_args(book) + ["-r=3"], sim=sim)
    assert result.returncode == 1
    assert result.stdout == (
        "ROW  VIRTUAL SERVER  POOL  RESULT\n"
        '3    vs3             p3    differs: translateAddress: device "disabled", workbook '
        '"enabled"; other profiles: /Common/tcp\n'
        '5    vs5             p5    differs: loadBalancingMode: device "ratio-member", workbook '
        '"round-robin"; other profiles: /Common/tcp\n')
    assert re.fullmatch(LOG_HEAD + "nothing was removed: 2 rows differ from the workbook, the "
                        "first is row 3\n", result.stderr), result.stderr
    assert len(names(sim)[0]) == 4


def test_absent_and_duplicate_rows_are_skipped_and_a_half_present_row_loses_its_one_object(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    rows = [HEADER] + numbered_rows(3) + [
        row("vs2", "p_dup", destination="10.1.0.9:80"),   # row 5: vs2 is row 2's
        row("vs6", "p6", destination="10.1.0.6:80", member="10.0.0.6:80")]
    book = make_workbook(rows)
    provision(sim, run_ltm, make_workbook([HEADER] + numbered_rows(3), name="first.xlsx"))
    rewrite(sim, "vs3", "p3", virtual=lambda body: None)  # only the pool is left
    before = len(sim.requests())

    result = run_companion(UNDO, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == ("virtualserver name vs6 skipped: not on the device.\n"
                             "virtualserver name vs2 skipped: duplicate of row 2.\n"
                             "virtualserver name vs4 remove success.\n"
                             "virtualserver name vs3 remove success.\n"
                             "virtualserver name vs2 remove success.\n")
    requests = sim.requests()[before:]
    assert sent(requests[:8]) == lookups(("vs2", "p2"), ("vs3", "p3"), ("vs4", "p4"),
                                         ("vs6", "p6"))
    assert_removal(requests[8:12], "vs4", "p4")
    assert_removal(requests[12:15], None, "p3")
    assert_removal(requests[15:], "vs2", "p2")
    assert names(sim) == ([], [])


def test_a_removal_the_device_refuses_ends_the_undo_there(validating, run_ltm, run_companion,
                                                          make_workbook):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows(3))
    provision(sim, run_ltm, book)
    # A virtual server outside the workbook uses row 3's pool.
    status, _, body = sim.request("POST", VIRTUAL, value={
        "name": "vs_other", "destination": "10.1.9.9:80", "pool": "p3"})
    assert status == 200, body

    result = run_companion(UNDO, sim.ltm_args(book), sim=sim)
    assert result.returncode == 1
    assert result.stdout == "virtualserver name vs4 remove success.\n"
    assert re.fullmatch(
        LOG_HEAD + re.escape(
            "cannot commit transaction: transaction failed:01070265:3: The Pool (/Common/p3) "
            "cannot be deleted because it is in use by a Virtual Server (/Common/vs_other). "
            "(code: 400)") + "\n", result.stderr), result.stderr
    # The refused row's transaction changed nothing; the row above was not sent.
    assert names(sim) == (["vs2", "vs3", "vs_other"], ["p2", "p3"])
    assert not any("vs2" in r.target for r in sim.requests() if r.method == "DELETE")


def test_a_lookup_that_fails_removes_nothing(validating, run_ltm, run_companion, make_workbook):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows(2))
    provision(sim, run_ltm, book)
    sim.script({"match": {"method": "GET", "path_prefix": POOL + "/~Common~p3"}, "status": 500,
                "content_type": "text/html", "body": "x"})
    result = run_companion(UNDO, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stdout) == (1, "")
    assert re.fullmatch(LOG_HEAD + re.escape(
        "cannot look up pool: http response error: 500 Internal Server Error") + "\n",
        result.stderr), result.stderr
    assert names(sim) == (["vs2", "vs3"], ["p2", "p3"])


@pytest.mark.parametrize("rows, args, message", [
    ([HEADER, row("vs2", "p2")], ["-r", "3"],
     "cannot undo from row 3: the last data row is row 2"),
    ([HEADER], [], "cannot undo from row 2: the worksheet has no data rows"),
], ids=["past the last row", "header only"])
def test_a_row_past_the_last_sends_nothing_and_says_so(sim, run_companion, make_workbook,
                                                       rows, args, message):
    result = run_companion(UNDO, sim.ltm_args(make_workbook(rows)) + args, sim=sim)
    assert (result.returncode, result.stdout) == (1, "")
    assert re.fullmatch(LOG_HEAD + re.escape(message) + "\n", result.stderr), result.stderr
    assert sim.requests() == []


def test_a_workbook_that_cannot_be_opened_is_reported_as_by_the_tool(sim, run_companion,
                                                                    tmp_path):
    result = run_companion(UNDO, sim.ltm_args(tmp_path / "none.xlsx"), sim=sim)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == "open %s/none.xlsx: no such file or directory\n" % tmp_path
    assert sim.requests() == []


@pytest.mark.parametrize("args, message", [
    (["-r"], "flag needs an argument: -r"),
    (["-r", "1"], 'invalid value "1" for flag -r: the first data row is 2'),
    (["-r", "x"], 'invalid value "x" for flag -r: parse error'),
    (["-r", "99999999999999999999"],
     'invalid value "99999999999999999999" for flag -r: value out of range'),
    (["-sync", "dg1"], "flag provided but not defined: -sync"),
])
def test_option_errors_and_help_in_the_tools_style(ltm_binary, tmp_path, args, message):
    binary = companion_path(ltm_binary, UNDO)
    assert_usage_text(run_named(binary, "bin/undo", args, tmp_path), "bin/undo",
                      USAGE_ENTRIES, message)
    assert_usage_text(run_named(binary, "./undo", ["-r", "4", "-help"], tmp_path), "./undo",
                      USAGE_ENTRIES)
