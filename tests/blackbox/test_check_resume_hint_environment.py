"""The check's resume hint when the password came from LTM_PROVISION_PASSWORD:
the hint leaves -p out, so that the resume it names takes the password from
the same variable and it never reaches a command line."""
import os
import subprocess

from conftest import HEADER, companion_path
from device_rows import row

CHECK = "ltm-provision-check"
VARIABLE = "LTM_PROVISION_PASSWORD"


def without_password(args):
    at = args.index("-p")
    return args[:at] + args[at + 2:]


def test_a_password_from_the_environment_stays_off_the_resume_command(
        validating, run_ltm, run_companion, make_workbook, ltm_binary):
    sim = validating
    rows = [HEADER] + [row("vs%d" % i, "p%d" % i, profile="htpp" if i == 4 else "http",
                           destination="10.1.0.%d:80" % i) for i in range(2, 6)]
    book = make_workbook(rows)
    assert run_ltm(sim.ltm_args(book), sim=sim).returncode == 1
    env = {VARIABLE: sim.password}

    found = run_companion(CHECK, without_password(sim.ltm_args(book)), sim=sim, env=env)
    assert found.returncode == 1, found
    resume = companion_path(ltm_binary, "ltm-provision-resume")
    lines = found.stdout.splitlines()
    assert lines[-2] == "Rows 2 to 3 exist already; resume from row 4:"
    assert lines[-1] == "  %s -a %s -u admin -f %s -s Sheet1 -r 4" % (resume, sim.host, book)

    # The same password given with -p is the variable's too: still no -p.
    given = run_companion(CHECK, sim.ltm_args(book), sim=sim, env=env)
    assert given.stdout.splitlines()[-1] == lines[-1]
    # Another password with -p, beside the variable: the hint asks for it.
    other = run_companion(CHECK, sim.ltm_args(book), sim=sim, env={VARIABLE: "other"})
    assert other.stdout.splitlines()[-1] == (
        '  %s -a %s -u admin -p "$PASS" -f %s -s Sheet1 -r 4' % (resume, sim.host, book))

    rows[3][3] = "http"
    make_workbook(rows)
    resumed = subprocess.run(
        ["sh", "-c", lines[-1].strip()], capture_output=True, timeout=30,
        env=dict(os.environ, SSL_CERT_FILE=sim.ca_file, **env))
    assert resumed.returncode == 0, resumed.stderr
    assert resumed.stdout == b"".join(b"virtualserver name vs%d create success.\n" % i
                                      for i in (4, 5))
