"""ltm-provision-check against the device simulator over TLS, in validating
mode: every result kind, a device left exactly as it was, JSON Lines, the
safety stop for a device without validate-only transactions, the resume hint."""
import json
import os
import re
import subprocess

import pytest

from conftest import HEADER, argv_while_running, companion_path, usage_entries

CHECK = "ltm-provision-check"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
POOL = "/mgmt/tm/ltm/pool"
VIRTUAL = "/mgmt/tm/ltm/virtual"
TX = "/mgmt/tm/transaction"


def row(vs, pool, profile="http", destination="10.1.0.1:80", member="10.0.0.1:80"):
    return [vs, destination, "tcp", profile, "enabled", "enabled", "automap", "cookie", pool,
            member, "http", "round-robin"]


# One row of each result kind; the seed makes the existing ones.
KIND_ROWS = [
    HEADER,
    row("vs_ok", "pool_ok"),
    row("vs_exists", "pool_exists"),
    row("vs_new4", "pool_seeded4"),
    row("vs_seeded5", "pool_new5"),
    row("vs_ok", "pool_6"),
    row("vs_typo", "pool_typo", profile="htpp"),
]
REFUSED = "transaction failed:01020036:3: The requested profile (/Common/htpp) was not found."
KIND_TABLE = (
    "ROW  VIRTUAL SERVER  POOL          RESULT\n"
    "2    vs_ok           pool_ok       ok\n"
    "3    vs_exists       pool_exists   exists\n"
    "4    vs_new4         pool_seeded4  pool exists\n"
    "5    vs_seeded5      pool_new5     virtual exists\n"
    "6    vs_ok           pool_6        duplicate of row 2\n"
    "7    vs_typo         pool_typo     refused: " + REFUSED + "\n"
    "\n"
    "Rows: 6; would be created: 1; exist already: 3; refused: 1; duplicates: 1.\n"
    "A run of ltm-provision would stop at row 3.\n"
)

USAGE_ENTRIES = usage_entries(json=(
    "  -json\n"
    "    \twrite one JSON object per row and a summary object (JSON Lines) instead of the "
    "table.\n"))


def seed_kinds(sim):
    sim.seed(pools=[{"name": "pool_exists"}, {"name": "pool_seeded4"}, {"name": "p0"}],
             virtuals=[{"name": "vs_exists", "pool": "pool_exists"},
                       {"name": "vs_seeded5", "pool": "p0"}])


def assert_nothing_changed(sim, before):
    after = sim.state()
    assert after == before
    assert after["transactions"] == []
    for request in sim.requests():
        # No object outside a transaction, no commit, every transaction deleted.
        if request.method == "POST" and request.target.startswith(("/mgmt/tm/ltm/")):
            assert request.header("X-F5-REST-Coordination-Id"), request
        if request.method == "PATCH":
            assert request.json() == {"state": "VALIDATING", "validateOnly": True}
            assert request.body == b'{"state":"VALIDATING","validateOnly":true}\n'
    opened = [r for r in sim.requests() if r.method == "POST" and r.target == TX]
    deleted = [r for r in sim.requests() if r.method == "DELETE"]
    assert len(opened) == len(deleted)


def test_each_result_kind_and_the_device_is_left_as_it_was(
        validating, run_companion, make_workbook):
    sim = validating
    seed_kinds(sim)
    before = sim.state()
    book = make_workbook(KIND_ROWS)
    result = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (1, ""), result
    assert result.stdout == KIND_TABLE
    assert_nothing_changed(sim, before)
    # The duplicate row is not asked about; the existing ones are not validated.
    targets = [r.target for r in sim.requests() if r.method == "GET"]
    assert targets == [POOL + "/~Common~" + p if i % 2 == 0 else VIRTUAL + "/~Common~" + v
                       for p, v in (("pool_ok", "vs_ok"), ("pool_exists", "vs_exists"),
                                    ("pool_seeded4", "vs_new4"), ("pool_new5", "vs_seeded5"),
                                    ("pool_typo", "vs_typo"))
                       for i in range(2)]
    assert len([r for r in sim.requests() if r.method == "PATCH"]) == 2


def test_json_lines_parse_line_by_line(validating, run_companion, make_workbook):
    sim = validating
    seed_kinds(sim)
    book = make_workbook(KIND_ROWS)
    result = run_companion(CHECK, sim.ltm_args(book) + ["-json"], sim=sim)
    assert (result.returncode, result.stderr) == (1, "")
    lines = result.stdout.splitlines()
    objects = [json.loads(line) for line in lines]
    rows, summary = objects[:-1], objects[-1]
    assert [(r["type"], r["row"], r["virtual"], r["pool"], r["result"]) for r in rows] == [
        ("row", 2, "vs_ok", "pool_ok", "ok"),
        ("row", 3, "vs_exists", "pool_exists", "exists"),
        ("row", 4, "vs_new4", "pool_seeded4", "pool exists"),
        ("row", 5, "vs_seeded5", "pool_new5", "virtual exists"),
        ("row", 6, "vs_ok", "pool_6", "duplicate"),
        ("row", 7, "vs_typo", "pool_typo", "refused"),
    ]
    assert rows[4]["duplicateOf"] == 2 and "duplicateOf" not in rows[0]
    assert rows[5]["message"] == REFUSED and "message" not in rows[0]
    assert summary == {"type": "summary", "rows": 6, "created": 1, "exist": 3, "refused": 1,
                       "duplicates": 1, "stopRow": 3, "resumeRow": None, "resumeCommand": None}
    assert result.stdout.endswith("}\n") and "\n\n" not in result.stdout


