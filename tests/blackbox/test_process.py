"""The process around a run: a standard output that cannot be written does
not stop provisioning, the workbook is only ever read, and no file is left
behind, after success and after a fatal failure."""
import os
import re
import signal
import stat
import subprocess
import time

import pytest

from conftest import HEADER

LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
ROW_COUNT = 6


def data_row(i):
    return ["vs%d" % i, "10.1.0.%d:80" % i, "tcp", "http", "enabled", "enabled", "automap",
            "cookie", "pool%d" % i, "10.0.0.%d:80" % i, "http", "round-robin"]


ROWS = [HEADER] + [data_row(i) for i in range(1, ROW_COUNT + 1)]
ALL_NAMES = ["vs%d" % i for i in range(1, ROW_COUNT + 1)]


def environment(sim, **extra):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    env["SSL_CERT_FILE"] = sim.ca_file
    env.update(extra)
    return env


def start(ltm_binary, sim, book, stdout, **popen):
    return subprocess.Popen([str(ltm_binary)] + sim.ltm_args(book), env=environment(sim),
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                            **popen)


def assert_all_rows_provisioned(sim):
    requests = sim.requests()
    assert len(requests) == 4 * ROW_COUNT
    assert [v["name"] for v in sim.state()["virtuals"]] == ALL_NAMES


def test_stdout_pipe_closed_before_the_start(sim, ltm_binary, make_workbook):
    book = make_workbook(ROWS)
    read_end, write_end = os.pipe()
    os.close(read_end)
    proc = start(ltm_binary, sim, book, write_end)
    os.close(write_end)
    _, err = proc.communicate(timeout=60)
    assert (proc.returncode, err) == (0, b"")
    assert_all_rows_provisioned(sim)


def test_stdout_reader_leaving_after_the_first_line(sim, ltm_binary, make_workbook):
    # As with "| head -1": the first line is read, then the reader is gone.
    book = make_workbook(ROWS)
    proc = start(ltm_binary, sim, book, subprocess.PIPE)
    first = proc.stdout.readline()
    proc.stdout.close()
    err = proc.stderr.read()
    proc.wait(timeout=60)
    assert first == b"virtualserver name vs1 create success.\n"
    assert (proc.returncode, err) == (0, b"")
    assert_all_rows_provisioned(sim)


def test_stdout_to_a_full_device(sim, ltm_binary, make_workbook):
    book = make_workbook(ROWS)
    with open("/dev/full", "wb") as full:
        proc = start(ltm_binary, sim, book, full)
    _, err = proc.communicate(timeout=60)
    assert (proc.returncode, err) == (0, b"")
    assert_all_rows_provisioned(sim)


def test_closed_standard_streams_are_not_taken_by_connections(sim, ltm_binary, make_workbook):
    # Started with descriptors 1 and 2 closed ("ltm-provision ... >&- 2>&-"):
    # whatever the run opens later must not take them, or the success lines
    # would be written into a connection or a file.
    sim.script({"match": {"method": "POST", "path_prefix": "/mgmt/tm/transaction"}},
               {"match": {"method": "POST", "path_prefix": "/mgmt/tm/transaction"},
                "delay_head": 1.0})

    def close_outputs():
        os.close(1)
        os.close(2)

    book = make_workbook(ROWS)
    proc = subprocess.Popen([str(ltm_binary)] + sim.ltm_args(book), env=environment(sim),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=close_outputs)
    seen = {}
    try:
        deadline = time.monotonic() + 10
        while len(sim.requests()) < 5 and time.monotonic() < deadline:
            time.sleep(0.02)
        for fd in (1, 2):  # while the second row waits for its reply
            try:
                seen[fd] = os.readlink("/proc/%d/fd/%d" % (proc.pid, fd))
            except OSError:
                seen[fd] = None
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 0
    for fd, target in seen.items():
        assert target is None or not (target.startswith(("socket:", "pipe:", "anon_inode:"))
                                      or target.endswith(book.name)), (fd, target)
    assert_all_rows_provisioned(sim)
    assert sim.stats()["connections"] == 1


