"""ltm-provision-check judges each row as a run meets it, with the earlier rows
it found ok already in place, in fewer requests than the run sends: against
the validating simulator over TLS. What the check promises is compared with
what a run then does."""
import json
import re

import pytest

from conftest import HEADER

CHECK = "ltm-provision-check"
TX = "/mgmt/tm/transaction"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
CONFLICT = ("transaction failed:01070333:3: Virtual Server /Common/%s illegally shares "
            "destination address, source address, service port, ip-protocol, and vlan "
            "with Virtual Server /Common/%s.")
TYPO = "transaction failed:01020036:3: The requested profile (/Common/htpp) was not found."


def row(i, destination=None, protocol="tcp", profile="http", name=None, persistence="cookie"):
    """Worksheet row i's virtual server vsI and pool pI, each on a
    destination of its own unless one is given (None leaves the cell empty
    only when `destination` is the string "carry")."""
    if destination is None:
        destination = "10.2.%d.%d:80" % (i // 200, i % 200)
    elif destination == "carry":
        destination = None
    return [name or "vs%d" % i, destination, protocol, profile, "enabled", "enabled",
            "automap", persistence, "p%d" % i, "10.0.0.%d:80" % (i % 250), "http", "round-robin"]


def workbook_rows(count, changes=None):
    """HEADER and rows 2 .. count + 1; `changes` maps a row number to the
    keyword arguments of its row()."""
    changes = changes or {}
    return [HEADER] + [row(i, **changes.get(i, {})) for i in range(2, count + 2)]


def results(stdout):
    """{worksheet row: result} from the check's table."""
    out = {}
    for line in stdout.splitlines()[1:]:
        if not line:
            break
        number, _, _, result = line.split(None, 3)
        out[int(number)] = result
    return out


def assert_device_unchanged(sim, before):
    after = sim.state()
    assert after == before
    assert after["transactions"] == []
    requests = sim.requests()
    for request in requests:
        # Commands only inside transactions, no commit, every transaction deleted.
        if request.method == "POST" and request.target.startswith("/mgmt/tm/ltm/"):
            assert request.header("X-F5-REST-Coordination-Id"), request
        if request.method == "PATCH":
            assert request.body == b'{"state":"VALIDATING","validateOnly":true}\n'
    opened = [r for r in requests if r.method == "POST" and r.target == TX]
    assert len(opened) == len([r for r in requests if r.method == "DELETE"])


def assert_run_stops_where_the_check_said(sim, run_ltm, book, stop_row, message):
    """A run of the tool creates every row before `stop_row` and stops there
    with the device's `message`."""
    run = run_ltm(sim.ltm_args(book), sim=sim, timeout=120)
    assert run.returncode == 1, run
    assert run.stdout.count("create success.") == stop_row - 2
    assert re.fullmatch(LOG_HEAD + re.escape("cannot commit transaction: %s (code: 400)" % message)
                        + "\n", run.stderr), run.stderr


@pytest.mark.parametrize("count, first, later, changes", [
    # The commonest: B3 left empty repeats row 2's destination.
    (5, 2, 3, {3: {"destination": "carry"}}),
    # The same in a workbook that the check reads by listings and batches.
    (40, 20, 21, {21: {"destination": "carry"}}),
    # A hundred rows apart: judged in different transactions.
    (130, 4, 127, {127: {"destination": "/Common/10.2.0.4%0:http"}}),
], ids=["neighbours", "neighbours in a long workbook", "far apart"])
def test_a_destination_repeated_by_a_later_row_is_refused_there(
        validating, run_companion, run_ltm, make_workbook, count, first, later, changes):
    sim = validating
    book = make_workbook(workbook_rows(count, changes))
    before = sim.state()
    result = run_companion(CHECK, sim.ltm_args(book), sim=sim, timeout=120)
    assert (result.returncode, result.stderr) == (1, "")
    found = results(result.stdout)
    message = CONFLICT % ("vs%d" % later, "vs%d" % first)
    assert found[later] == "refused: " + message
    assert found[first] == "ok"
    assert [n for n, r in found.items() if r != "ok"] == [later]
    assert result.stdout.endswith(
        "Rows: %d; would be created: %d; exist already: 0; refused: 1; duplicates: 0.\n"
        "A run of ltm-provision would stop at row %d.\n" % (count, count - 1, later))
    assert_device_unchanged(sim, before)
    assert_run_stops_where_the_check_said(sim, run_ltm, book, later, message)


@pytest.mark.parametrize("count", [2, 20], ids=["asked by name", "read from listings"])
def test_tcp_and_udp_on_one_destination_are_both_created(validating, run_companion, run_ltm,
                                                         make_workbook, count):
    sim = validating
    book = make_workbook(workbook_rows(count, {3: {"destination": "10.2.0.2:80",
                                                     "protocol": "udp", "profile": "udp",
                                                     "persistence": "source_addr"}}))
    result = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert set(results(result.stdout).values()) == {"ok"}
    run = run_ltm(sim.ltm_args(book), sim=sim)
    assert run.returncode == 0, run
    assert len(sim.state()["virtuals"]) == count


def test_several_refused_rows_are_each_reported_and_later_rows_still_judged(
        validating, run_companion, run_ltm, make_workbook):
    sim = validating
    # Objects on the device before the check: row 4 exists whole, and a
    # virtual server of no row listens on row 12's destination.
    sim.seed(pools=[{"name": "p4"}, {"name": "p_old"}],
             virtuals=[{"name": "vs4", "pool": "p4", "destination": "10.2.0.4:80"},
                       {"name": "vs_old", "pool": "p_old", "destination": "10.2.0.12:80"}])
    rows = workbook_rows(24, {
        6: {"profile": "htpp"},                 # a typo
        9: {"profile": "htpp"},                 # refused, so never in place:
        10: {"destination": "10.2.0.9:80"},     # its destination is free for row 10
        11: {"destination": "10.2.0.3:80"},     # row 3's destination
        14: {"destination": "10.2.0.9:80"},     # row 10's
        13: {"name": "vs2"},                    # a name of row 2
    })
    book = make_workbook(rows)
    before = sim.state()
    result = run_companion(CHECK, sim.ltm_args(book) + ["-json"], sim=sim)
    assert (result.returncode, result.stderr) == (1, "")
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    by_row = {line["row"]: line for line in lines[:-1]}
    assert {n: (r["result"], r.get("message"), r.get("duplicateOf"))
            for n, r in by_row.items() if r["result"] != "ok"} == {
        4: ("exists", None, None),
        6: ("refused", TYPO, None),
        9: ("refused", TYPO, None),
        11: ("refused", CONFLICT % ("vs11", "vs3"), None),
        12: ("refused", CONFLICT % ("vs12", "vs_old"), None),
        13: ("duplicate", None, 2),
        14: ("refused", CONFLICT % ("vs14", "vs10"), None),
    }
    assert len(by_row) == 24
    assert lines[-1]["stopRow"] == 4 and lines[-1]["refused"] == 5
    assert_device_unchanged(sim, before)

    # Rows 2 and 3 are created by a run, which then stops at the existing row 4.
    run = run_ltm(sim.ltm_args(book), sim=sim)
    assert run.returncode == 1 and run.stdout.count("create success.") == 2


def test_a_clean_check_of_a_few_hundred_rows_sends_fewer_requests_than_the_run(
        validating, run_companion, run_ltm, make_workbook):
    sim = validating
    count = 300
    book = make_workbook(workbook_rows(count))
    result = run_companion(CHECK, sim.ltm_args(book), sim=sim, timeout=300)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr
    checked = len(sim.requests())
    assert checked <= 2.5 * count, checked
    assert sim.state()["transactions"] == []

    sim.reset()
    sim.mode(validating=True)
    assert run_ltm(sim.ltm_args(book), sim=sim, timeout=300).returncode == 0
    assert checked < len(sim.requests()) == 4 * count


@pytest.mark.parametrize("fault", [
    # The listing comes with 17 MiB of blanks after it: past what a reply is
    # read to.
    {"huge_body": 17 << 20},
    # Its second half comes after the exchange's 5 seconds.
    {"delay_body": 6},
], ids=["larger than is read", "slower than an exchange may take"])
def test_a_listing_that_cannot_be_read_whole_is_replaced_by_asking_by_name(
        validating, run_companion, make_workbook, fault):
    sim = validating
    sim.seed(pools=[{"name": "p5"}])
    # Every page of pools is past what is read, at each of the sizes asked
    # for, each half the one before.
    sizes = [2000, 1000, 500, 250, 125, 62, 31]
    sim.script([dict(fault, match={"method": "GET", "path_prefix": "/mgmt/tm/ltm/pool"})] *
               len(sizes))
    book = make_workbook(workbook_rows(12, {7: {"profile": "htpp"}}))
    result = run_companion(CHECK, sim.ltm_args(book), sim=sim, timeout=120)
    assert (result.returncode, result.stderr) == (1, ""), result
    found = results(result.stdout)
    assert found[5] == "pool exists" and found[7] == "refused: " + TYPO
    assert [n for n, r in found.items() if r != "ok"] == [5, 7]
    gets = [r.target for r in sim.requests() if r.method == "GET"]
    assert gets[:len(sizes) + 1] == (
        ["/mgmt/tm/ltm/pool?$select=fullPath&$top=%d" % top for top in sizes] +
        ["/mgmt/tm/ltm/virtual?$select=fullPath&$top=2000"])
    assert gets[len(sizes) + 1:] == ["/mgmt/tm/ltm/pool/~Common~p%d" % i for i in range(2, 14)]
