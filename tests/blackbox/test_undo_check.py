"""ltm-provision-undo -check and -json against the device simulator over
TLS, in validating mode: -check names the rows the undo would remove and
sends nothing but reads, and the undo then removes exactly those; JSON
Lines of both; rows that differ stop either before anything is removed."""
import json
import re

import pytest

from conftest import HEADER
from device_rows import POOL, VIRTUAL, lookups, posted, rewrite, row, sent, with_members
from test_apply import numbered_rows, provision

UNDO = "ltm-provision-undo"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "

# Row 2 whole, row 3 without its pool, row 4 without its virtual server, row
# 5 a duplicate of row 2, row 6 not on the device.
ROWS = [HEADER] + numbered_rows((2, 3, 4)) + [row("vs2", "p5", destination="10.1.0.5:80")] + \
    numbered_rows((6,))
LOOKED_UP = lookups(("vs2", "p2"), ("vs3", "p3"), ("vs4", "p4"), ("vs6", "p6"))


def names(sim):
    state = sim.state()
    return (sorted(v["name"] for v in state["virtuals"]),
            sorted(p["name"] for p in state["pools"]))


def provision_some(sim, run_ltm, make_workbook):
    """The device as ROWS describe it, beside objects of no row; returns
    the workbook."""
    sim.seed(pools=[{"name": "p_keep", "members": ["10.0.0.99:80"]}],
             virtuals=[{"name": "vs_keep", "pool": "p_keep", "destination": "10.1.9.9:80"}])
    provision(sim, run_ltm, make_workbook(ROWS[:4], name="first.xlsx"))
    virtual = posted(sim, "virtuals", "vs3")
    for path, name in ((VIRTUAL, "vs3"), (POOL, "p3")):
        assert sim.request("DELETE", "%s/~Common~%s" % (path, name))[0] == 200
    sim.seed(virtuals=[virtual])  # a device refuses a virtual server without its pool
    rewrite(sim, "vs4", "p4", virtual=lambda body: None)
    return make_workbook(ROWS)


def test_check_names_the_rows_the_undo_then_removes(validating, run_ltm, run_companion,
                                                    make_workbook):
    sim = validating
    book = provision_some(sim, run_ltm, make_workbook)
    state = sim.state()
    before = len(sim.requests())

    checked = run_companion(UNDO, sim.ltm_args(book) + ["-check"], sim=sim)
    assert (checked.returncode, checked.stderr) == (0, ""), checked
    assert checked.stdout == ("virtualserver name vs6 skipped: not on the device.\n"
                              "virtualserver name vs2 skipped: duplicate of row 2.\n"
                              "virtualserver name vs4 would be removed.\n"
                              "virtualserver name vs3 would be removed.\n"
                              "virtualserver name vs2 would be removed.\n")
    assert sent(sim.requests()[before:]) == LOOKED_UP
    assert sim.state() == state

    removed = run_companion(UNDO, sim.ltm_args(book), sim=sim)
    assert (removed.returncode, removed.stderr) == (0, ""), removed
    assert removed.stdout == checked.stdout.replace("would be removed.", "remove success.")
    assert names(sim) == (["vs_keep"], ["p_keep"])


@pytest.mark.parametrize("check", [True, False], ids=["check", "undo"])
def test_json_lines_name_what_each_row_removes(validating, run_ltm, run_companion,
                                               make_workbook, check):
    sim = validating
    book = provision_some(sim, run_ltm, make_workbook)
    state = sim.state()
    before = len(sim.requests())
    result = run_companion(UNDO, sim.ltm_args(book) + ["-json"] + (["-check"] if check else []),
                           sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    done = "would be removed" if check else "removed"
    assert result.stdout.endswith("}\n") and "\n\n" not in result.stdout
    assert [json.loads(line) for line in result.stdout.splitlines()] == [
        {"type": "row", "row": 6, "virtual": "vs6", "pool": "p6", "result": "absent"},
        {"type": "row", "row": 5, "virtual": "vs2", "pool": "p5", "result": "duplicate",
         "duplicateOf": 2},
        {"type": "row", "row": 4, "virtual": "vs4", "pool": "p4", "result": done,
         "removes": ["pool"]},
        {"type": "row", "row": 3, "virtual": "vs3", "pool": "p3", "result": done,
         "removes": ["virtual"]},
        {"type": "row", "row": 2, "virtual": "vs2", "pool": "p2", "result": done,
         "removes": ["virtual", "pool"]},
        {"type": "summary", "rows": 5, "removed": 0 if check else 3,
         "wouldBeRemoved": 3 if check else 0, "absent": 1, "duplicates": 1, "differ": 0,
         "changed": not check}]
    requests = sim.requests()[before:]
    assert sent(requests[:8]) == LOOKED_UP
    if check:
        assert len(requests) == 8
        assert sim.state() == state
    else:
        assert [(r.method, r.target) for r in requests[8:] if r.method == "DELETE"] == [
            ("DELETE", POOL + "/~Common~p4"), ("DELETE", VIRTUAL + "/~Common~vs3"),
            ("DELETE", VIRTUAL + "/~Common~vs2"), ("DELETE", POOL + "/~Common~p2")]
        assert names(sim) == (["vs_keep"], ["p_keep"])


DIFFERING_TABLE = (
    "ROW  VIRTUAL SERVER  POOL  RESULT\n"
    '3    vs3             p3    differs: translateAddress: device "disabled", workbook '
    '"enabled"; other profiles: /Common/tcp\n'
    '5    vs5             p5    differs: loadBalancingMode: device "ratio-member", workbook '
    '"round-robin"; other profiles: /Common/tcp\n')
DIFFERING_JSON = [
    {"type": "row", "row": 3, "virtual": "vs3", "pool": "p3", "result": "differs",
     "differences": [{"field": "translateAddress", "device": "disabled", "workbook": "enabled"}],
     "otherProfiles": ["/Common/tcp"]},
    {"type": "row", "row": 5, "virtual": "vs5", "pool": "p5", "result": "differs",
     "differences": [{"field": "loadBalancingMode", "device": "ratio-member",
                      "workbook": "round-robin"}],
     "otherProfiles": ["/Common/tcp"]},
]


@pytest.mark.parametrize("args", [["-check"], ["-json"], ["-check", "-json"]],
                         ids=["check", "json", "check json"])
def test_rows_that_differ_stop_it_before_anything_is_removed(
        validating, run_ltm, run_companion, make_workbook, args):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows(range(2, 6)))
    provision(sim, run_ltm, book)
    rewrite(sim, "vs5", "p5", pool=with_members(loadBalancingMode="ratio-member"))
    rewrite(sim, "vs3", "p3", virtual=with_members(translateAddress="disabled"))
    state = sim.state()
    before = len(sim.requests())

    result = run_companion(UNDO, sim.ltm_args(book) + args, sim=sim)
    assert result.returncode == 1
    assert re.fullmatch(LOG_HEAD + "nothing was removed: 2 rows differ from the workbook, the "
                        "first is row 3\n", result.stderr), result.stderr
    assert sent(sim.requests()[before:]) == lookups(*[("vs%d" % i, "p%d" % i)
                                                      for i in range(2, 6)])
    assert sim.state() == state
    if "-json" not in args:
        assert result.stdout == DIFFERING_TABLE
        return
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert objects[:-1] == DIFFERING_JSON
    summary = dict(objects[-1])
    summary.pop("rows")
    assert summary == {"type": "summary", "removed": 0, "wouldBeRemoved": 0, "absent": 0,
                       "duplicates": 0, "differ": 2, "changed": False}
