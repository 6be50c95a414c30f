"""ltm-provision-apply converging rows that differ, against the device
simulator over TLS, in validating mode, where it stops or says it: a change
the device refuses stops the apply at its row, with -check too, and
applying after the fix completes the workbook; a destination freed by an
earlier row is taken by a later one; -check on a device without
validate-only transactions changes no row; the JSON Lines of a converging
apply, of its -check and of an apply stopped by a refusal. The fields one
by one are test_apply_converge.py's."""
import json

import pytest

from conftest import HEADER
from device_rows import POOL, VIRTUAL, lookups, posted, rewrite, row, sent
from test_apply import (APPLY, TCP, TX, columns, created_lines, fatal_text, modified_lines,
                        numbered_rows, provision, seed_pool_missing, summary, table)
from test_apply_converge import (NAMES, P3, ROWS, VALIDATE, VS3, add_member, assert_reads_only,
                                 changed, patch, posted_bodies)


REFUSALS = [
    pytest.param(
        {}, {"Vs_Destination": "10.1.0.2:80"},
        "01070333:3: Virtual Server /Common/vs3 illegally shares destination address, source "
        "address, service port, ip-protocol, and vlan with Virtual Server /Common/vs2.", VS3,
        {"Vs_Destination": "10.1.0.33:80"},
        'destination: device "/Common/10.1.0.3:80", workbook "10.1.0.33:80"' + TCP,
        id="destination of another virtual server"),
    pytest.param(
        {}, {"Pool_Monitor": "nosuch"},
        "01070022:3: The monitor template /Common/nosuch was not found.", P3,
        {"Pool_Monitor": "https"}, 'monitor: device "/Common/http ", workbook "https"' + TCP,
        id="unknown monitor"),
    pytest.param(
        {"profile": "oneconnect", "persistence": "source_addr"}, {"Persistence": "cookie"},
        "01070309:3: Cookie persistence requires an HTTP or FastHTTP profile to be "
        "associated with the virtual server.", VS3,
        {"Persistence": "cookie", "Profiles": "oneconnect http"},
        'persist: device "/Common/source_addr", workbook "cookie"; profiles: device '
        '"/Common/oneconnect /Common/tcp", workbook "oneconnect http"' + TCP,
        id="cookie persistence without http"),
    pytest.param(
        {}, {"Profiles": "http tcp udp"},
        "01070734:3: Configuration error: In Virtual Server (/Common/vs3) Exactly 1 of "
        "(UDP Profile (clientside), TCP Profile (clientside), SCTP Profile (clientside)) "
        "must be specified", VS3,
        {"Vs_IP_Protocol": "udp", "Profiles": "http udp"},
        'ipProtocol: device "tcp", workbook "udp"; profiles: device "/Common/http '
        '/Common/tcp", workbook "http udp"' + TCP,
        id="two transport profiles"),
]
ROW_2 = 'loadBalancingMode: device "ratio-member", workbook "round-robin"' + TCP
ROW_4 = 'translateAddress: device "disabled", workbook "enabled"' + TCP


