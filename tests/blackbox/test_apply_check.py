"""ltm-provision-apply -check against the device simulator over TLS, in
validating mode: the device judges the missing rows in validate-only
transactions that are deleted, each row with the earlier accepted rows and
without the refused ones, across transactions too; what -check promises is
what the apply then does; a device without validate-only transactions gets
no object; JSON Lines."""
import json
import re

import pytest

from conftest import HEADER
from device_rows import lookups, row, sent
from test_apply import (APPLY, COORDINATION, LOG_HEAD, TCP, TX, TYPO, columns, created_lines,
                        numbered_rows, provision, run_bodies, summary, table)
from test_check_rows_together import CONFLICT, results, workbook_rows


def assert_device_unchanged(sim, state, before):
    """The device holds what it held (`state`), and the requests after the
    first `before` changed nothing: objects only inside transactions, every
    commit validate-only, every transaction opened also deleted."""
    assert sim.state() == state
    requests = sim.requests()[before:]
    for request in requests:
        if request.method == "POST" and request.target.startswith("/mgmt/tm/ltm/"):
            assert request.header(COORDINATION), request
        if request.method == "PATCH":
            assert request.body == b'{"state":"VALIDATING","validateOnly":true}\n'
    opened = [r for r in requests if r.method == "POST" and r.target == TX]
    deleted = [r.target for r in requests if r.method == "DELETE"]
    assert {r.target for r in requests if r.method == "PATCH"} <= set(deleted)
    assert len(opened) == len(deleted)


def test_check_names_the_refused_rows_and_the_apply_stops_at_the_first(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    rows = [HEADER] + numbered_rows(range(2, 7), typos=(4, 6))
    book = make_workbook(rows)
    provision(sim, run_ltm, make_workbook(rows[:2], name="first.xlsx"))
    state = sim.state()
    before = len(sim.requests())

    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (checked.returncode, checked.stderr) == (1, ""), checked
    assert checked.stdout == table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "would be created"),
         (4, "vs4", "p4", "refused: " + TYPO), (5, "vs5", "p5", "would be created"),
         (6, "vs6", "p6", "refused: " + TYPO)],
        "in place: 1; would be created: 2; refused: 2", "Apply would stop at row 4.")
    requests = sim.requests()[before:]
    assert sent(requests[:10]) == lookups(*[("vs%d" % i, "p%d" % i) for i in range(2, 7)])
    assert_device_unchanged(sim, state, before)

    applied = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert applied.returncode == 1
    assert applied.stdout.startswith("virtualserver name vs3 create success.\nROW")
    assert results(applied.stdout.split("\n", 1)[1])[4] == (
        "failed: cannot commit transaction: %s (code: 400)" % TYPO)


def test_check_then_apply_creates_exactly_the_rows_that_would_be_created(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    rows = [HEADER] + numbered_rows(range(2, 5))
    book = make_workbook(rows)
    provision(sim, run_ltm, make_workbook(rows[:2], name="first.xlsx"))
    state = sim.state()
    before = len(sim.requests())
    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (checked.returncode, checked.stderr) == (0, ""), checked
    assert checked.stdout == table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "would be created"),
         (4, "vs4", "p4", "would be created")],
        "in place: 1; would be created: 2", "Apply would bring every row in place.")
    assert_device_unchanged(sim, state, before)

    applied = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (applied.returncode, applied.stderr) == (0, ""), applied
    assert applied.stdout == created_lines("vs3", "vs4") + table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "created"),
         (4, "vs4", "p4", "created")],
        "in place: 1; created: 2", "Every row is in place.")
    assert sorted(v["name"] for v in sim.state()["virtuals"]) == ["vs2", "vs3", "vs4"]


