"""Tests of the device simulator's collection listings in pages: pages asked
for with $top and $skip, a device that pages unasked (page_size), and the
listing faults (objects left out or listed twice, more items announced than
held)."""

import pytest

from conftest import SimulatorError
from sim_requests import POOL, VIRTUAL, get_json, jbody, pool

PAGING = ["currentItemCount", "itemsPerPage", "pageIndex", "startIndex", "totalItems",
          "totalPages"]
LINK = "https://localhost/mgmt/tm/ltm/virtual?"


def five_virtuals(sim):
    sim.seed(virtuals=[{"name": "vs%d" % i, "destination": "10.1.1.%d:80" % i,
                        "profiles": ["http"]} for i in range(5)])


def listed(reply):
    return [i["name"] for i in reply.get("items", [])]


def counts(reply):
    return tuple(reply[k] for k in PAGING)


def walk(sim, path):
    """Follows nextLink from `path`; returns the pages read."""
    pages = [get_json(sim, path)]
    while "nextLink" in pages[-1]:
        assert len(pages) < 20, pages[-1]
        pages.append(get_json(sim, pages[-1]["nextLink"][len("https://localhost"):]))
    return pages


# ----- pages asked for --------------------------------------------------------------


# (query, names listed, (currentItemCount, itemsPerPage, pageIndex, startIndex,
#  totalItems, totalPages), nextLink query or None)
PAGES = [
    ("$top=2", ["vs0", "vs1"], (2, 2, 1, 1, 5, 3), "$top=2&$skip=2&ver=15.1.0"),
    ("$top=2&$skip=2", ["vs2", "vs3"], (2, 2, 2, 3, 5, 3), "$top=2&$skip=4&ver=15.1.0"),
    ("$skip=4&$top=2", ["vs4"], (1, 2, 3, 5, 5, 3), None),
    ("$top=2&$skip=3", ["vs3", "vs4"], (2, 2, 2, 4, 5, 3), None),
    ("$top=5", ["vs0", "vs1", "vs2", "vs3", "vs4"], (5, 5, 1, 1, 5, 1), None),
    ("$top=9", ["vs0", "vs1", "vs2", "vs3", "vs4"], (5, 9, 1, 1, 5, 1), None),
    ("%24top=3&%24skip=1", ["vs1", "vs2", "vs3"], (3, 3, 1, 2, 5, 2),
     "$top=3&$skip=4&ver=15.1.0"),
    ("$skip=3", ["vs3", "vs4"], (2, 2, 2, 4, 5, 3), None),
    ("$skip=0", ["vs0", "vs1", "vs2", "vs3", "vs4"], (5, 5, 1, 1, 5, 1), None),
    ("$top=2&$skip=7", [], (0, 2, 4, 8, 5, 3), None),
    ("$skip=5", [], (0, 1, 6, 6, 5, 5), None),
    ("ver=15.1.0&$top=1&$skip=1", ["vs1"], (1, 1, 2, 2, 5, 5), "$top=1&$skip=2&ver=15.1.0"),
    ("$select=name&$top=4", ["vs0", "vs1", "vs2", "vs3"], (4, 4, 1, 1, 5, 2),
     "$top=4&$skip=4&$select=name&ver=15.1.0"),
]


@pytest.mark.parametrize("query,names,want,next_query", PAGES, ids=[p[0] for p in PAGES])
def test_a_page_asked_for_holds_its_items_and_counts(sim, query, names, want, next_query):
    five_virtuals(sim)
    reply = get_json(sim, VIRTUAL + "?" + query)
    assert listed(reply) == names
    assert counts(reply) == want
    assert reply.get("nextLink") == (None if next_query is None else LINK + next_query)
    members = ["kind", "selfLink"] + PAGING + (["nextLink"] if next_query else []) + \
        (["items"] if names else [])
    assert list(reply) == members
    assert reply["selfLink"] == "https://localhost/mgmt/tm/ltm/virtual?ver=15.1.0"


def test_following_next_links_reads_every_item_once_with_the_query_kept(sim):
    sim.seed(pools=[pool("p%d" % i, members=["10.0.0.%d:80" % i]) for i in range(5)])
    pages = walk(sim, POOL + "?expandSubcollections=true&$select=name,membersReference&$top=2")
    assert [[i["name"] for i in page["items"]] for page in pages] == [
        ["p0", "p1"], ["p2", "p3"], ["p4"]]
    assert pages[0]["nextLink"] == ("https://localhost/mgmt/tm/ltm/pool?$top=2&$skip=2"
                                    "&expandSubcollections=true&$select=name,membersReference"
                                    "&ver=15.1.0")
    for page in pages:
        for item in page["items"]:
            assert list(item) == ["name", "membersReference"]
            [member] = item["membersReference"]["items"]
            assert member["address"] == "10.0.0.%s" % item["name"][1:]
    assert [counts(page)[:4] for page in pages] == [(2, 2, 1, 1), (2, 2, 2, 3), (1, 2, 3, 5)]


