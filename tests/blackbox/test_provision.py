"""The whole run of the built binary against the device simulator over TLS:
the four requests of every data row, the outputs and the exit statuses."""
import json
import os
import re
import subprocess

import pytest

from conftest import HEADER, argv_while_running

LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "

ROW_A = ["vs_a", "10.1.0.1:443", "tcp", "http\nclientssl", "enabled", "enabled",
         "automap", "cookie", "pool_a", "10.0.0.1:80 10.0.0.2:80", "http", "round-robin"]
ROW_B = ["vs_b", "10.1.0.2:443", "tcp", "http", "enabled", "enabled",
         "automap", "none", "pool_b", "10.0.0.3:80", "http", "round-robin"]
ROW_C = ["vs_c", "10.1.0.3:53", "udp", "udp", "enabled", "enabled",
         "automap", "source_addr", "pool_c", "10.0.0.4:53", "gateway_icmp", "round-robin"]

POOL_A = (b'{"loadBalancingMode":"round-robin","members":["10.0.0.1:80","10.0.0.2:80"],'
          b'"membersReference":{},"monitor":"http","name":"pool_a"}\n')
VIRTUAL_A = (b'{"destination":"10.1.0.1:443","ipProtocol":"tcp","name":"vs_a",'
             b'"persist":[{"name":"cookie"}],"policiesReference":{},"pool":"pool_a",'
             b'"profiles":["http","clientssl"],"profilesReference":{},'
             b'"sourceAddressTranslation":{"type":"automap"},"translateAddress":"enabled",'
             b'"translatePort":"enabled"}\n')


def request_lines(sim):
    return [r.request_line for r in sim.requests()]


def row_request_lines(trans_id):
    return ["POST /mgmt/tm/transaction HTTP/1.1",
            "POST /mgmt/tm/ltm/pool HTTP/1.1",
            "POST /mgmt/tm/ltm/virtual HTTP/1.1",
            "PATCH /mgmt/tm/transaction/%s HTTP/1.1" % trans_id]


def trans_ids(sim):
    """The transaction id of each row, read from the commits' paths."""
    return [r.target.rsplit("/", 1)[1] for r in sim.requests() if r.method == "PATCH"]


def test_one_row_sends_four_requests_with_exact_bytes(sim, run_ltm, make_workbook):
    book = make_workbook([HEADER, ROW_A])
    result = run_ltm(sim.ltm_args(book), sim=sim)

    assert (result.returncode, result.stdout, result.stderr) == (
        0, "virtualserver name vs_a create success.\n", "")
    requests = sim.requests()
    [trans_id] = trans_ids(sim)
    assert request_lines(sim) == row_request_lines(trans_id)
    begin, pool, virtual, commit = requests
    assert [r.body for r in requests] == [b"{}\n", POOL_A, VIRTUAL_A,
                                          b'{"state":"VALIDATING"}\n']
    for request in requests:
        assert request.header("Accept") == "application/json"
        assert request.header("Authorization") == sim.authorization()
        assert request.header("Content-Length") == str(len(request.body))
        assert request.header("Host") == sim.host
        assert not request.has_header("Content-Type")
        assert not request.has_header("Expect")
        assert not request.has_header("Cookie")
    assert begin.header("Content-Length") == "3"
    assert commit.header("Content-Length") == "23"
    assert not begin.has_header("X-F5-REST-Coordination-Id")
    assert not commit.has_header("X-F5-REST-Coordination-Id")
    assert pool.header_values("X-F5-REST-Coordination-Id") == [trans_id]
    assert virtual.header_values("X-F5-REST-Coordination-Id") == [trans_id]

    state = sim.state()
    assert [p["name"] for p in state["pools"]] == ["pool_a"]
    assert [v["name"] for v in state["virtuals"]] == ["vs_a"]


def test_header_row_is_never_provisioned(sim, run_ltm, make_workbook):
    book = make_workbook([ROW_C, ROW_A])
    result = run_ltm(sim.ltm_args(book), sim=sim)
    assert result.returncode == 0
    assert result.stdout == "virtualserver name vs_a create success.\n"
    assert [v["name"] for v in sim.state()["virtuals"]] == ["vs_a"]


