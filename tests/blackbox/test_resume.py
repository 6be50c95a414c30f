"""ltm-provision-resume against the device simulator over TLS: the rows from
-r on, with the values carried over from the rows above, byte for byte as a
full run sends them; option errors; a resume that completes a stopped run."""
import re
import subprocess

import pytest

from conftest import (HEADER, assert_rows_sent_as_planned, companion_path, parse_plan,
                      usage_entries)

RESUME = "ltm-provision-resume"
PLAN = "ltm-provision-plan"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "

# Rows 4 and 5 leave cells empty: their bodies take values from rows 2 and 3.
CARRY_OVER_ROWS = [
    HEADER,
    ["vs_a", "10.1.0.1:443", "tcp", "http clientssl", "enabled", "enabled", "automap",
     "cookie", "pool_a", "10.0.0.1:80 10.0.0.2:80", "http", "round-robin"],
    ["vs_b", "10.1.0.2:80", None, "tcp", None, "disabled", None, "none", "pool_b",
     "10.0.0.3:80", None, "least-connections-member"],
    ["vs_c", "10.1.0.3:80", None, None, None, None, None, None, "pool_c"],
    ["vs_d", "10.1.0.4:53", "udp", "udp", None, None, None, "source_addr", "pool_d",
     "10.0.0.4:53", "gateway_icmp"],
]


def data_row(i, profile="http"):
    return ["vs%d" % i, "10.2.0.%d:80" % i, "tcp", profile, "enabled", "enabled", "automap",
            "cookie", "pool%d" % i, "10.3.0.%d:80" % i, "http", "round-robin"]


USAGE_ENTRIES = usage_entries(r=(
    "  -r int\n"
    "    \tthe worksheet row to resume from (2 or more, as the check and the plan show rows).\n"))