def test_an_empty_collection_pages_as_one_empty_page(sim):
    reply = get_json(sim, POOL + "?$top=3")
    assert reply == {"kind": "tm:ltm:pool:poolcollectionstate",
                     "selfLink": "https://localhost/mgmt/tm/ltm/pool?ver=15.1.0",
                     "currentItemCount": 0, "itemsPerPage": 3, "pageIndex": 1, "startIndex": 1,
                     "totalItems": 0, "totalPages": 1}


def test_unpaged_listings_and_other_requests_carry_no_paging_members(sim):
    five_virtuals(sim)
    assert list(get_json(sim, VIRTUAL)) == ["kind", "selfLink", "items"]
    # Items and subcollections are never paged.
    item = get_json(sim, VIRTUAL + "/~Common~vs1?$top=1")
    assert item["name"] == "vs1" and "totalItems" not in item
    profiles = get_json(sim, VIRTUAL + "/~Common~vs1/profiles?$top=1&$skip=1")
    assert [i["name"] for i in profiles["items"]] == ["http", "tcp"]
    assert "totalItems" not in profiles


@pytest.mark.parametrize("query,key,value", [
    ("$top=0", "$top", "0"), ("$top=-1", "$top", "-1"), ("$top=2.0", "$top", "2.0"),
    ("$top=x", "$top", "x"), ("$top=", "$top", ""), ("$top=+2", "$top", " 2"),
    ("$top=%EF%BC%92", "$top", "\uff12"), ("$skip=-1", "$skip", "-1"),
    ("$skip=1e2", "$skip", "1e2"), ("$top=2&$skip=two", "$skip", "two"),
])
def test_a_page_size_or_skip_that_is_no_whole_number_is_refused(sim, query, key, value):
    five_virtuals(sim)
    status, _, body = sim.request("GET", VIRTUAL + "?" + query)
    error = jbody(body)
    assert (status, error["code"], error["apiError"]) == (400, 400, 1)
    assert error["message"] == ('Invalid value "%s" for the query parameter %s: a whole '
                                'number of %d or more is expected.'
                                % (value, key, 1 if key == "$top" else 0))


# ----- a device that pages unasked ------------------------------------------------


@pytest.mark.parametrize("query,names,want,next_query", [
    ("", ["vs0", "vs1"], (2, 2, 1, 1, 5, 3), "$top=2&$skip=2&ver=15.1.0"),
    ("$top=4", ["vs0", "vs1"], (2, 2, 1, 1, 5, 3), "$top=2&$skip=2&ver=15.1.0"),
    ("$top=4&$skip=2&expandSubcollections=true", ["vs2", "vs3"], (2, 2, 2, 3, 5, 3),
     "$top=2&$skip=4&expandSubcollections=true&ver=15.1.0"),
    ("$top=1", ["vs0"], (1, 1, 1, 1, 5, 5), "$top=1&$skip=1&ver=15.1.0"),
    ("$skip=1", ["vs1", "vs2"], (2, 2, 1, 2, 5, 3), "$top=2&$skip=3&ver=15.1.0"),
    ("$skip=4", ["vs4"], (1, 1, 5, 5, 5, 5), None),
])
def test_a_device_with_a_page_size_pages_unasked_and_caps_a_larger_top(
        sim, query, names, want, next_query):
    five_virtuals(sim)
    assert sim.mode(page_size=2)["page_size"] == 2
    reply = get_json(sim, VIRTUAL + ("?" + query if query else ""))
    assert listed(reply) == names
    assert counts(reply) == want
    assert reply.get("nextLink") == (None if next_query is None else LINK + next_query)


def test_next_links_of_a_paging_device_read_the_whole_collection(sim):
    five_virtuals(sim)
    sim.mode(page_size=2)
    pages = walk(sim, VIRTUAL + "?$top=100")
    assert [listed(p) for p in pages] == [["vs0", "vs1"], ["vs2", "vs3"], ["vs4"]]
    sim.reset()
    assert sim.mode()["page_size"] is None
    five_virtuals(sim)
    assert list(get_json(sim, VIRTUAL)) == ["kind", "selfLink", "items"]


def test_the_page_size_set_at_start_up_survives_a_reset(sim_factory):
    device = sim_factory(extra_args=["--page-size", "3"])
    device.mode(page_size=None)
    device.reset()
    assert device.mode()["page_size"] == 3
    device.seed(pools=[pool("p%d" % i) for i in range(4)])
    assert listed(get_json(device, POOL)) == ["p0", "p1", "p2"]