@pytest.mark.parametrize("provisioned, cells, message, target, fix, fixed", REFUSALS)
def test_a_refused_change_stops_the_apply_at_its_row_and_the_fix_completes_it(
        validating, run_ltm, run_companion, make_workbook, provisioned, cells, message, target,
        fix, fixed):
    sim = validating
    rows = [HEADER] + numbered_rows(range(2, 6))
    rows[2] = row("vs3", "p3", destination="10.1.0.3:80", member="10.0.0.3:80", **provisioned)
    provision(sim, run_ltm, make_workbook(rows, name="first.xlsx"))
    # Row 2 and row 4 differ, row 5 is missing.
    patch(sim, POOL, "p2", {"loadBalancingMode": "ratio-member"})
    patch(sim, VIRTUAL, "vs4", {"translateAddress": "disabled"})
    rewrite(sim, "vs5", "p5", virtual=lambda body: None, pool=lambda body: None)
    book = make_workbook(changed(rows, 3, **cells))
    names = [("vs%d" % i, "p%d" % i) for i in range(2, 6)]
    state = sim.state()
    before = len(sim.requests())

    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (checked.returncode, checked.stderr) == (1, ""), checked
    assert checked.stdout == table(
        [(2, "vs2", "p2", "would be modified: " + ROW_2),
         (3, "vs3", "p3", "refused: transaction failed:" + message),
         (4, "vs4", "p4", "would be modified: " + ROW_4), (5, "vs5", "p5", "would be created")],
        "would be created: 1; would be modified: 2; refused: 1", "Apply would stop at row 3.")
    assert sim.state() == state
    validations = [r for r in sim.requests()[before:] if r.method == "PATCH"
                   and r.target.startswith(TX + "/")]
    assert validations and all(r.body == VALIDATE for r in validations)

    before = len(sim.requests())
    stopped = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    failure = "cannot commit transaction: transaction failed:%s (code: 400)" % message
    assert stopped.returncode == 1
    assert fatal_text(stopped.stderr) == failure
    assert stopped.stdout == modified_lines("vs2") + table(
        [(2, "vs2", "p2", "modified: " + ROW_2), (3, "vs3", "p3", "failed: " + failure),
         (4, "vs4", "p4", "not modified"), (5, "vs5", "p5", "not created")],
        "modified: 1; failed: 1; not created: 1; not modified: 1",
        "Apply stopped at row 3; the rows above it are in place. Fix the row and apply again.")
    requests = sim.requests()[before:]
    assert sent(requests[:8]) == lookups(*names)
    # Row 2's transaction, row 3's, and nothing of rows 4 and 5.
    assert [(r.method, r.target.rsplit("/", 1)[0] if r.target.startswith(TX + "/") else r.target)
            for r in requests[8:]] == [("POST", TX), ("PATCH", POOL + "/~Common~p2"),
                                       ("PATCH", TX), ("POST", TX), ("PATCH", target),
                                       ("PATCH", TX)]
    assert posted(sim, "pools", "p2")["loadBalancingMode"] == "round-robin"
    for collection, name in (("virtuals", "vs3"), ("pools", "p3"), ("virtuals", "vs4")):
        assert posted(sim, collection, name) == next(
            o for o in state[collection] if o["name"] == name)
    assert sorted(v["name"] for v in sim.state()["virtuals"]) == ["vs2", "vs3", "vs4"]

    book = make_workbook(changed(rows, 3, **fix), name="fixed.xlsx")
    before = len(sim.requests())
    completed = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (completed.returncode, completed.stderr) == (0, ""), completed
    assert completed.stdout == modified_lines("vs3", "vs4") + created_lines("vs5") + table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "modified: " + fixed),
         (4, "vs4", "p4", "modified: " + ROW_4), (5, "vs5", "p5", "created")],
        "in place: 1; created: 1; modified: 2", "Every row is in place.")
    # A transaction a row, in worksheet order.
    written = [(r.method, r.target.rsplit("/", 1)[0] if r.target.startswith(TX + "/")
                else r.target) for r in sim.requests()[before:] if r.method != "GET"]
    assert written == [("POST", TX), ("PATCH", target), ("PATCH", TX),
                       ("POST", TX), ("PATCH", VIRTUAL + "/~Common~vs4"), ("PATCH", TX),
                       ("POST", TX), ("POST", POOL), ("POST", VIRTUAL), ("PATCH", TX)]
    assert_reads_only(sim, run_companion, book, names)