def test_each_row_is_judged_with_the_earlier_accepted_rows_and_without_the_refused(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    provision(sim, run_ltm, make_workbook([HEADER] + numbered_rows((2,)), name="first.xlsx"))
    book = make_workbook([
        HEADER,
        row("vs2", "p2", destination="10.1.0.2:80", member="10.0.0.2:80"),   # in place
        row("vs3", "p3", destination="10.1.0.3:80"),
        row("vs4", "p4", destination="10.1.0.4:80", profile="htpp"),         # refused
        row("vs5", "p5", destination="10.1.0.4:80"),         # row 4's, which stays out
        row("vs6", "p6", destination="10.1.0.3:80"),         # row 3's, which would be in
        row("vs7", "p7", destination="10.1.0.2:80"),         # the device's row 2
        row("vs8", "p8", destination="10.1.0.3:80", protocol="udp", profile="udp",
            persistence="source_addr"),
    ])
    state = sim.state()
    before = len(sim.requests())
    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (checked.returncode, checked.stderr) == (1, ""), checked
    assert checked.stdout == table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "would be created"),
         (4, "vs4", "p4", "refused: " + TYPO), (5, "vs5", "p5", "would be created"),
         (6, "vs6", "p6", "refused: " + CONFLICT % ("vs6", "vs3")),
         (7, "vs7", "p7", "refused: " + CONFLICT % ("vs7", "vs2")),
         (8, "vs8", "p8", "would be created")],
        "in place: 1; would be created: 3; refused: 3", "Apply would stop at row 4.")
    assert_device_unchanged(sim, state, before)


def test_a_destination_repeated_in_a_later_transaction_is_refused_there_and_so_is_the_apply(
        validating, run_companion, make_workbook):
    sim = validating
    count, later = 130, 127
    book = make_workbook(workbook_rows(count, {later: {"destination": "/Common/10.2.0.4%0:http"}}))
    message = CONFLICT % ("vs%d" % later, "vs4")
    state = sim.state()
    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim, timeout=120)
    assert (checked.returncode, checked.stderr) == (1, ""), checked
    found = results(checked.stdout)
    assert found == {n: "refused: " + message if n == later else "would be created"
                     for n in range(2, count + 2)}
    assert checked.stdout.endswith(
        "\nRows: %d; would be created: %d; refused: 1.\nApply would stop at row %d.\n"
        % (count, count - 1, later))
    assert_device_unchanged(sim, state, 0)
    # Rows are judged in more than one transaction.
    assert len([r for r in sim.requests() if r.method == "POST" and r.target == TX]) > 1

    failure = "cannot commit transaction: %s (code: 400)" % message
    applied = run_companion(APPLY, sim.ltm_args(book), sim=sim, timeout=120)
    assert applied.returncode == 1
    success, rest = applied.stdout.split("ROW ", 1)
    assert success == created_lines(*["vs%d" % i for i in range(2, later)])
    expected = {n: "created" if n < later else "not created" for n in range(2, count + 2)}
    expected[later] = "failed: " + failure
    assert results("ROW " + rest) == expected
    assert re.fullmatch(LOG_HEAD + re.escape(failure) + "\n", applied.stderr), applied.stderr


@pytest.mark.parametrize("older", [True, False], ids=["older device", "newer device"])
def test_rows_in_place_need_no_transaction(validating, run_ltm, run_companion, make_workbook,
                                           older):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows((2, 3)))
    provision(sim, run_ltm, book)
    if older:
        sim.mode(validate_only=False)
    state = sim.state()
    before = len(sim.requests())
    result = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "in place" + TCP)],
        "in place: 2", "Every row is in place: apply would change nothing.")
    assert sent(sim.requests()[before:]) == lookups(("vs2", "p2"), ("vs3", "p3"))
    assert sim.state() == state


