"""Hostile workbooks through the built binary: the sheet's last cell in a
tiny file, entities, bytes that are not UTF-8, thousands of sheets, and
paths that are links, FIFOs or devices. The run ends with its usual outputs,
in bounded time and memory, and nothing of a file it was not given reaches
the device.

The time bounds catch work that runs away with its input, so they are on the
CPU time the run takes, which other work on the machine does not move; only
the runs that must not wait (devices, FIFOs) are bounded by wall time."""
import os
import re
import signal
import subprocess
import tempfile
import threading
import time
import zipfile

import pytest

from conftest import HEADER

LOG_HEAD = rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
MAIN_NS = b"http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = b"http://schemas.openxmlformats.org/package/2006/relationships"
DECLARATION = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def escape(text):
    return (text.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")
            .replace(b'"', b"&quot;"))


def inline_row(number, values):
    """A "row" element of inline-string cells A, B, ... (None: no cell)."""
    cells = b""
    for i, value in enumerate(values):
        if value is None:
            continue
        if isinstance(value, str):
            value = value.encode()
        column = chr(ord("A") + i).encode()
        cells += (b'<c r="%s%d" t="inlineStr"><is><t xml:space="preserve">%s</t></is></c>'
                  % (column, number, escape(value)))
    return b'<row r="%d">%s</row>' % (number, cells)


def rows_xml(rows):
    return b"".join(inline_row(n, values) for n, values in enumerate(rows, 1))


def write_xlsx(path, sheets, parts=None):
    """Writes a workbook of `sheets`, a list of (name bytes, sheetData bytes);
    `parts` adds or replaces parts by name (bytes)."""
    types = (b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             b'<Default Extension="rels" ContentType="application/'
             b'vnd.openxmlformats-package.relationships+xml"/>'
             b'<Default Extension="xml" ContentType="application/xml"/></Types>')
    workbook = b'<workbook xmlns="%s" xmlns:r="%s"><sheets>' % (MAIN_NS, REL_NS)
    relationships = b'<Relationships xmlns="%s">' % PKG_REL_NS
    content = {}
    for n, (name, data) in enumerate(sheets, 1):
        workbook += b'<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (escape(name), n, n)
        relationships += (b'<Relationship Id="rId%d" Type="%s/worksheet" '
                          b'Target="worksheets/sheet%d.xml"/>' % (n, REL_NS, n))
        content["xl/worksheets/sheet%d.xml" % n] = (
            DECLARATION + b'<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
            % (MAIN_NS, data))
    all_parts = {
        "[Content_Types].xml": DECLARATION + types,
        "_rels/.rels": DECLARATION + (
            b'<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
            b'Target="xl/workbook.xml"/></Relationships>' % (PKG_REL_NS, REL_NS)),
        "xl/workbook.xml": DECLARATION + workbook + b"</sheets></workbook>",
        "xl/_rels/workbook.xml.rels": DECLARATION + relationships + b"</Relationships>",
    }
    all_parts.update(content)
    all_parts.update(parts or {})
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in all_parts.items():
            z.writestr(name, data)
    return path