def test_a_destination_freed_by_an_earlier_row_is_taken_by_a_later_one(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    rows = [HEADER] + numbered_rows(range(2, 6))
    provision(sim, run_ltm, make_workbook(rows[:4], name="first.xlsx"))
    # Row 3 moves away, row 4 takes row 3's destination and the new row 5
    # row 4's: each only once the row above has moved.
    rows = changed(changed(changed(rows, 3, Vs_Destination="10.1.0.33:80"), 4,
                           Vs_Destination="10.1.0.3:80"), 5, Vs_Destination="10.1.0.4:80")
    book = make_workbook(rows)
    names = [("vs%d" % i, "p%d" % i) for i in range(2, 6)]
    row_3 = 'destination: device "/Common/10.1.0.3:80", workbook "10.1.0.33:80"' + TCP
    row_4 = 'destination: device "/Common/10.1.0.4:80", workbook "10.1.0.3:80"' + TCP
    state = sim.state()
    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (checked.returncode, checked.stderr) == (0, ""), checked
    assert checked.stdout == table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "would be modified: " + row_3),
         (4, "vs4", "p4", "would be modified: " + row_4), (5, "vs5", "p5", "would be created")],
        "in place: 1; would be created: 1; would be modified: 2",
        "Apply would bring every row in place.")
    assert sim.state() == state

    applied = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (applied.returncode, applied.stderr) == (0, ""), applied
    assert applied.stdout == modified_lines("vs3", "vs4") + created_lines("vs5") + table(
        [(2, "vs2", "p2", "in place" + TCP), (3, "vs3", "p3", "modified: " + row_3),
         (4, "vs4", "p4", "modified: " + row_4), (5, "vs5", "p5", "created")],
        "in place: 1; created: 1; modified: 2", "Every row is in place.")
    assert [posted(sim, "virtuals", "vs%d" % i)["destination"] for i in (3, 4, 5)] == [
        "10.1.0.33:80", "10.1.0.3:80", "10.1.0.4:80"]
    assert_reads_only(sim, run_companion, book, names)


def test_check_on_a_device_without_validate_only_changes_no_row(validating, run_ltm,
                                                                 run_companion, make_workbook):
    sim = validating
    provision(sim, run_ltm, make_workbook(ROWS, name="first.xlsx"))
    patch(sim, POOL, "p3", {"monitor": "https"})
    # This device would commit a validation request: it must never get a change.
    sim.mode(validate_only=False)
    state = sim.state()
    before = len(sim.requests())
    result = run_companion(APPLY, sim.ltm_args(make_workbook(ROWS)) + ["-check"], sim=sim)
    assert (result.returncode, result.stdout) == (3, "")
    assert fatal_text(result.stderr) == (
        'the device offers no validate-only transactions (its transaction has no '
        '"validateOnly" member): nothing was validated')
    assert sim.state() == state
    assert [r.method for r in sim.requests()[before:] if r.method != "GET"] == ["POST", "DELETE"]