def test_check_run_check_again(validating, run_ltm, run_companion, make_workbook):
    sim = validating
    book = make_workbook([HEADER, row("vs1", "p1"), row("vs2", "p2", destination="10.1.0.2:80")])
    first = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert (first.returncode, first.stderr) == (0, "")
    assert first.stdout.splitlines()[1:3] == ["2    vs1             p1    ok",
                                              "3    vs2             p2    ok"]
    assert first.stdout.endswith("A run of ltm-provision would create every row.\n")
    assert sim.state()["virtuals"] == []

    assert run_ltm(sim.ltm_args(book), sim=sim).returncode == 0
    second = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert second.returncode == 1
    assert [line.split()[-1] for line in second.stdout.splitlines()[1:3]] == ["exists"] * 2
    assert second.stdout.endswith("A run of ltm-provision would stop at row 2.\n")
    assert "resume" not in second.stdout  # nothing is left to resume


def test_after_a_stopped_run_the_check_shows_the_resume_command_that_completes_it(
        validating, run_ltm, run_companion, make_workbook, ltm_binary):
    sim = validating
    rows = [HEADER] + [row("vs%d" % i, "p%d" % i, profile="htpp" if i == 4 else "http",
                           destination="10.1.0.%d:80" % i) for i in range(2, 6)]
    book = make_workbook(rows, name="my book.xlsx")
    assert run_ltm(sim.ltm_args(book), sim=sim).returncode == 1

    found = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert found.returncode == 1
    lines = found.stdout.splitlines()
    assert [line.split(None, 3)[3] for line in lines[1:5]] == [
        "exists", "exists", "refused: " + REFUSED, "ok"]
    assert lines[-3] == "A run of ltm-provision would stop at row 2."
    assert lines[-2] == "Rows 2 to 3 exist already; resume from row 4:"
    resume = companion_path(ltm_binary, "ltm-provision-resume")
    assert lines[-1] == ("  %s -a %s -u admin -p \"$PASS\" -f '%s' -s Sheet1 -r 4"
                         % (resume, sim.host, book))
    assert sim.password not in found.stdout

    rows[3][3] = "http"
    make_workbook(rows, name="my book.xlsx")
    env = dict(os.environ, PASS=sim.password, SSL_CERT_FILE=sim.ca_file)
    resumed = subprocess.run(["sh", "-c", lines[-1].strip()], env=env, capture_output=True,
                             timeout=30)
    assert resumed.returncode == 0, resumed.stderr
    assert resumed.stdout == b"".join(b"virtualserver name vs%d create success.\n" % i
                                      for i in (4, 5))
    done = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert [line.split()[-1] for line in done.stdout.splitlines()[1:5]] == ["exists"] * 4


def test_names_are_compared_and_looked_up_by_full_path(validating, run_companion,
                                                        make_workbook):
    sim = validating
    sim.seed(pools=[{"name": "web pool"}], virtuals=[{"name": "vs1", "partition": "Lab"}])
    book = make_workbook([HEADER, row("/Lab/vs1", "web pool"), row("vs2", "/Common/web pool"),
                          row("vs%4", "p%4")], name="names.xlsx")
    result = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert result.stdout.splitlines()[1:4] == [
        "2    /Lab/vs1        \"web pool\"          exists",
        "3    vs2             \"/Common/web pool\"  duplicate of row 2",
        "4    vs%4            p%4                 ok",
    ]
    assert [r.target for r in sim.requests() if r.method == "GET"] == [
        POOL + "/~Common~web%20pool", VIRTUAL + "/~Lab~vs1",
        POOL + "/~Common~p%254", VIRTUAL + "/~Common~vs%254"]


def test_an_empty_name_is_not_looked_up_and_the_device_judges_it(validating, run_companion,
                                                                 make_workbook):
    sim = validating
    book = make_workbook([HEADER, row("vs1", None)])
    result = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert result.returncode == 1
    assert result.stdout.splitlines()[1] == (
        '2    vs1             ""    refused: transaction failed:one or more configuration '
        'identifiers must be provided')
    assert [r.target for r in sim.requests() if r.method == "GET"] == [VIRTUAL + "/~Common~vs1"]
    assert sim.state()["transactions"] == []