def test_closed_stderr_still_ends_a_failing_run_with_status_one(sim, ltm_binary,
                                                               make_workbook):
    sim.seed(pools=[{"name": "pool2"}])
    book = make_workbook(ROWS)
    proc = subprocess.Popen([str(ltm_binary)] + sim.ltm_args(book), env=environment(sim),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, preexec_fn=lambda: os.close(2))
    out, _ = proc.communicate(timeout=60)
    assert (proc.returncode, out) == (1, b"virtualserver name vs1 create success.\n")
    assert len(sim.requests()) == 8


def snapshot(path):
    info = os.stat(path)
    return (path.read_bytes(), info.st_mtime_ns, info.st_ctime_ns, info.st_ino,
            stat.S_IMODE(info.st_mode))


@pytest.mark.parametrize("outcome", ["success", "fatal failure"])
def test_workbook_is_only_read_and_nothing_is_left_behind(sim, ltm_binary, make_workbook,
                                                          tmp_path, outcome):
    book = make_workbook(ROWS)
    os.chmod(book, 0o400)
    os.chmod(book.parent, 0o500)  # nothing can be written beside the workbook
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    work = tmp_path / "work"
    work.mkdir()
    if outcome == "fatal failure":
        sim.seed(pools=[{"name": "pool3"}])
    before = snapshot(book)
    time.sleep(0.01)  # a rewrite would show in the times
    try:
        proc = subprocess.run([str(ltm_binary)] + sim.ltm_args(book),
                              env=environment(sim, TMPDIR=str(temporary)), cwd=work,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    finally:
        os.chmod(book.parent, 0o700)
    assert snapshot(book) == before
    assert list(temporary.iterdir()) == []
    assert list(work.iterdir()) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["tmp", "work", book.name])
    if outcome == "success":
        assert (proc.returncode, proc.stderr) == (0, b"")
        assert proc.stdout.count(b"create success.\n") == ROW_COUNT
    else:
        assert proc.returncode == 1
        assert proc.stdout == (b"virtualserver name vs1 create success.\n"
                               b"virtualserver name vs2 create success.\n")
        assert re.fullmatch(LOG_HEAD + r"cannot commit transaction: .*\n", proc.stderr.decode())


def companions(ltm_binary):
    """ltm-provision and the companions built beside it."""
    found = [ltm_binary]
    for name in ("ltm-provision-plan",):
        path = ltm_binary.with_name(name)
        assert path.is_file(), path
        found.append(path)
    return found


def test_option_error_with_standard_error_a_broken_pipe_still_exits_two(ltm_binary):
    # "ltm-provision -x 2>&1 | true" style: the reader of standard error is
    # gone before the message is written. The message is lost; the status
    # must still say "option error", not "killed by SIGPIPE".
    for binary in companions(ltm_binary):
        read_end, write_end = os.pipe()
        os.close(read_end)
        proc = subprocess.Popen([str(binary), "-x"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=write_end)
        os.close(write_end)
        out, _ = proc.communicate(timeout=30)
        assert (binary.name, proc.returncode, out) == (binary.name, 2, b"")


def test_no_core_dump_holds_the_password(sim, ltm_binary, make_workbook, tmp_path):
    # With core dumps allowed, a SIGQUIT in the middle of a run must not
    # leave the password and the Basic credentials in a core file.
    import resource
    sim.script({"match": {"method": "POST", "path_prefix": "/mgmt/tm/transaction"},
                "delay_head": 5.0})
    book = make_workbook(ROWS)
    work = tmp_path / "cores"
    work.mkdir()

    def allow_cores():
        resource.setrlimit(resource.RLIMIT_CORE,
                           (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        # A runner in the background of a non-interactive shell may hand
        # SIGQUIT down ignored; the run under test must meet it at its default.
        signal.signal(signal.SIGQUIT, signal.SIG_DFL)

    proc = subprocess.Popen([str(ltm_binary)] + sim.ltm_args(book), env=environment(sim),
                            cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=allow_cores)
    try:
        deadline = time.monotonic() + 10
        while not sim.requests() and time.monotonic() < deadline:
            time.sleep(0.02)
        assert sim.requests(), "the run never reached the device"
        os.kill(proc.pid, signal.SIGQUIT)
        _, status = os.waitpid(proc.pid, 0)
        proc.returncode = -1  # reaped here
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGQUIT
    assert not os.WCOREDUMP(status)
    secret = sim.password.encode()
    for path in work.iterdir():
        assert secret not in path.read_bytes(), path