def sanitized(binary):
    """True for a binary built with AddressSanitizer: its allocator holds
    memory of its own, and it runs slower."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def data_row(i, **changes):
    row = ["vs%d" % i, "10.1.0.%d:80" % i, "tcp", "http", "enabled", "enabled", "automap",
           "cookie", "pool%d" % i, "10.0.0.%d:80" % i, "http", "round-robin"]
    for index, value in changes.items():
        row[int(index[1:])] = value
    return row


class Measured:
    """A finished run: returncode, stdout, stderr (bytes), its peak resident
    memory in KiB, wall seconds, and CPU seconds (user and system)."""

    def __init__(self, returncode, stdout, stderr, peak_kib, seconds, cpu_seconds):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.peak_kib = peak_kib
        self.seconds = seconds
        self.cpu_seconds = cpu_seconds

    def __repr__(self):
        return "<Measured %d out=%r err=%r peak=%s KiB %.2fs wall %.2fs CPU>" % (
            self.returncode, self.stdout[:300], self.stderr[:300], self.peak_kib, self.seconds,
            self.cpu_seconds)


def peak_of(pid):
    """VmHWM of a running process in KiB: the peak of its own memory since
    its start, the copy of the parent before exec not counted."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def run_measured(ltm_binary, args, sim=None, timeout=30, cwd=None):
    """Runs the binary and watches its peak memory; kills it after `timeout`
    seconds (the test then fails)."""
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    if sim is not None:
        env["SSL_CERT_FILE"] = sim.ca_file
    started = time.monotonic()
    # Output goes to files, so that the run can be waited for here with
    # wait4, which gives its own resource usage.
    with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
        proc = subprocess.Popen([str(ltm_binary)] + [str(a) for a in args], env=env, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=out_file, stderr=err_file)
        peaks = []
        ended = threading.Event()

        def watch():
            while not ended.is_set():
                peak = peak_of(proc.pid)
                if peak is not None:
                    peaks.append(peak)
                if ended.wait(0.005):
                    break

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        killer = threading.Timer(timeout, proc.kill)
        killer.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            ended.set()
            killer.cancel()
            watcher.join(5)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode == -signal.SIGKILL and time.monotonic() - started >= timeout:
            raise AssertionError("the run was killed after %d s" % timeout)
        out_file.seek(0)
        err_file.seek(0)
        out, err = out_file.read(), err_file.read()
    # A run that ends before the watcher first looks has its peak from wait4,
    # which may also count the memory of this process that the child shared
    # before exec: tens of MiB too many at most, never too few.
    peak = max(peaks) if peaks else usage.ru_maxrss
    return Measured(proc.returncode, out, err, peak, time.monotonic() - started,
                    usage.ru_utime + usage.ru_stime)


def begin_refused(sim):
    """The first opening is refused, half a second late: the Rows are read by
    then and the run's peak memory can be seen while it waits."""
    sim.script({"match": {"method": "POST", "path_prefix": "/mgmt/tm/transaction"},
                "status": 401, "body": '{"code":401,"message":"stop here","errorStack":[]}',
                "delay_head": 0.5})


REFUSED_LINE = LOG_HEAD + re.escape(
    b"cannot create request for starting a new transaction: stop here (code: 401)\n")


def test_last_cell_of_the_sheet_in_a_tiny_file(sim, ltm_binary, tmp_path):
    # Row 1,048,576 with a cell at XFD: 1,048,576 Rows are read before the
    # first is provisioned. The device stops the run at the first data row;
    # what matters is the memory the Rows took.
    small = write_xlsx(tmp_path / "small.xlsx", [(b"Sheet1", rows_xml([HEADER, [None, "x"]]))])
    tiny = write_xlsx(tmp_path / "tiny.xlsx", [(
        b"Sheet1", b'<row r="1048576"><c r="XFD1048576" t="inlineStr"><is><t>end</t></is>'
                   b"</c></row>")])
    assert tiny.stat().st_size < 2048
    begin_refused(sim)
    base = run_measured(ltm_binary, sim.ltm_args(small), sim=sim)
    begin_refused(sim)
    edge = run_measured(ltm_binary, sim.ltm_args(tiny), sim=sim)
    for run in (base, edge):
        assert (run.returncode, run.stdout) == (1, b""), run
        assert re.fullmatch(REFUSED_LINE, run.stderr), run
    # The run reaches the device for row 2, an empty Row with the empty record.
    assert [r.json() for r in sim.requests()] == [{}, {}]
    growth = edge.peak_kib - base.peak_kib
    print("\n[ measure ] 1048576 Rows: peak %d KiB (+%d KiB over a one-row sheet), %.2f s CPU"
          % (edge.peak_kib, growth, edge.cpu_seconds))
    if not sanitized(ltm_binary):
        assert growth < 64 * 1024, (base, edge)
        assert edge.cpu_seconds < 10, edge