# ----- listing faults -----------------------------------------------------------------


def test_omitted_objects_are_left_out_of_listings_but_found_as_items(sim):
    five_virtuals(sim)
    sim.seed(pools=[pool("p1"), pool("p2")])
    sim.mode(listing_faults={"omit": ["/Common/vs1", "/Common/vs3", "/Common/p2",
                                      "/Common/10.0.0.1:80"]})
    assert listed(get_json(sim, VIRTUAL)) == ["vs0", "vs2", "vs4"]
    page = get_json(sim, VIRTUAL + "?$top=2")
    assert (listed(page), counts(page)) == (["vs0", "vs2"], (2, 2, 1, 1, 3, 2))
    assert get_json(sim, VIRTUAL + "/~Common~vs1")["name"] == "vs1"
    # A member's path is no collection item: members are listed as ever.
    [p1] = get_json(sim, POOL + "?expandSubcollections=true")["items"]
    assert [m["name"] for m in p1["membersReference"]["items"]] == ["10.0.0.1:80"]
    assert get_json(sim, POOL + "/~Common~p2/members")["items"][0]["name"] == "10.0.0.1:80"


def test_objects_listed_twice_are_counted_twice(sim):
    five_virtuals(sim)
    sim.mode(listing_faults={"twice": ["/Common/vs1"]})
    assert listed(get_json(sim, VIRTUAL)) == ["vs0", "vs1", "vs1", "vs2", "vs3", "vs4"]
    pages = walk(sim, VIRTUAL + "?$top=2&$select=name")
    assert [listed(p) for p in pages] == [["vs0", "vs1"], ["vs1", "vs2"], ["vs3", "vs4"]]
    assert [counts(p)[4:] for p in pages] == [(6, 3)] * 3


def test_an_extra_total_announces_items_no_page_holds(sim):
    five_virtuals(sim)
    sim.mode(listing_faults={"extra_total": 3})
    unpaged = get_json(sim, VIRTUAL)
    assert list(unpaged) == ["kind", "selfLink", "totalItems", "items"]
    assert (unpaged["totalItems"], len(unpaged["items"])) == (8, 5)
    pages = walk(sim, VIRTUAL + "?$top=2")
    assert [listed(p) for p in pages] == [["vs0", "vs1"], ["vs2", "vs3"], ["vs4"]]
    # The last real page has no nextLink though totalItems says more.
    assert counts(pages[-1]) == (1, 2, 3, 5, 8, 4)
    beyond = get_json(sim, VIRTUAL + "?$top=2&$skip=6")
    assert (listed(beyond), counts(beyond), "nextLink" in beyond) == (
        [], (0, 2, 4, 7, 8, 4), False)
    # An empty collection announces the extra too; items stay found.
    assert get_json(sim, POOL) == {"kind": "tm:ltm:pool:poolcollectionstate",
                                   "selfLink": "https://localhost/mgmt/tm/ltm/pool?ver=15.1.0",
                                   "totalItems": 3}
    assert get_json(sim, VIRTUAL + "/~Common~vs4")["name"] == "vs4"


def test_listing_faults_and_a_page_size_together(sim):
    five_virtuals(sim)
    sim.mode(page_size=2, listing_faults={"omit": ["/Common/vs0"], "twice": ["/Common/vs4"],
                                          "extra_total": 1})
    pages = walk(sim, VIRTUAL)
    assert [listed(p) for p in pages] == [["vs1", "vs2"], ["vs3", "vs4"], ["vs4"]]
    assert [counts(p)[4:] for p in pages] == [(6, 3)] * 3
    sim.reset()
    assert sim.mode()["listing_faults"] is None


@pytest.mark.parametrize("faults", [
    [], "omit", {"skip": ["/Common/vs1"]}, {"omit": "/Common/vs1"}, {"omit": ["vs1"]},
    {"twice": [None]}, {"extra_total": -1}, {"extra_total": 1.5}, {"extra_total": True},
    {"extra_total": "2"},
])
def test_a_listing_fault_of_another_shape_is_refused(sim, faults):
    with pytest.raises(SimulatorError) as err:
        sim.control("POST", "/_sim/mode", {"listing_faults": faults})
    assert "400" in str(err.value)
    assert sim.mode()["listing_faults"] is None


@pytest.mark.parametrize("size", [0, -2, 1.5, True, "2"])
def test_a_page_size_that_is_no_whole_number_from_1_is_refused(sim, size):
    with pytest.raises(SimulatorError) as err:
        sim.control("POST", "/_sim/mode", {"page_size": size})
    assert "400" in str(err.value)
    assert sim.mode()["page_size"] is None