@pytest.mark.parametrize("rows", [[HEADER], []], ids=["header only", "no rows"])
def test_nothing_to_provision_sends_nothing(sim, run_ltm, make_workbook, rows):
    book = make_workbook(rows)
    result = run_ltm(sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
    assert sim.requests() == []


def test_missing_sheet_is_reported_on_stdout_and_the_run_succeeds(sim, run_ltm, make_workbook):
    book = make_workbook([HEADER, ROW_A])
    result = run_ltm(sim.ltm_args(book, sheet="sheet1"), sim=sim)
    assert (result.returncode, result.stdout, result.stderr) == (
        0, "sheet sheet1 is not exist\n", "")
    assert sim.requests() == []


def test_workbook_that_cannot_be_opened_ends_with_status_one(sim, run_ltm, tmp_path):
    missing = tmp_path / "dir" / ".." / "missing.xlsx"
    result = run_ltm(sim.ltm_args(str(tmp_path) + "//dir/../missing.xlsx"), sim=sim)
    assert result.returncode == 1
    assert result.stdout == "open %s/missing.xlsx: no such file or directory\n" % tmp_path
    assert result.stderr == ""
    assert sim.requests() == []
    assert not missing.exists()


def test_device_refusing_the_second_row_ends_the_run(sim, run_ltm, make_workbook):
    sim.seed(pools=[{"name": "pool_b"}])  # the second row's pool exists already
    book = make_workbook([HEADER, ROW_A, ROW_B, ROW_C])
    result = run_ltm(sim.ltm_args(book), sim=sim)

    assert result.returncode == 1
    assert result.stdout == "virtualserver name vs_a create success.\n"
    assert re.fullmatch(LOG_HEAD + r"cannot commit transaction: .*pool_b.* \(code: 400\)\n",
                        result.stderr), result.stderr
    ids = trans_ids(sim)
    assert request_lines(sim) == row_request_lines(ids[0]) + row_request_lines(ids[1])
    assert b"vs_c" not in b"".join(r.body for r in sim.requests())
    assert [v["name"] for v in sim.state()["virtuals"]] == ["vs_a"]


def test_blank_row_provisions_the_row_above_again(sim, run_ltm, make_workbook):
    book = make_workbook([HEADER, ROW_A, [None] * 12, ROW_C])
    result = run_ltm(sim.ltm_args(book), sim=sim)
    # The device refuses the second pool of the same name at the commit.
    assert result.returncode == 1
    assert result.stdout == "virtualserver name vs_a create success.\n"
    assert re.fullmatch(LOG_HEAD + r"cannot commit transaction: .* \(code: 400\)\n", result.stderr)
    bodies = [r.body for r in sim.requests()]
    assert bodies[5:7] == [POOL_A, VIRTUAL_A]


def test_empty_cells_carry_over_from_the_rows_above(sim, run_ltm, make_workbook):
    second = ["vs_d", "10.1.0.9:80", None, "tcp", None, None, None, None, "pool_d", None, None,
              "least-connections-member"]
    book = make_workbook([HEADER, ROW_A, second])
    result = run_ltm(sim.ltm_args(book), sim=sim)
    assert result.returncode == 0, result
    requests = sim.requests()
    assert requests[5].json() == {
        "loadBalancingMode": "least-connections-member",
        "members": ["10.0.0.1:80", "10.0.0.2:80"], "membersReference": {},
        "monitor": "http", "name": "pool_d"}
    assert requests[6].json()["ipProtocol"] == "tcp"
    assert requests[6].json()["persist"] == [{"name": "cookie"}]
    assert requests[6].json()["profiles"] == ["tcp"]


def test_first_data_row_empty_sends_the_skeleton_bodies(sim, run_ltm, make_workbook):
    sim.script({"status": 200, "body": '{"transId":7,"state":"STARTED"}'},
               {"status": 200, "body": "{}"}, {"status": 200, "body": "{}"},
               {"status": 200, "body": "{}"})
    book = make_workbook([HEADER, [None] * 12, ROW_A])
    result = run_ltm(sim.ltm_args(book), sim=sim)
    assert result.returncode == 0, result
    assert result.stdout == ("virtualserver name  create success.\n"
                             "virtualserver name vs_a create success.\n")
    bodies = [r.body for r in sim.requests()]
    assert bodies[1] == b'{"members":[""],"membersReference":{}}\n'
    assert bodies[2] == (b'{"persist":[{}],"policiesReference":{},"profiles":[""],'
                         b'"profilesReference":{},"sourceAddressTranslation":{}}\n')


BEGIN = {"match": {"method": "POST", "path_prefix": "/mgmt/tm/transaction"}}


@pytest.mark.parametrize("script, message", [
    (dict(BEGIN, status=401, body='{"code":401,"message":"Authentication failed.","errorStack":[]}'),
     "cannot create request for starting a new transaction: Authentication failed. (code: 401)"),
    (dict(BEGIN, status=200, body='{"transId":5,"state":"started"}'),
     'invalid transaction sate "started"; want "STARTED"'),
    (dict(BEGIN, status=200, body='{"transId":5,"state":"STARTED\\n"}'),
     'invalid transaction sate "STARTED\\n"; want "STARTED"'),
    (dict(BEGIN, status=200, body=""),
     "cannot read transaction creation response: EOF"),
    ({"match": {"method": "POST", "path_prefix": "/mgmt/tm/ltm/pool"}, "status": 404,
      "reason": "Not Found", "content_type": "text/html", "body": "<html>gone</html>"},
     "http response error: 404 Not Found"),
    ({"match": {"method": "PATCH"}, "status": 400,
      "body": '{"code":400,"message":"transaction failed:bad","errorStack":["x"]}'},
     "cannot commit transaction: transaction failed:bad (code: 400)"),
], ids=["begin refused", "state lower case", "state with line feed", "empty begin reply",
        "pool not found", "commit refused"])
def test_each_failure_ends_the_run_with_its_text(sim, run_ltm, make_workbook, script, message):
    sim.script(script)
    book = make_workbook([HEADER, ROW_A, ROW_C])
    result = run_ltm(sim.ltm_args(book), sim=sim)
    assert result.returncode == 1
    assert result.stdout == ""
    assert re.fullmatch(LOG_HEAD + re.escape(message) + "\n", result.stderr), result.stderr
    sent = request_lines(sim)
    assert "vs_c" not in "".join(r.body.decode() for r in sim.requests())
    if "pool" in message or "found" in message:
        assert sent[-1] == "POST /mgmt/tm/ltm/pool HTTP/1.1"  # no virtual server, no commit


def test_success_lines_come_out_before_the_fatal_line_in_a_pipe(sim, ltm_binary, make_workbook):
    sim.seed(pools=[{"name": "pool_c"}])
    book = make_workbook([HEADER, ROW_A, ROW_B, ROW_C])
    env = dict(os.environ, SSL_CERT_FILE=sim.ca_file)
    proc = subprocess.run([str(ltm_binary)] + sim.ltm_args(book), env=env, timeout=30,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    lines = proc.stdout.decode().splitlines()
    assert proc.returncode == 1
    assert lines[:2] == ["virtualserver name vs_a create success.",
                         "virtualserver name vs_b create success."]
    assert len(lines) == 3 and re.fullmatch(LOG_HEAD + "cannot commit transaction: .*", lines[2])


def test_password_is_not_in_the_process_list_during_a_run(sim, ltm_binary, make_workbook):
    sim.script(dict(BEGIN, delay_head=1.5))
    book = make_workbook([HEADER, ROW_A])
    cmdline, _, out = argv_while_running(ltm_binary, sim.ltm_args(book), sim)
    assert sim.password.encode() not in b"".join(cmdline)
    assert cmdline[cmdline.index(b"-p") + 1] == b"x" * len(sim.password)
    assert out == b"virtualserver name vs_a create success.\n"
    assert sim.requests()[0].header("Authorization") == sim.authorization()


def test_hundreds_of_rows_use_one_tls_connection(sim, run_ltm, make_workbook):
    rows = [HEADER] + [["vs%d" % i, "10.2.%d.%d:80" % (i // 250, i % 250), "tcp", "http",
                        "enabled", "enabled", "automap", "cookie", "pool%d" % i,
                        "10.3.0.1:80 10.3.0.2:80", "http", "round-robin"] for i in range(300)]
    book = make_workbook(rows)
    result = run_ltm(sim.ltm_args(book), sim=sim, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.count("create success.\n") == 300
    requests = sim.requests()
    assert len(requests) == 4 * 300
    assert {r.conn for r in requests} == {requests[0].conn}
    assert sim.stats()["handshakes"] == 1
    assert len(sim.state()["virtuals"]) == 300