def test_json_lines_of_a_converging_apply_and_of_its_check(validating, run_ltm, run_companion,
                                                          make_workbook):
    sim = validating
    provision(sim, run_ltm, make_workbook(ROWS, name="first.xlsx"))
    # Row 3 differs in both objects and in the workbook; row 4's pool is
    # missing and its virtual server differs.
    patch(sim, VIRTUAL, "vs3", {"translateAddress": "disabled"})
    patch(sim, POOL, "p3", {"monitor": "https"})
    add_member(sim, "p3", "10.0.0.8:80")
    patch(sim, VIRTUAL, "vs4", {"translatePort": "disabled"})
    seed_pool_missing(sim, "vs4", "p4")
    rows = changed(ROWS, 3, Persistence="none")
    book = make_workbook(rows)
    row_3_changes = [
        {"field": "persist", "device": ["/Common/cookie"], "workbook": []},
        {"field": "translateAddress", "device": "disabled", "workbook": "enabled"},
        {"field": "members", "device": ["10.0.0.3:80", "10.0.0.8:80"],
         "workbook": ["10.0.0.3:80"]},
        {"field": "monitor", "device": "/Common/https ", "workbook": "http"}]

    def objects(result):
        return [
            {"type": "row", "row": 2, "virtual": "vs2", "pool": "p2", "result": "in place",
             "otherProfiles": ["/Common/tcp"]},
            {"type": "row", "row": 3, "virtual": "vs3", "pool": "p3", "result": result,
             "changes": row_3_changes, "otherProfiles": ["/Common/tcp"],
             "columns": columns(rows[2])},
            {"type": "row", "row": 4, "virtual": "vs4", "pool": "p4", "result": result,
             "missing": "pool",
             "changes": [{"field": "translatePort", "device": "disabled",
                          "workbook": "enabled"}],
             "otherProfiles": ["/Common/tcp"], "columns": columns(rows[3])}]

    state = sim.state()
    checked = run_companion(APPLY, sim.ltm_args(book) + ["-check", "-json"], sim=sim)
    assert (checked.returncode, checked.stderr) == (0, ""), checked
    assert [json.loads(line) for line in checked.stdout.splitlines()] == objects(
        "would be modified") + [summary(rows=3, inPlace=1, wouldBeModified=2)]
    assert sim.state() == state

    applied = run_companion(APPLY, sim.ltm_args(book) + ["-json"], sim=sim)
    assert (applied.returncode, applied.stderr) == (0, ""), applied
    assert [json.loads(line) for line in applied.stdout.splitlines()] == objects(
        "modified") + [summary(rows=3, inPlace=1, modified=2, changed=True)]
    assert_reads_only(sim, run_companion, book, NAMES)


def test_json_lines_of_an_apply_stopped_by_a_refused_change(validating, run_ltm, run_companion,
                                                            make_workbook):
    sim = validating
    rows = [HEADER] + numbered_rows(range(2, 6))
    provision(sim, run_ltm, make_workbook(rows, name="first.xlsx"))
    run = {name: json.loads(body) for name, body in posted_bodies(sim).items()}
    patch(sim, POOL, "p2", {"loadBalancingMode": "ratio-member"})
    patch(sim, VIRTUAL, "vs4", {"translateAddress": "disabled"})
    rewrite(sim, "vs5", "p5", virtual=lambda body: None, pool=lambda body: None)
    rows = changed(rows, 3, Pool_Monitor="nosuch")
    failure = ("cannot commit transaction: transaction failed:01070022:3: The monitor template "
               "/Common/nosuch was not found. (code: 400)")
    result = run_companion(APPLY, sim.ltm_args(make_workbook(rows)) + ["-json"], sim=sim)
    assert result.returncode == 1
    assert fatal_text(result.stderr) == failure
    assert [json.loads(line) for line in result.stdout.splitlines()] == [
        {"type": "row", "row": 2, "virtual": "vs2", "pool": "p2", "result": "modified",
         "changes": [{"field": "loadBalancingMode", "device": "ratio-member",
                      "workbook": "round-robin"}], "otherProfiles": ["/Common/tcp"],
         "columns": columns(rows[1])},
        {"type": "row", "row": 3, "virtual": "vs3", "pool": "p3", "result": "failed",
         "message": failure,
         "changes": [{"field": "monitor", "device": "/Common/http ", "workbook": "nosuch"}],
         "otherProfiles": ["/Common/tcp"], "columns": columns(rows[2])},
        {"type": "row", "row": 4, "virtual": "vs4", "pool": "p4", "result": "not modified",
         "changes": [{"field": "translateAddress", "device": "disabled",
                      "workbook": "enabled"}], "otherProfiles": ["/Common/tcp"],
         "columns": columns(rows[3])},
        {"type": "row", "row": 5, "virtual": "vs5", "pool": "p5", "result": "not created",
         "objects": {"pool": run["p5"], "virtual": run["vs5"]}, "columns": columns(rows[4])},
        summary(rows=4, modified=1, failed=1, notCreated=1, notModified=1, stopRow=3,
                changed=True)]
