"""Past eight rows to look up, ltm-provision-verify, -undo and -apply read
what the device holds in the two collections' listings, page by page,
against the device simulator over TLS in validating mode: a few hundred
rows in a few requests, every form and every difference read as by name,
the eight-row bound, and a page past what is read asked for again at half
its size, or replaced by look-ups by name with the same result."""
import json

import pytest

from conftest import HEADER
from device_rows import EXPAND, POOL, VIRTUAL, lookups, rewrite, row, sent, with_members
from test_apply import numbered_rows, provision
from test_verify import FORMS_ROWS, FORMS_TABLE

VERIFY = "ltm-provision-verify"
APPLY = "ltm-provision-apply"
UNDO = "ltm-provision-undo"
PAGE_ITEMS = 250


def page(collection, top=PAGE_ITEMS, skip=0):
    """The GET of one page of a collection's listing."""
    return "GET %s%s&$top=%d%s" % (collection, EXPAND, top, "&$skip=%d" % skip if skip else "")


LISTINGS = [page(VIRTUAL), page(POOL)]
# The page sizes asked for, each half the one before, while a page is not
# sent whole; past the last, the objects are asked for by name.
HALVED = [250, 125, 62, 31]


def names(numbers):
    return [("vs%d" % i, "p%d" % i) for i in numbers]