def test_resume_sends_the_plans_bytes_for_its_rows_with_values_carried_over(
        validating, run_companion, make_workbook):
    sim = validating
    book = make_workbook(CARRY_OVER_ROWS)
    planned = run_companion(PLAN, ["-f", book])
    assert planned.returncode == 0, planned
    blocks = [b for b in parse_plan(planned.stdout) if b[0] >= 4]
    assert [number for number, _ in blocks] == [4, 5]

    result = run_companion(RESUME, sim.ltm_args(book) + ["-r", "4"], sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == ("virtualserver name vs_c create success.\n"
                             "virtualserver name vs_d create success.\n")
    received = sim.requests()
    assert_rows_sent_as_planned(blocks, received)
    # The carried-over values are in the bodies (rows 2 and 3 gave them).
    pool_c, virtual_c = received[1].json(), received[2].json()
    assert pool_c == {"loadBalancingMode": "least-connections-member",
                      "members": ["10.0.0.3:80"], "membersReference": {},
                      "monitor": "http", "name": "pool_c"}
    assert (virtual_c["ipProtocol"], virtual_c["profiles"], virtual_c["translatePort"]) == (
        "tcp", ["tcp"], "disabled")
    assert "persist" not in virtual_c
    assert [v["name"] for v in sim.state()["virtuals"]] == ["vs_c", "vs_d"]


def test_resume_after_a_stopped_run_completes_the_workbook(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    rows = [HEADER] + [data_row(i, "htpp" if i == 4 else "http") for i in range(2, 7)]
    book = make_workbook(rows)
    refused = ("cannot commit transaction: transaction failed:01020036:3: The requested "
               "profile (/Common/htpp) was not found. (code: 400)\n")

    stopped = run_ltm(sim.ltm_args(book), sim=sim)
    assert stopped.returncode == 1
    assert stopped.stdout == ("virtualserver name vs2 create success.\n"
                              "virtualserver name vs3 create success.\n")
    assert re.fullmatch(LOG_HEAD + re.escape(refused), stopped.stderr), stopped.stderr

    # Resumed before the fix, the row fails exactly as in the run.
    again = run_companion(RESUME, sim.ltm_args(book) + ["-r", "4"], sim=sim)
    assert (again.returncode, again.stdout) == (1, "")
    assert re.fullmatch(LOG_HEAD + re.escape(refused), again.stderr), again.stderr

    rows[3][3] = "http"
    book = make_workbook(rows)
    resumed = run_companion(RESUME, sim.ltm_args(book) + ["-r=4"], sim=sim)
    assert (resumed.returncode, resumed.stderr) == (0, ""), resumed
    assert resumed.stdout == "".join("virtualserver name vs%d create success.\n" % i
                                     for i in (4, 5, 6))
    assert [v["name"] for v in sim.state()["virtuals"]] == ["vs%d" % i for i in range(2, 7)]


@pytest.mark.parametrize("args, message", [
    ([], "flag -r is required"),
    (["-f", "book.xlsx"], "flag -r is required"),
    (["-r"], "flag needs an argument: -r"),
    (["-r", "1"], 'invalid value "1" for flag -r: the first data row is 2'),
    (["-r", "0"], 'invalid value "0" for flag -r: the first data row is 2'),
    (["-r", "x"], 'invalid value "x" for flag -r: parse error'),
    (["-r", "-3"], 'invalid value "-3" for flag -r: parse error'),
    (["-r="], 'invalid value "" for flag -r: parse error'),
    (["-r", "2.0"], 'invalid value "2.0" for flag -r: parse error'),
    (["-r", "99999999999999999999"], 'invalid value "99999999999999999999" for flag -r: '
                                     'value out of range'),
    (["-r", "4", "-json"], "flag provided but not defined: -json"),
])
def test_option_errors_in_the_tools_style(ltm_binary, tmp_path, args, message):
    binary = companion_path(ltm_binary, RESUME)
    proc = subprocess.run(["bin/resume"] + args, executable=str(binary), capture_output=True,
                          timeout=20, cwd=tmp_path)
    assert proc.returncode == 2
    assert proc.stdout == b""
    assert proc.stderr.decode() == message + "\nUsage of bin/resume:\n" + USAGE_ENTRIES


def test_help_lists_the_row_option_with_the_five(ltm_binary, tmp_path):
    binary = companion_path(ltm_binary, RESUME)
    proc = subprocess.run(["./resume", "-h"], executable=str(binary), capture_output=True,
                          timeout=20, cwd=tmp_path)
    assert (proc.returncode, proc.stdout) == (0, b"")
    assert proc.stderr.decode() == "Usage of ./resume:\n" + USAGE_ENTRIES


@pytest.mark.parametrize("rows, row, message", [
    ([HEADER, data_row(2), data_row(3)], "4", "cannot resume from row 4: the last data row is row 3"),
    ([HEADER, data_row(2)], "9", "cannot resume from row 9: the last data row is row 2"),
    ([HEADER], "2", "cannot resume from row 2: the worksheet has no data rows"),
], ids=["next row", "far past", "header only"])
def test_a_row_past_the_last_sends_nothing_and_says_so(
        sim, run_companion, make_workbook, rows, row, message):
    book = make_workbook(rows)
    result = run_companion(RESUME, sim.ltm_args(book) + ["-r", row], sim=sim)
    assert (result.returncode, result.stdout) == (1, "")
    assert re.fullmatch(LOG_HEAD + re.escape(message) + "\n", result.stderr), result.stderr
    assert sim.requests() == []


def test_resume_from_row_two_is_a_full_run(sim, run_ltm, run_companion, make_workbook):
    book = make_workbook([HEADER, data_row(2), data_row(3)])
    resumed = run_companion(RESUME, sim.ltm_args(book) + ["-r", "2"], sim=sim)
    assert resumed.returncode == 0
    resumed_bodies = [r.body for r in sim.requests()]
    sim.reset()
    full = run_ltm(sim.ltm_args(book), sim=sim)
    assert (full.returncode, full.stdout, full.stderr) == (
        resumed.returncode, resumed.stdout, resumed.stderr)
    assert [r.body for r in sim.requests()] == resumed_bodies


def test_a_workbook_that_cannot_be_opened_is_reported_as_by_the_tool(
        sim, run_companion, tmp_path):
    result = run_companion(RESUME, sim.ltm_args(tmp_path / "none.xlsx") + ["-r", "3"], sim=sim)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == "open %s/none.xlsx: no such file or directory\n" % tmp_path
    assert sim.requests() == []