@pytest.mark.parametrize("older", [True, False], ids=["older device", "reply without member"])
def test_a_device_without_validate_only_gets_no_object(validating, run_ltm, run_companion,
                                                       make_workbook, older):
    sim = validating
    rows = [HEADER] + numbered_rows((2, 3, 4))
    provision(sim, run_ltm, make_workbook(rows[:2], name="first.xlsx"))
    if older:
        # This device would commit a validation request: it must never get one.
        sim.mode(validate_only=False)
    else:
        sim.script({"match": {"method": "POST", "path_prefix": TX}, "status": 200,
                    "body": '{"transId":5,"state":"STARTED"}'})
    state = sim.state()
    before = len(sim.requests())
    result = run_companion(APPLY, sim.ltm_args(make_workbook(rows)) + ["-check"], sim=sim)
    assert (result.returncode, result.stdout) == (3, "")
    assert re.fullmatch(
        LOG_HEAD + re.escape('the device offers no validate-only transactions (its transaction '
                             'has no "validateOnly" member): nothing was validated') + "\n",
        result.stderr), result.stderr
    requests = sim.requests()[before:]
    assert sent(requests[:6]) == lookups(("vs2", "p2"), ("vs3", "p3"), ("vs4", "p4"))
    changing = ["%s %s" % (r.method, r.target) for r in requests[6:]]
    assert len(changing) == 2 and changing[0] == "POST " + TX
    assert re.fullmatch("DELETE " + TX + "/" + (r"\d{16}" if older else "5"), changing[1])
    assert sim.state() == state


def test_json_lines_of_a_check(sim, run_ltm, run_companion, make_workbook):
    rows = [HEADER] + numbered_rows(range(2, 6), typos=(4,))
    book = make_workbook(rows)
    bodies = run_bodies(sim, run_ltm, book)
    sim.mode(validating=True)
    provision(sim, run_ltm, make_workbook(rows[:2], name="first.xlsx"))
    state = sim.state()
    before = len(sim.requests())
    result = run_companion(APPLY, sim.ltm_args(book) + ["-check", "-json"], sim=sim)
    assert (result.returncode, result.stderr) == (1, "")
    assert [json.loads(line) for line in result.stdout.splitlines()] == [
        {"type": "row", "row": 2, "virtual": "vs2", "pool": "p2", "result": "in place",
         "otherProfiles": ["/Common/tcp"]},
        {"type": "row", "row": 3, "virtual": "vs3", "pool": "p3", "result": "would be created",
         "objects": bodies["vs3"], "columns": columns(rows[2])},
        {"type": "row", "row": 4, "virtual": "vs4", "pool": "p4", "result": "refused",
         "message": TYPO, "objects": bodies["vs4"], "columns": columns(rows[3])},
        {"type": "row", "row": 5, "virtual": "vs5", "pool": "p5", "result": "would be created",
         "objects": bodies["vs5"], "columns": columns(rows[4])},
        summary(rows=4, inPlace=1, wouldBeCreated=2, refused=1, stopRow=4)]
    assert_device_unchanged(sim, state, before)


@pytest.mark.parametrize("script, message, left_open", [
    ({"match": {"method": "PATCH"}, "status": 503, "content_type": "text/html", "body": "x"},
     "cannot validate transaction: http response error: 503 Service Unavailable", False),
    ({"match": {"method": "POST", "path_prefix": "/mgmt/tm/ltm/pool"}, "status": 503,
      "content_type": "text/html", "body": "x"},
     "http response error: 503 Service Unavailable", False),
    ({"match": {"method": "DELETE"}, "status": 400,
      "body": '{"code":400,"message":"busy","errorStack":[]}'},
     "cannot delete transaction: busy (code: 400)", True),
], ids=["validation fails", "a command is not queued", "delete refused"])
def test_a_check_that_cannot_go_on_ends_with_the_fatal_line_and_commits_nothing(
        validating, run_companion, make_workbook, script, message, left_open):
    sim = validating
    sim.script(script)
    book = make_workbook([HEADER] + numbered_rows((2, 3, 4)))
    result = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (result.returncode, result.stdout) == (1, "")
    assert re.fullmatch(LOG_HEAD + re.escape(message) + "\n", result.stderr), result.stderr
    state = sim.state()
    assert (state["pools"], state["virtuals"]) == ([], [])
    assert [t["state"] for t in state["transactions"]] == (["UPDATING"] if left_open else [])
    assert not any(r.method == "PATCH" and b'"validateOnly":true' not in r.body
                   for r in sim.requests())
