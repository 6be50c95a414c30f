"""The companions that contact the device take the password from
LTM_PROVISION_PASSWORD when -p is not given, and -p wins, even empty; the
tool itself reads no variable. Against the device simulator over TLS."""
import re

import pytest

from conftest import HEADER
from device_rows import row

VARIABLE = "LTM_PROVISION_PASSWORD"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
REFUSED = "http response error: 401 F5 Authorization Required"

# Each companion that contacts the device, its options beyond the five, and
# its exit status on an empty device given the workbook's two rows.
COMPANIONS = [
    ("ltm-provision-check", [], 0),
    ("ltm-provision-verify", [], 1),
    ("ltm-provision-apply", [], 0),
    ("ltm-provision-apply", ["-check"], 0),
    ("ltm-provision-undo", ["-check"], 0),
    ("ltm-provision-resume", ["-r", "3"], 0),
    ("ltm-provision-save", [], 0),
]
COMPANION_IDS = ["check", "verify", "apply", "apply check", "undo check", "resume", "save"]


def args_without_password(sim, book, password_args=()):
    """The five options but -p, which `password_args` may give."""
    return ["-a", sim.host, "-u", sim.user] + list(password_args) + ["-f", str(book),
                                                                     "-s", "Sheet1"]


def two_rows(make_workbook):
    return make_workbook([HEADER, row("vs2", "p2", destination="10.1.0.2:80"),
                          row("vs3", "p3", destination="10.1.0.3:80")])


def untimed(text):
    """`text` without the timestamps of log lines, and with the ids of
    transactions and save tasks, which differ from run to run, as ID."""
    return re.sub(r"\d{16}", "ID", re.sub("^" + LOG_HEAD, "", text, flags=re.M))


def authorizations(sim):
    requests = sim.requests()
    assert requests, "nothing reached the device"
    return {r.header("Authorization") for r in requests}


@pytest.mark.parametrize("name, extra, status", COMPANIONS, ids=COMPANION_IDS)
def test_the_variable_stands_for_p(sim, run_companion, make_workbook, name, extra, status):
    book = two_rows(make_workbook)
    from_variable = run_companion(name, args_without_password(sim, book) + extra, sim=sim,
                                  env={VARIABLE: sim.password})
    assert authorizations(sim) == {sim.authorization()}
    assert all(r.status != 401 for r in sim.requests())
    sent = [r.request_line for r in sim.requests()]

    sim.reset()
    from_option = run_companion(name, sim.ltm_args(book) + extra, sim=sim, env={VARIABLE: None})
    assert from_variable.returncode == from_option.returncode == status, from_variable
    assert from_variable.stdout == from_option.stdout
    assert untimed(from_variable.stderr) == untimed(from_option.stderr)
    assert untimed("\n".join(sent)) == untimed("\n".join(r.request_line
                                                         for r in sim.requests()))


@pytest.mark.parametrize("password_args, env, password", [
    (["-p", "wrong"], "secret", "wrong"),
    (["-p", ""], "secret", ""),
    (["-p="], "secret", ""),
    ([], None, ""),
], ids=["p given", "p empty", "p= empty", "neither"])
@pytest.mark.parametrize("name, extra, status", COMPANIONS, ids=COMPANION_IDS)
def test_p_wins_over_the_variable(sim, run_companion, make_workbook, name, extra, status,
                                  password_args, env, password):
    book = two_rows(make_workbook)
    result = run_companion(name, args_without_password(sim, book, password_args) + extra,
                           sim=sim, env={VARIABLE: env})
    assert authorizations(sim) == {sim.authorization(password=password)}
    assert result.returncode == 1
    assert re.fullmatch(LOG_HEAD + ".*" + re.escape(REFUSED) + "\n", result.stderr), result.stderr
    assert sim.state()["virtuals"] == []


def test_the_tool_itself_reads_no_variable(sim, run_ltm, make_workbook):
    book = two_rows(make_workbook)
    result = run_ltm(args_without_password(sim, book), sim=sim, env={VARIABLE: sim.password})
    assert (result.returncode, result.stdout) == (1, "")
    assert re.fullmatch(LOG_HEAD + re.escape("cannot create request for starting a new "
                                             "transaction: " + REFUSED) + "\n", result.stderr)
    assert authorizations(sim) == {sim.authorization(password="")}
    assert sim.state()["virtuals"] == []


def test_the_variable_is_taken_byte_for_byte(sim_factory, run_companion, make_workbook):
    password = 'p:ss w0rd "$HOME" \\x'
    other = sim_factory(password=password)
    book = two_rows(make_workbook)
    result = run_companion("ltm-provision-apply", args_without_password(other, book),
                           sim=other, env={VARIABLE: password})
    assert (result.returncode, result.stderr) == (0, ""), result
    assert authorizations(other) == {other.authorization()}
    assert sorted(v["name"] for v in other.state()["virtuals"]) == ["vs2", "vs3"]
