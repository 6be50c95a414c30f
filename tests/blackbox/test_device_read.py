"""What ltm-provision-verify, -apply (and -check) and -undo (and -check) make
of a device's listings that are paged, partial or wrong, against the device
simulator over TLS in validating mode: a reading that is not whole never
changes the device, and no report says what the device did not say. Also
the companions' refusals that keep a dry run dry: a stray word before
-check, and a worksheet the workbook lacks; names that a device's path
reserves; and the requests of 2,000 rows in place on a device of 10,000
other objects, as a count."""
import json
import re

import pytest

from conftest import HEADER
from device_rows import EXPAND, POOL, VIRTUAL, row, sent

VERIFY = "ltm-provision-verify"
APPLY = "ltm-provision-apply"
UNDO = "ltm-provision-undo"
CHECK = "ltm-provision-check"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
ROWS = 30

# The commands that read what the device holds, and how each is asked.
READERS = [(VERIFY, ["-json"]), (APPLY, ["-json"]), (APPLY, ["-check", "-json"]),
           (UNDO, ["-check", "-json"])]
READER_IDS = ["verify", "apply", "apply -check", "undo -check"]


def rows_of(numbers):
    return [row("vs%d" % i, "p%d" % i, destination="10.3.0.%d:80" % i,
                member="10.0.1.%d:80" % i) for i in numbers]


def provision(sim, run_ltm, book):
    result = run_ltm(sim.ltm_args(book), sim=sim, timeout=120)
    assert result.returncode == 0, result


def changes(requests):
    return [r for r in requests if r.method != "GET"]


def run_each(sim, run_companion, book, readers=READERS):
    """Runs each reader on `book`; gives [(returncode, stdout, stderr)] and
    asserts that none of them changed anything on the device."""
    state = sim.state()
    outcomes = []
    for name, args in readers:
        result = run_companion(name, sim.ltm_args(book) + args, sim=sim, timeout=120)
        outcomes.append((result.returncode, result.stdout, result.stderr))
        assert sim.state()["pools"] == state["pools"], name
        assert sim.state()["virtuals"] == state["virtuals"], name
    return outcomes


@pytest.fixture
def in_place(validating, run_ltm, make_workbook):
    """A device holding 30 rows as a run created them, and their workbook."""
    book = make_workbook([HEADER] + rows_of(range(2, ROWS + 2)))
    provision(validating, run_ltm, book)
    return validating, book


@pytest.mark.parametrize("mode, pages", [
    ({}, 1),
    ({"page_size": 7}, 5),
], ids=["paged as asked", "paged unasked, smaller than asked"])
def test_paged_listings_are_followed_to_their_end(in_place, run_companion, mode, pages):
    sim, book = in_place
    whole = run_each(sim, run_companion, book)
    sim.mode(**mode)
    before = len(sim.requests())
    paged = run_each(sim, run_companion, book)
    assert paged == whole
    assert all(code == 0 for code, _, _ in paged)
    # Each reader read each collection in its pages, and asked for nothing
    # by name.
    gets = [r.target for r in sim.requests()[before:]]
    assert len(gets) == len(READERS) * 2 * pages
    assert all("$top=250" in target for target in gets)
    assert gets[:pages] == [VIRTUAL + EXPAND + "&$top=250" + ("&$skip=%d" % (7 * k) if k else "")
                            for k in range(pages)]


# Listings that cannot be believed, and what the readers ask by name then.
UNBELIEVED = {
    "announces more than it holds": {"extra_total": 2},
    "an object missing from it": {"omit": ["/Common/vs5", "/Common/p6"]},
    "an object listed twice": {"twice": ["/Common/vs7", "/Common/p7"]},
}


@pytest.mark.parametrize("faults", UNBELIEVED.values(), ids=UNBELIEVED.keys())
@pytest.mark.parametrize("paged", [False, True], ids=["whole", "paged"])
def test_a_listing_that_cannot_be_believed_changes_no_report(in_place, run_companion, faults,
                                                               paged):
    sim, book = in_place
    whole = run_each(sim, run_companion, book)
    if paged:
        sim.mode(page_size=12)
    sim.mode(listing_faults=faults)
    before = len(sim.requests())
    read = run_each(sim, run_companion, book)
    if "omit" not in faults:
        # Every report is the one a true listing gives.
        assert read == whole
        return
    # An object a whole listing lacks is asked for by name before the
    # verify or the undo says anything of it. The apply believes the listing:
    # rows 5 and 6 are half there for it, and the device refuses to create
    # what it holds, so the apply reports the refusal, never a change.
    for (code, out, err), (want_code, want_out, want_err), (name, args) in zip(read, whole,
                                                                              READERS):
        if name != APPLY:
            assert (code, out, err) == (want_code, want_out, want_err), name
            continue
        results = {o.get("row"): o for o in map(json.loads, out.splitlines())}
        assert code == 1
        assert "01020066:3: The requested Virtual Server (/Common/vs5) already exists" in (
            results[5]["message"])
        if "-check" in args:
            assert [results[n]["result"] for n in (5, 6)] == ["refused", "refused"]
        else:
            assert [results[n]["result"] for n in (5, 6)] == ["failed", "not modified"]
        assert results[None]["changed"] is False
    gets = sent(sim.requests()[before:])
    by_name = ["GET %s/~Common~vs5%s" % (VIRTUAL, EXPAND), "GET %s/~Common~p6%s" % (POOL, EXPAND)]
    for confirmation in by_name:
        # The verify and the undo -check ask; the apply and its -check do not.
        assert gets.count(confirmation) == 2


