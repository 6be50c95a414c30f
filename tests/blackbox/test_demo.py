"""tools/demo.sh interrupted: Ctrl-C (SIGINT to its process group, as a
terminal sends it) or SIGTERM ends the demo in the step it is in, stops the
simulator it started, removes its files, and exits 130.

The demo runs from a tree of its own: a copy of the script, the source's
simulator and example workbooks, and stand-ins for the built tools: the
companions print nothing, and the run waits to be interrupted, so the signal
always arrives in the step whose failure the demo passes over."""
import os
import pathlib
import shutil
import signal
import subprocess
import time

import pytest

from conftest import SOURCE_DIR


def processes_naming(text):
    """Ids of running processes whose command line holds `text`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if text.encode() in (entry / "cmdline").read_bytes():
                found.append(int(entry.name))
        except OSError:
            pass
    return found


def as_a_terminal_starts_it():
    """The demo as an interactive shell starts it in the foreground: Ctrl-C
    and TERM at their defaults. A runner that starts the tests in the
    background of a non-interactive shell hands them SIGINT ignored, and a
    shell cannot trap a signal ignored on entry; the operator's demo never
    starts that way."""
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, signal.SIG_DFL)


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM], ids=["INT", "TERM"])
def test_interrupted_demo_stops_at_once_and_cleans_up(tmp_path, signum):
    tree = tmp_path / "tree"
    (tree / "tools").mkdir(parents=True)
    shutil.copy(SOURCE_DIR / "tools" / "demo.sh", tree / "tools" / "demo.sh")
    (tree / "tools" / "device_sim").symlink_to(SOURCE_DIR / "tools" / "device_sim")
    (tree / "examples").symlink_to(SOURCE_DIR / "examples")
    built = tree / "build" / "src"
    built.mkdir(parents=True)
    waiting = tmp_path / "run-waiting"
    for name, script in (("ltm-provision-plan", "exit 0\n"),
                         ("ltm-provision-check", "exit 0\n"),
                         ("ltm-provision-resume", "exit 0\n"),
                         ("ltm-provision", ": >'%s'\nexec sleep 30\n" % waiting)):
        (built / name).write_text("#!/bin/sh\n" + script)
        (built / name).chmod(0o755)
    temp = tmp_path / "temp"  # the demo's TMPDIR: what it leaves shows here
    temp.mkdir()

    env = dict(os.environ, LTM_DEMO_SKIP_BUILD="1", TMPDIR=str(temp))
    proc = subprocess.Popen(["/bin/sh", str(tree / "tools" / "demo.sh")], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=as_a_terminal_starts_it)
    try:
        deadline = time.monotonic() + 30
        while not waiting.exists() and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        assert waiting.exists(), "the demo did not reach its provisioning step"
        assert processes_naming(str(temp)), "the demo's simulator is not running"
        interrupted = time.monotonic()
        os.killpg(proc.pid, signum)
        out, err = proc.communicate(timeout=20)
        took = time.monotonic() - interrupted
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
    out = out.decode("utf-8", "replace")
    assert proc.returncode == 130, (out, err)
    assert "Provisioning on the simulated device" in out
    # Nothing after the interrupted run: not its exit status, no later step.
    after = out.split("Provisioning on the simulated device", 1)[1]
    assert "(exit status" not in after, out
    assert "What the device now holds" not in after, out
    assert took < 10, took
    # The simulator is stopped and the demo's files are gone.
    assert processes_naming(str(temp)) == []
    assert list(temp.iterdir()) == []
