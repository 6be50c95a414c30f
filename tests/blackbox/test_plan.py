"""ltm-provision-plan: the requests a run would send, printed without sending."""
import os
import pathlib
import subprocess

import pytest

from conftest import HEADER, SOURCE_DIR, assert_rows_sent_as_planned, parse_plan

EXAMPLE = SOURCE_DIR / "examples" / "virtual-servers.xlsx"


@pytest.fixture
def plan_binary(ltm_binary):
    path = pathlib.Path(ltm_binary).with_name("ltm-provision-plan")
    if not path.is_file():
        pytest.fail("ltm-provision-plan is not built next to %s" % ltm_binary)
    return path


def run_plan(plan_binary, args, **kwargs):
    return subprocess.run([str(plan_binary)] + [str(a) for a in args], capture_output=True,
                          timeout=30, stdin=subprocess.DEVNULL, **kwargs)


def test_plan_equals_what_the_device_receives(sim, run_ltm, plan_binary):
    planned = run_plan(plan_binary, ["-f", EXAMPLE, "-s", "Sheet1"])
    assert planned.returncode == 0 and planned.stderr == b""
    blocks = parse_plan(planned.stdout.decode())
    assert [number for number, _ in blocks] == [2, 3, 4]

    result = run_ltm(sim.ltm_args(EXAMPLE), sim=sim)
    assert result.returncode == 0, result
    assert_rows_sent_as_planned(blocks, sim.requests())


def test_plan_sends_nothing_and_ignores_the_device_options(sim, plan_binary, make_workbook):
    book = make_workbook([HEADER, ["vs1", "10.0.0.1:80", "tcp", "", "", "", "", "none", "p1",
                                   "10.0.1.1:80", "", ""]])
    planned = run_plan(plan_binary, sim.ltm_args(book))
    assert planned.returncode == 0
    assert planned.stdout.decode().startswith("# row 2\nPOST /mgmt/tm/transaction\n{}\n\n")
    assert sim.requests() == []


def test_plan_shares_the_run_outcomes(plan_binary, make_workbook, tmp_path):
    book = make_workbook([HEADER])
    assert run_plan(plan_binary, ["-f", book]).stdout == b""
    missing_sheet = run_plan(plan_binary, ["-f", book, "-s", "Nope"])
    assert (missing_sheet.returncode, missing_sheet.stdout) == (0, b"sheet Nope is not exist\n")
    missing_file = run_plan(plan_binary, ["-f", tmp_path / "none.xlsx"])
    assert missing_file.returncode == 1
    assert missing_file.stdout == b"open %s/none.xlsx: no such file or directory\n" % bytes(tmp_path)
    bad_option = run_plan(plan_binary, ["-x"])
    assert bad_option.returncode == 2
    assert bad_option.stderr.startswith(b"flag provided but not defined: -x\nUsage of ")