@pytest.mark.parametrize("faults", UNBELIEVED.values(), ids=UNBELIEVED.keys())
def test_an_undo_on_a_listing_that_cannot_be_believed_removes_every_row_whole(
        in_place, run_companion, faults):
    sim, book = in_place
    sim.mode(listing_faults=faults)
    result = run_companion(UNDO, sim.ltm_args(book), sim=sim, timeout=120)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == "".join("virtualserver name vs%d remove success.\n" % i
                                    for i in range(ROWS + 1, 1, -1))
    assert sim.state()["pools"] == sim.state()["virtuals"] == []
    # Each removal took both objects of its row in one transaction.
    deletes = [r.target for r in sim.requests() if r.method == "DELETE"]
    assert deletes == [t for i in range(ROWS + 1, 1, -1)
                       for t in ("%s/~Common~vs%d" % (VIRTUAL, i), "%s/~Common~p%d" % (POOL, i))]


def test_an_apply_never_reports_a_row_it_did_not_make(validating, run_ltm, run_companion,
                                                       make_workbook):
    sim = validating
    book = make_workbook([HEADER] + rows_of(range(2, 12)))
    provision(sim, run_ltm, book)
    state = sim.state()
    # The listings lack row 5, whose objects are on the device: the apply
    # believes them missing, and the device refuses to create them again.
    sim.mode(listing_faults={"omit": ["/Common/vs5", "/Common/p5"]})
    for args in ([], ["-check"]):
        result = run_companion(APPLY, sim.ltm_args(book) + args + ["-json"], sim=sim)
        assert result.returncode == 1, result
        rows = {o.get("row"): o for o in map(json.loads, result.stdout.splitlines())}
        assert rows[5]["result"] == ("failed" if not args else "refused")
        assert "01020066:3: The requested Pool (/Common/p5) already exists" in rows[5]["message"]
        assert [o["result"] for n, o in rows.items() if n not in (None, 5)] == ["in place"] * 9
        assert rows[None]["created"] == 0 and rows[None]["changed"] is False
    assert sim.state()["pools"] == state["pools"]
    assert sim.state()["virtuals"] == state["virtuals"]


RESERVED = ["vs 1", "vs%1", "vs?1", "vs#1"]


