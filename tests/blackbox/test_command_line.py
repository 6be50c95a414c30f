"""The command line of the built binary: usage text, option errors, exit statuses."""
import os
import subprocess

import pytest

from conftest import usage_entries

BINARY = os.environ.get("LTM_PROVISION", "")

USAGE_ENTRIES = usage_entries()


def run(args, program):
    """Runs the binary with `program` as its argv[0], the path it was started as."""
    return subprocess.run(
        [program] + list(args), executable=BINARY, capture_output=True, timeout=20
    )


@pytest.fixture(autouse=True)
def need_binary():
    if not BINARY or not os.path.exists(BINARY):
        pytest.fail("LTM_PROVISION must name the built ltm-provision binary")


@pytest.mark.parametrize(
    "args",
    [["-h"], ["-help"], ["--help"], ["--h"], ["-help=yes"], ["-a", "10.0.0.5", "-h"]],
)
def test_help_writes_usage_alone_and_exits_zero(args):
    result = run(args, program="./tool")
    assert result.returncode == 0
    assert result.stdout == b""
    assert result.stderr.decode() == "Usage of ./tool:\n" + USAGE_ENTRIES


@pytest.mark.parametrize(
    "args, message",
    [
        (["-A", "x"], "flag provided but not defined: -A"),
        (["--x"], "flag provided but not defined: -x"),
        (["-ab"], "flag provided but not defined: -ab"),
        (["---a"], "bad flag syntax: ---a"),
        (["-=x"], "bad flag syntax: -=x"),
        (["--="], "bad flag syntax: --="),
        (["-s"], "flag needs an argument: -s"),
        (["-a", "10.0.0.5", "-x"], "flag provided but not defined: -x"),
        # The companions' own options are not the tool's.
        (["-r", "4"], "flag provided but not defined: -r"),
        (["-json"], "flag provided but not defined: -json"),
    ],
)
def test_option_errors_write_message_and_usage_and_exit_two(args, message):
    result = run(args, program="bin/ltm")
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.decode() == message + "\nUsage of bin/ltm:\n" + USAGE_ENTRIES


def test_usage_shows_the_program_path_as_typed():
    directory = os.path.dirname(BINARY)
    result = subprocess.run(
        ["./" + os.path.basename(BINARY), "-h"], capture_output=True, timeout=20, cwd=directory
    )
    assert result.returncode == 0
    assert result.stderr.decode().startswith("Usage of ./%s:\n" % os.path.basename(BINARY))