@pytest.mark.parametrize("older", [True, False], ids=["older device", "reply without member"])
def test_a_device_without_validate_only_gets_no_command(validating, run_companion,
                                                        make_workbook, older):
    sim = validating
    if older:
        # This device would commit a validation request: it must never get one.
        sim.mode(validate_only=False)
    else:
        sim.script({"match": {"method": "POST", "path_prefix": TX}, "status": 200,
                    "body": '{"transId":5,"state":"STARTED"}'})
    book = make_workbook([HEADER, row("vs1", "p1"), row("vs2", "p2")])
    result = run_companion(CHECK, sim.ltm_args(book), sim=sim)
    assert result.returncode == 3
    assert result.stdout == "ROW  VIRTUAL SERVER  POOL  RESULT\n"
    assert re.fullmatch(
        LOG_HEAD + re.escape('the device offers no validate-only transactions (its transaction '
                             'has no "validateOnly" member): nothing was validated') + "\n",
        result.stderr), result.stderr
    sent = [r.method + " " + r.target for r in sim.requests() if r.method != "GET"]
    assert len(sent) == 2 and sent[0] == "POST " + TX
    assert re.fullmatch("DELETE " + TX + "/" + (r"\d{16}" if older else "5"), sent[1]), sent
    assert sim.state() == {"pools": [], "virtuals": [], "transactions": []}


@pytest.mark.parametrize("script, password, message", [
    ({"match": {"method": "GET"}, "status": 500, "content_type": "text/html", "body": "x"},
     None, "cannot look up pool: http response error: 500 Internal Server Error"),
    (None, "wrong",
     "cannot look up pool: http response error: 401 F5 Authorization Required"),
    ({"match": {"method": "PATCH"}, "status": 503, "content_type": "text/html", "body": "x"},
     None, "cannot validate transaction: http response error: 503 Service Unavailable"),
    ({"match": {"method": "DELETE"}, "status": 400,
      "body": '{"code":400,"message":"busy","errorStack":[]}'},
     None, "cannot delete transaction: busy (code: 400)"),
], ids=["lookup fails", "login refused", "validation fails", "delete refused"])
def test_a_check_that_cannot_go_on_ends_with_the_fatal_line(
        validating, run_companion, make_workbook, script, password, message):
    sim = validating
    if script:
        sim.script(script)
    book = make_workbook([HEADER, row("vs1", "p1"), row("vs2", "p2")])
    result = run_companion(CHECK, sim.ltm_args(book, password=password), sim=sim)
    assert result.returncode == 1
    assert result.stdout == "ROW  VIRTUAL SERVER  POOL  RESULT\n"
    assert re.fullmatch(LOG_HEAD + re.escape(message) + "\n", result.stderr), result.stderr
    assert "vs2" not in "".join(r.target for r in sim.requests())


def test_no_rows_and_a_workbook_that_cannot_be_opened(sim, run_companion, make_workbook,
                                                      tmp_path):
    empty = run_companion(CHECK, sim.ltm_args(make_workbook([HEADER])), sim=sim)
    assert (empty.returncode, empty.stderr) == (0, "")
    assert empty.stdout.endswith("No data rows: a run of ltm-provision would send nothing.\n")
    missing = run_companion(CHECK, sim.ltm_args(tmp_path / "none.xlsx"), sim=sim)
    assert (missing.returncode, missing.stderr) == (1, "")
    assert missing.stdout == "open %s/none.xlsx: no such file or directory\n" % tmp_path
    assert sim.requests() == []


@pytest.mark.parametrize("args, message", [
    (["-json=maybe"], 'invalid boolean value "maybe" for -json: parse error'),
    (["-r", "3"], "flag provided but not defined: -r"),
    (["-s"], "flag needs an argument: -s"),
])
def test_option_errors_and_help_in_the_tools_style(ltm_binary, tmp_path, args, message):
    binary = companion_path(ltm_binary, CHECK)
    error = subprocess.run(["bin/check"] + args, executable=str(binary), capture_output=True,
                           timeout=20, cwd=tmp_path)
    assert (error.returncode, error.stdout) == (2, b"")
    assert error.stderr.decode() == message + "\nUsage of bin/check:\n" + USAGE_ENTRIES
    helped = subprocess.run(["./check", "-json", "-help"], executable=str(binary),
                            capture_output=True, timeout=20, cwd=tmp_path)
    assert (helped.returncode, helped.stdout) == (0, b"")
    assert helped.stderr.decode() == "Usage of ./check:\n" + USAGE_ENTRIES


def test_password_is_not_in_the_process_list_during_a_check(validating, ltm_binary,
                                                           make_workbook):
    sim = validating
    sim.script({"match": {"method": "GET"}, "delay_head": 1.5})
    book = make_workbook([HEADER, row("vs1", "p1")])
    cmdline, proc, _ = argv_while_running(companion_path(ltm_binary, CHECK),
                                          sim.ltm_args(book), sim)
    assert sim.password.encode() not in b"".join(cmdline)
    assert cmdline[cmdline.index(b"-p") + 1] == b"x" * len(sim.password)
    assert proc.returncode == 0