def test_entities_never_reach_the_device(sim, ltm_binary, tmp_path):
    passwd = b'<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>'
    laughs = b'<!DOCTYPE x [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' + \
        b"".join(b'<!ENTITY %s "%s">' % (chr(ord("b") + i + 1).encode(),
                                          (b"&%s;" % chr(ord("b") + i).encode()) * 10)
                 for i in range(8)) + b"]>"
    shared = (DECLARATION + passwd + b'<sst xmlns="%s"><si><t>&e;</t></si>'
              b"<si><t>pool1</t></si></sst>" % MAIN_NS)
    data = rows_xml([HEADER, data_row(1)])
    # The pool name refers to shared string 1: the table is refused, so the
    # cell gives its index, "1".
    data = data.replace(b'<c r="I2" t="inlineStr"><is><t xml:space="preserve">pool1</t></is></c>',
                        b'<c r="I2" t="s"><v>1</v></c>')
    book = write_xlsx(tmp_path / "shared.xlsx", [(b"Sheet1", data)],
                      {"xl/sharedStrings.xml": shared})
    run = run_measured(ltm_binary, sim.ltm_args(book), sim=sim)
    assert (run.returncode, run.stdout) == (0, b"virtualserver name vs1 create success.\n"), run
    assert re.fullmatch(LOG_HEAD + rb"xml decode error: .+\n", run.stderr), run
    pool = sim.requests()[1].json()
    assert pool["name"] == "1"

    sheet_data = rows_xml([HEADER, data_row(2, c0="&j;")]).replace(b"&amp;j;", b"&j;")
    worksheet = DECLARATION + laughs + b'<worksheet xmlns="%s"><sheetData>%s</sheetData>' \
        b"</worksheet>" % (MAIN_NS, sheet_data)
    book = write_xlsx(tmp_path / "laughs.xlsx", [(b"Sheet1", b"")],
                      {"xl/worksheets/sheet1.xml": worksheet})
    sim.reset()
    run = run_measured(ltm_binary, sim.ltm_args(book), sim=sim)
    # A worksheet that cannot be parsed gives no Rows and no line.
    assert (run.returncode, run.stdout, run.stderr) == (0, b"", b""), run
    assert sim.requests() == []
    assert run.cpu_seconds < (20 if sanitized(ltm_binary) else 5), run


def test_bytes_that_are_not_utf8(sim, ltm_binary, tmp_path):
    # Texts that JSON escapes reach the device escaped; a cell that is not
    # UTF-8 makes its worksheet malformed there, so it and what follows it
    # never reach the device.
    odd = data_row(1, c0="v\u2028s\t1", c8="p<&>\u00e9_x0001_")
    rows = rows_xml([HEADER, odd]) + inline_row(3, [b"vs\xff\xfe3"] + data_row(3)[1:])
    rows += inline_row(4, data_row(4))
    book = write_xlsx(tmp_path / "bytes.xlsx", [(b"Sheet1", rows)])
    run = run_measured(ltm_binary, sim.ltm_args(book), sim=sim)
    assert run.returncode == 0, run
    assert run.stdout == "virtualserver name v\u2028s\t1 create success.\n".encode(), run
    assert run.stderr == b"", run
    requests = sim.requests()
    assert len(requests) == 4
    assert requests[1].body == (b'{"loadBalancingMode":"round-robin","members":["10.0.0.1:80"],'
                                b'"membersReference":{},"monitor":"http",'
                                b'"name":"p<&>\xc3\xa9\\u0001"}\n')
    assert b'"name":"v\\u2028s\\t1"' in requests[2].body
    everything = b"".join(r.body for r in requests)
    assert b"\xff" not in everything and b"\\ufffd" not in everything and b"vs3" not in everything

    # The sheet name asked for is shown as it came, bytes that are not UTF-8
    # included; a sheet name in the workbook that is not UTF-8 damages the
    # workbook part, which a log line reports.
    names = write_xlsx(tmp_path / "names.xlsx", [(b"Good", rows_xml([HEADER])),
                                                 (b"Bad\xc3(", rows_xml([HEADER]))])
    sim.reset()
    for asked in (b"Bad\xc3(", b"\xff\xfe" + b"n" * 40):
        env_args = sim.ltm_args(names)[:-1] + [os.fsdecode(asked)]
        run = run_measured(ltm_binary, env_args, sim=sim)
        assert run.returncode == 0, run
        assert run.stdout == b"sheet " + asked + b" is not exist\n", run
        assert re.fullmatch(LOG_HEAD + rb"xml decode error: .+\n", run.stderr), run
    run = run_measured(ltm_binary, sim.ltm_args(names, sheet="Good"), sim=sim)
    assert (run.returncode, run.stdout) == (0, b""), run
    assert sim.requests() == []