@pytest.mark.parametrize("many", [False, True], ids=["by name", "in a listing"])
def test_names_with_characters_a_path_reserves_read_alike_by_name_and_listing(
        validating, run_ltm, run_companion, make_workbook, many):
    sim = validating
    rows = [row(name, "p_" + name, destination="10.4.0.%d:80" % (i + 1),
                member="10.0.2.%d:80" % (i + 1)) for i, name in enumerate(RESERVED)]
    if many:
        rows += rows_of(range(2, 12))
    book = make_workbook([HEADER] + rows)
    provision(sim, run_ltm, book)
    result = run_companion(VERIFY, sim.ltm_args(book) + ["-json"], sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert [(o["virtual"], o["result"]) for o in objects[:len(RESERVED)]] == [
        (name, "in place") for name in RESERVED]
    gets = [r.target for r in sim.requests() if r.method == "GET"]
    if many:
        assert len(gets) == 2
    else:
        assert gets[:2] == [VIRTUAL + "/~Common~vs%201" + EXPAND,
                            POOL + "/~Common~p_vs%201" + EXPAND]


@pytest.mark.parametrize("name", [CHECK, VERIFY, APPLY, UNDO])
@pytest.mark.parametrize("column", ["virtual server", "pool"])
def test_a_name_holding_a_tilde_is_refused_before_anything_is_sent(
        sim, run_companion, make_workbook, name, column):
    names = {"virtual server": ("vs~1", "p1"), "pool": ("vs1", "p~1")}[column]
    book = make_workbook([HEADER, row(*names)])
    result = run_companion(name, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stdout) == (1, ""), result
    shown = names[0] if column == "virtual server" else names[1]
    assert re.fullmatch(
        LOG_HEAD + 'row 2: %s name "%s" holds "~", which a device reads as "/" in its paths: '
                   'the object cannot be asked for by name\n' % (column, shown), result.stderr)
    assert sim.requests() == []


@pytest.mark.parametrize("name", [APPLY, UNDO])
@pytest.mark.parametrize("stray", [["now"], ["--"]], ids=["a word", "the end of the options"])
def test_a_stray_word_before_check_is_refused_and_nothing_is_sent(
        in_place, run_companion, name, stray):
    sim, book = in_place
    state = sim.state()
    before = len(sim.requests())
    args = sim.ltm_args(book) + stray + ["-check"]
    result = run_companion(name, args, sim=sim)
    assert (result.returncode, result.stdout) == (2, ""), result
    message = ('argument "now" is not an option' if stray == ["now"]
               else 'arguments after "--" are not read: "-check"')
    assert result.stderr.startswith(message + "\nUsage of ")
    assert sim.requests()[before:] == []
    assert sim.state() == state


@pytest.mark.parametrize("name", ["ltm-provision-plan", CHECK, "ltm-provision-resume", VERIFY,
                                  UNDO, "ltm-provision-save", APPLY])
def test_every_companion_refuses_a_word_that_is_not_an_option(sim, run_companion, tmp_path,
                                                               name):
    result = run_companion(name, ["-a", sim.host, "-r", "2", "now"] if "resume" in name
                           else ["-a", sim.host, "now"], sim=sim)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.startswith('argument "now" is not an option\nUsage of ')
    assert sim.requests() == []


def test_the_tool_keeps_reading_no_further_than_its_options(sim, run_ltm, make_workbook):
    book = make_workbook([HEADER])
    result = run_ltm(sim.ltm_args(book) + ["now", "-x"], sim=sim)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


@pytest.mark.parametrize("name, args", [
    (CHECK, []), (VERIFY, []), (APPLY, []), (APPLY, ["-check"]), (UNDO, []), (UNDO, ["-check"]),
])
def test_a_missing_worksheet_ends_a_companion_before_anything_is_sent(
        sim, run_companion, make_workbook, name, args):
    book = make_workbook([HEADER, row("vs1", "p1")], extra_sheets={"Data": [HEADER]})
    result = run_companion(name, sim.ltm_args(book, sheet="Nope") + args, sim=sim)
    assert (result.returncode, result.stdout) == (1, "")
    assert re.fullmatch(LOG_HEAD + 'sheet "Nope" is not in the workbook; its sheets: "Sheet1", '
                                   '"Data"\n', result.stderr), result.stderr
    assert sim.requests() == []


@pytest.mark.parametrize("name, args", [
    ("ltm-provision-plan", []), ("ltm-provision-resume", ["-r", "2"]),
])
def test_the_run_and_its_provisioning_companions_keep_the_runs_missing_sheet_line(
        sim, run_ltm, run_companion, make_workbook, name, args):
    book = make_workbook([HEADER, row("vs1", "p1")])
    result = run_companion(name, sim.ltm_args(book, sheet="Nope") + args, sim=sim)
    run = run_ltm(sim.ltm_args(book, sheet="Nope"), sim=sim)
    assert run.stdout == "sheet Nope is not exist\n" and run.returncode == 0
    assert result.stdout == "sheet Nope is not exist\n"
    assert sim.requests() == []


def bodies(number):
    """A row's pool and virtual server exactly as a run posts them."""
    pool = {"loadBalancingMode": "round-robin", "members": ["10.5.%d.%d:80" % divmod(number, 250)],
            "membersReference": {}, "monitor": "http", "name": "p%d" % number}
    virtual = {"destination": "10.6.%d.%d:80" % divmod(number, 250), "ipProtocol": "tcp",
               "name": "vs%d" % number, "persist": [{"name": "cookie"}], "policiesReference": {},
               "pool": "p%d" % number, "profiles": ["http"], "profilesReference": {},
               "sourceAddressTranslation": {"type": "automap"}, "translateAddress": "enabled",
               "translatePort": "enabled"}
    return pool, virtual


def test_two_thousand_rows_on_a_device_of_ten_thousand_other_objects(
        sim, run_companion, make_workbook):
    rows, others = 2000, 10000
    pools, virtuals = [], []
    for number in range(rows):
        pool, virtual = bodies(number)
        pools.append(pool)
        virtuals.append(virtual)
    for number in range(others):
        pools.append({"name": "other_p%d" % number, "members": ["10.7.%d.%d:80" % divmod(number, 250)],
                      "monitor": "tcp"})
        virtuals.append({"name": "other_vs%d" % number,
                         "destination": "10.8.%d.%d:443" % divmod(number, 250),
                         "pool": "other_p%d" % number, "profiles": ["tcp"]})
    sim.seed(pools=pools, virtuals=virtuals)
    book = make_workbook([HEADER] + [
        row("vs%d" % n, "p%d" % n, destination="10.6.%d.%d:80" % divmod(n, 250),
            member="10.5.%d.%d:80" % divmod(n, 250)) for n in range(rows)])
    for name, args in ((VERIFY, []), (APPLY, [])):
        before = len(sim.requests())
        result = run_companion(name, sim.ltm_args(book) + args, sim=sim, timeout=300)
        assert (result.returncode, result.stderr) == (0, ""), result.stderr
        requests = sim.requests()[before:]
        assert changes(requests) == []
        # 12,000 objects a collection in pages of 250: 48 pages each.
        assert len(requests) == 2 * 48
        assert len(requests) <= 0.1 * rows