def hundreds_of_rows(count):
    return [HEADER] + [row("vs%d" % i, "p%d" % i, destination="10.2.%d.%d:80" % (i // 200, i % 200),
                           member="10.0.0.%d:80" % (i % 250)) for i in range(2, count + 2)]


@pytest.mark.parametrize("name, args, closing", [
    (VERIFY, [], "Rows: 300; in place: 300; missing: 0; pool missing: 0; virtual missing: 0; "
                 "differ: 0; duplicates: 0.\nEvery row is in place.\n"),
    (APPLY, [], "Rows: 300; in place: 300.\nEvery row is in place: nothing was changed.\n"),
    (APPLY, ["-check"], "Rows: 300; in place: 300.\n"
                        "Every row is in place: apply would change nothing.\n"),
    (UNDO, ["-check"], "virtualserver name vs3 would be removed.\n"
                       "virtualserver name vs2 would be removed.\n"),
], ids=["verify", "apply", "apply check", "undo check"])
def test_three_hundred_rows_in_place_are_read_in_two_pages_a_collection(
        validating, run_ltm, run_companion, make_workbook, name, args, closing):
    sim = validating
    count = 300
    book = make_workbook(hundreds_of_rows(count))
    provision(sim, run_ltm, book)
    state = sim.state()
    before = len(sim.requests())

    result = run_companion(name, sim.ltm_args(book) + args, sim=sim, timeout=120)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout.endswith(closing)
    assert len(result.stdout.splitlines()) == count + (0 if name == UNDO else 4)
    requests = sim.requests()[before:]
    assert len(requests) <= 0.1 * count
    assert sent(requests) == [page(VIRTUAL), page(VIRTUAL, skip=PAGE_ITEMS), page(POOL),
                              page(POOL, skip=PAGE_ITEMS)]
    assert sim.state() == state


def listing_missed(collection):
    """A scripted reply that sends the collection's listing with 17 MiB of
    blanks after it, more than a reply is read to."""
    return {"match": {"method": "GET", "path_prefix": collection}, "huge_body": 17 << 20}


def listing_never_whole(collection):
    """Scripted replies that send every page of the collection asked for
    past what is read, until the collection is asked for by name."""
    return [listing_missed(collection)] * len(HALVED)


def gets(requests):
    return [r for r in requests if r.method == "GET"]


def confirmations(*objects):
    """The GETs by name that confirm what a whole listing lacks, before the
    verify or the undo calls it missing: (VIRTUAL or POOL, name) pairs."""
    return ["GET %s/~Common~%s%s" % (collection, name, EXPAND) for collection, name in objects]


# What the listings of CHANGES lack, in the order the rows look them up.
CHANGED_ABSENT = confirmations((POOL, "p8"), (VIRTUAL, "vs9"), (VIRTUAL, "vs10"), (POOL, "p10"))


def halved(collection):
    """The GETs of a collection's pages that were never whole."""
    return [page(collection, top) for top in HALVED]


def test_every_form_the_verify_understands_reads_the_same_from_the_listing(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    rows = FORMS_ROWS + [row("vs_more", "p_more", destination="10.1.1.8:80")]
    book = make_workbook(rows)
    provision(sim, run_ltm, book)
    before = len(sim.requests())

    listed = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert (listed.returncode, listed.stderr) == (0, ""), listed
    assert sent(sim.requests()[before:]) == LISTINGS
    assert listed.stdout.splitlines()[:9] == FORMS_TABLE.splitlines()[:9]
    assert listed.stdout.splitlines()[9:] == [
        "10   vs_more         p_more   in place; other profiles: /Common/tcp", "",
        "Rows: 9; in place: 9; missing: 0; pool missing: 0; virtual missing: 0; differ: 0; "
        "duplicates: 0.", "Every row is in place."]

    sim.script(listing_never_whole(VIRTUAL) + listing_never_whole(POOL))
    before = len(sim.requests())
    by_name = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert sent(sim.requests()[before:]) == (
        halved(VIRTUAL) + halved(POOL) + lookups(*[(r[0], r[8]) for r in rows[1:]]))
    assert (by_name.returncode, by_name.stdout, by_name.stderr) == (0, listed.stdout, "")


# Changes behind the tool's back, one a row, with what the verify says of them.
CHANGES = {
    2: (with_members(destination="10.1.0.99:80"), None,
        'differs: destination: device "/Common/10.1.0.99:80", workbook "10.1.0.2:80"'),
    3: (None, with_members(members=["10.0.0.3:80", "10.0.0.99:80"]),
        'differs: members: device "10.0.0.3:80 10.0.0.99:80", workbook "10.0.0.3:80"'),
    4: (None, with_members(monitor=None), 'differs: monitor: device (absent), workbook "http"'),
    5: (with_members(profiles=["http", "oneconnect"]), None,
        "in place; other profiles: /Common/oneconnect /Common/tcp"),
    6: (with_members(persist=None, translatePort="disabled"), None,
        'differs: persist: device (absent), workbook "cookie"; translatePort: device '
        '"disabled", workbook "enabled"'),
    7: (with_members(pool="p_other"), None,
        'differs: pool: device "/Common/p_other", workbook "p7"'),
    8: (with_members(pool=None), lambda body: None,
        'differs: pool missing; pool: device (absent), workbook "p8"'),
    9: (lambda body: None, None, "virtual missing"),
    10: (lambda body: None, lambda body: None, "missing"),
}


def test_differences_read_the_same_from_the_listing_as_by_name(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    sim.seed(pools=[{"name": "p_other"}])
    book = make_workbook([HEADER] + numbered_rows(range(2, 12)))
    provision(sim, run_ltm, book)
    for number, (virtual, pool, _) in CHANGES.items():
        rewrite(sim, "vs%d" % number, "p%d" % number, virtual=virtual, pool=pool)
    state = sim.state()

    before = len(sim.requests())
    listed = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert sent(sim.requests()[before:]) == LISTINGS + CHANGED_ABSENT
    assert (listed.returncode, listed.stderr) == (1, "")
    tcp = "; other profiles: /Common/tcp"
    assert listed.stdout.splitlines()[1:11] == [
        "%-3d  vs%-12d  p%-3d  %s" % (n, n, n, CHANGES[n][2] + ("" if n in (5, 9, 10) else tcp)
                                      if n in CHANGES else "in place" + tcp)
        for n in range(2, 12)]

    # The apply changes rows; its -check reads as it reads.
    for name, args in ((VERIFY, ["-json"]), (APPLY, ["-check", "-json"]),
                       (UNDO, ["-check", "-json"])):
        before = len(sim.requests())
        from_listings = run_companion(name, sim.ltm_args(book) + args, sim=sim)
        # The apply believes what a whole listing lacks; its creation would
        # be refused should the device hold the object after all.
        assert sent(gets(sim.requests()[before:])) == LISTINGS + (
            [] if name == APPLY else CHANGED_ABSENT)
        sim.script(listing_never_whole(VIRTUAL) + listing_never_whole(POOL))
        before = len(sim.requests())
        from_names = run_companion(name, sim.ltm_args(book) + args, sim=sim)
        assert sent(gets(sim.requests()[before:])) == (
            halved(VIRTUAL) + halved(POOL) + lookups(*names(range(2, 12))))
        assert from_listings.returncode == from_names.returncode == (0 if name == APPLY else 1)
        assert from_listings.stdout == from_names.stdout
        assert [json.loads(line)["type"] for line in from_names.stdout.splitlines()][-1] == (
            "summary")
    assert sim.state() == state


@pytest.mark.parametrize("rows, asked_by_name, apply_status", [
    (numbered_rows(range(2, 10)), True, 0),
    # The duplicates (rows 10 and 11) are not looked up, and block the apply.
    (numbered_rows(range(2, 10)) + [row("vs2", "p10", destination="10.1.0.10:80"),
                                    row("vs10", "/Common/p3", destination="10.1.0.11:80")],
     True, 1),
    (numbered_rows(range(2, 11)), False, 0),
], ids=["eight rows", "eight rows and two duplicates", "nine rows"])
def test_more_than_eight_rows_to_look_up_read_the_listings(
        validating, run_ltm, run_companion, make_workbook, rows, asked_by_name, apply_status):
    sim = validating
    provision(sim, run_ltm, make_workbook([HEADER] + numbered_rows(range(2, 6)), name="some.xlsx"))
    state = sim.state()
    book = make_workbook([HEADER] + rows)
    looked_up = lookups(*names(range(2, 10 if asked_by_name else 11)))
    for name, args, status in ((VERIFY, [], 1), (APPLY, ["-check"], apply_status),
                               (UNDO, ["-check"], 0)):
        before = len(sim.requests())
        result = run_companion(name, sim.ltm_args(book) + args, sim=sim)
        assert result.returncode == status, result
        gets = [r for r in sim.requests()[before:] if r.method == "GET"]
        # Rows 6 to 10 are not on the device: the verify and the undo ask
        # for what the listings lack by name before they say so.
        confirmed = [] if name == APPLY else lookups(*names(range(6, 11)))
        assert sent(gets) == (looked_up if asked_by_name else LISTINGS + confirmed)
    assert sim.state() == state


@pytest.mark.parametrize("first, asked_by_name", [(6, True), (5, False)],
                         ids=["eight rows from -r", "nine rows from -r"])
def test_undo_counts_only_the_rows_from_its_first(validating, run_ltm, run_companion,
                                                  make_workbook, first, asked_by_name):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows(range(2, 14)))
    provision(sim, run_ltm, book)
    before = len(sim.requests())
    result = run_companion(UNDO, sim.ltm_args(book) + ["-check", "-r", str(first)], sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout == "".join("virtualserver name vs%d would be removed.\n" % i
                                    for i in range(13, first - 1, -1))
    assert sent(sim.requests()[before:]) == (
        lookups(*names(range(first, 14))) if asked_by_name else LISTINGS)


def too_many_values(sim, collection):
    """The collection's listing as the device sends it, with a member of
    140,000 numbers beside its items: more values than a reply's tree
    holds."""
    listing = json.loads(sim.request("GET", collection + EXPAND)[2])
    listing["filler"] = [0] * 140000
    return {"match": {"method": "GET", "path_prefix": collection}, "status": 200,
            "body": json.dumps(listing)}


@pytest.mark.parametrize("collection, fault", [
    (VIRTUAL, lambda sim: listing_missed(VIRTUAL)),
    (POOL, lambda sim: listing_missed(POOL)),
    (VIRTUAL, lambda sim: too_many_values(sim, VIRTUAL)),
    (POOL, lambda sim: too_many_values(sim, POOL)),
    # Its second half comes after the exchange's 5 seconds.
    (POOL, lambda sim: {"match": {"method": "GET", "path_prefix": POOL}, "delay_body": 6}),
], ids=["virtuals larger than is read", "pools larger than is read",
        "virtuals of too many values", "pools of too many values",
        "pools slower than an exchange may take"])
def test_a_page_past_the_bounds_is_asked_for_at_half_its_size_then_by_name(
        validating, run_ltm, run_companion, make_workbook, collection, fault):
    sim = validating
    rows = [HEADER] + numbered_rows(range(2, 12))
    book = make_workbook(rows)
    provision(sim, run_ltm, book)
    rewrite(sim, "vs4", "p4", pool=with_members(loadBalancingMode="ratio-member"))
    before = len(sim.requests())
    clean = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert sent(sim.requests()[before:]) == LISTINGS
    assert clean.returncode == 1, clean
    assert clean.stdout.splitlines()[3] == (
        '4    vs4             p4    differs: loadBalancingMode: device "ratio-member", workbook '
        '"round-robin"; other profiles: /Common/tcp')

    other = POOL if collection == VIRTUAL else VIRTUAL
    # Once: the page is asked for again at half its size.
    sim.script(fault(sim))
    before = len(sim.requests())
    result = run_companion(VERIFY, sim.ltm_args(book), sim=sim, timeout=60)
    assert (result.returncode, result.stdout, result.stderr) == (1, clean.stdout, "")
    pages = [page(collection), page(collection, HALVED[1])]
    assert sent(sim.requests()[before:]) == (
        pages + [page(other)] if collection == VIRTUAL else [page(other)] + pages)

    # Every time: by name.
    sim.script([fault(sim)] * len(HALVED))
    before = len(sim.requests())
    result = run_companion(VERIFY, sim.ltm_args(book), sim=sim, timeout=120)
    assert (result.returncode, result.stdout, result.stderr) == (1, clean.stdout, "")
    kind = 0 if collection == VIRTUAL else 1
    listings = (halved(VIRTUAL) + [page(POOL)] if collection == VIRTUAL
                else [page(VIRTUAL)] + halved(POOL))
    assert sent(sim.requests()[before:]) == listings + lookups(*names(range(2, 12)))[kind::2]


def json_values(value):
    """How many values a JSON document holds: every object, array, member
    value and item counts one."""
    if isinstance(value, dict):
        return 1 + sum(json_values(v) for v in value.values())
    if isinstance(value, list):
        return 1 + sum(json_values(v) for v in value)
    return 1


def at_bound(sim, bound, past):
    """A scripted reply that sends the virtual servers' listing as large
    as is read (16 MiB, 131,072 values), or one byte or value larger."""
    listing = sim.request("GET", VIRTUAL + EXPAND + "&$top=%d" % PAGE_ITEMS)[2]
    match = {"method": "GET", "path_prefix": VIRTUAL}
    if bound == "bytes":
        return {"match": match, "huge_body": (16 << 20) - len(listing) + past}
    value = json.loads(listing)
    value["filler"] = [0] * ((1 << 17) - json_values(value) - 1 + past)
    assert json_values(value) == (1 << 17) + past
    return {"match": match, "status": 200, "body": json.dumps(value)}


@pytest.mark.parametrize("bound", ["bytes", "values"])
@pytest.mark.parametrize("past", [0, 1], ids=["at", "one past"])
def test_a_page_as_large_as_is_read_is_read(validating, run_ltm, run_companion,
                                            make_workbook, bound, past):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows(range(2, 11)))
    provision(sim, run_ltm, book)
    sim.script(at_bound(sim, bound, past))
    before = len(sim.requests())
    result = run_companion(VERIFY, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert sent(sim.requests()[before:]) == (
        [page(VIRTUAL)] + ([page(VIRTUAL, HALVED[1])] if past else []) + [page(POOL)])


def test_an_apply_of_many_rows_on_an_empty_device_reads_two_empty_pages(
        validating, run_ltm, run_companion, make_workbook):
    sim = validating
    book = make_workbook([HEADER] + numbered_rows(range(2, 14)))
    result = run_companion(APPLY, sim.ltm_args(book), sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    assert result.stdout.endswith("\nRows: 12; created: 12.\nEvery row is in place.\n")
    requests = sim.requests()
    assert sent(requests[:2]) == LISTINGS
    assert [r.method for r in requests[2:]] == ["POST", "POST", "POST", "PATCH"] * 12
    assert len(sim.state()["virtuals"]) == 12