def test_thousands_of_sheets(sim, ltm_binary, tmp_path):
    sheets = [(b"Sheet%d" % i, rows_xml([HEADER, data_row(1, c0="vs_of_%d" % i)]))
              for i in range(1, 5001)]
    book = write_xlsx(tmp_path / "many.xlsx", sheets)
    run = run_measured(ltm_binary, sim.ltm_args(book, sheet="Sheet4999"), sim=sim)
    assert (run.returncode, run.stdout, run.stderr) == (
        0, b"virtualserver name vs_of_4999 create success.\n", b""), run
    assert run.cpu_seconds < (60 if sanitized(ltm_binary) else 10), run


def test_symbolic_link_reads_like_its_target(sim, ltm_binary, tmp_path):
    target = write_xlsx(tmp_path / "target.xlsx", [(b"Sheet1", rows_xml([HEADER, data_row(1)]))])
    link = tmp_path / "link.xlsx"
    link.symlink_to(target)
    run = run_measured(ltm_binary, sim.ltm_args(link), sim=sim)
    assert (run.returncode, run.stdout, run.stderr) == (
        0, b"virtualserver name vs1 create success.\n", b""), run
    dangling = tmp_path / "dangling.xlsx"
    dangling.symlink_to(tmp_path / "gone.xlsx")
    run = run_measured(ltm_binary, sim.ltm_args(dangling), sim=sim)
    assert (run.returncode, run.stdout) == (
        1, b"open %s: no such file or directory\n" % bytes(dangling)), run
    assert len(sim.requests()) == 4


@pytest.mark.parametrize("path, stdout, max_seconds", [
    ("/dev/null", b"zip: not a valid zip file\n", 5),
    ("/dev/zero", b"read /dev/zero: file too large\n", 20),
    ("fifo", b"zip: not a valid zip file\n", 5),
], ids=["dev null", "dev zero", "FIFO without a writer"])
def test_files_that_are_not_regular_end_the_run(sim, ltm_binary, tmp_path, path, stdout,
                                                 max_seconds):
    if path == "fifo":
        path = tmp_path / "fifo.xlsx"
        os.mkfifo(path)
    if sanitized(ltm_binary):
        max_seconds *= 4
    run = run_measured(ltm_binary, sim.ltm_args(path), sim=sim, timeout=max_seconds + 10)
    assert (run.returncode, run.stdout, run.stderr) == (1, stdout, b""), run
    # Wall time: what this guards against is a run that waits (for a writer,
    # for a device's end), and waiting costs no CPU.
    assert run.seconds < max_seconds, run
    # A device is read up to a bound, never to the end of the memory.
    if not sanitized(ltm_binary):
        assert run.peak_kib < 512 * 1024, run
    assert sim.requests() == []


def test_fifo_with_a_writer_is_read_to_its_end(sim, ltm_binary, tmp_path):
    book = write_xlsx(tmp_path / "book.xlsx", [(b"Sheet1", rows_xml([HEADER, data_row(1)]))])
    fifo = tmp_path / "fifo.xlsx"
    os.mkfifo(fifo)
    # The writer holds the FIFO open before the run starts, as a shell's
    # process substitution does, and writes slowly.
    keep = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open(fifo, os.O_WRONLY)
    data = book.read_bytes()

    def write_slowly():
        for at in range(0, len(data), 256):
            os.write(writer, data[at:at + 256])
            time.sleep(0.002)
        os.close(writer)

    feeding = threading.Thread(target=write_slowly, daemon=True)
    feeding.start()
    try:
        run = run_measured(ltm_binary, sim.ltm_args(fifo), sim=sim)
    finally:
        feeding.join(10)
        os.close(keep)
    assert (run.returncode, run.stdout, run.stderr) == (
        0, b"virtualserver name vs1 create success.\n", b""), run
