"""Listings of the pool and virtual server collections as a device answers
them: the whole collection, or a page of it, and the listing faults a test
can set.

BIG-IP's REST speaks a subset of OData: `$top=N` asks for at most N items,
`$skip=K` for the items from the (K+1)th on, and a paged reply carries its
counts ("currentItemCount", "itemsPerPage", "pageIndex", "startIndex",
"totalItems", "totalPages") and, while items follow, a "nextLink" that asks
for the next page. A device may page unasked: the model's page_size makes
every listing a page of at most that many items.

The listing faults (settings.py) make a listing that lies: objects left out
("omit") or listed twice ("twice") as if the collection were so, and more
items announced than any page holds ("extra_total"). They touch collection
listings only; an item's GET always finds the object.
"""

import math
import re
import urllib.parse

import shapes
from rules import DeviceFailure
from shapes import BASE, KINDS, VERSION

# The query members that ask for a page, and the least value of each.
PAGING = {"$top": 1, "$skip": 0}
_WHOLE = re.compile(r"[0-9]+")


def listing(collection_name, objects, query, page_size=None, faults=None):
    """The reply to a GET of a collection ({full path: body}, in the
    collection's order) with `query` (what followed "?"): all of it, or a
    page when the query or `page_size` asks for one; `faults` as the model's
    listing_faults. Raises 400 for a $top or $skip that is no whole number."""
    options = shapes.Options(query)
    asked = _paging_asked(query)
    paths = _listed(objects, faults or {})
    extra = (faults or {}).get("extra_total")
    out = {"kind": KINDS[collection_name].replace("state", "collectionstate"),
           "selfLink": "%s/%s?ver=%s" % (BASE, collection_name, VERSION)}
    if not asked and page_size is None:
        if extra is not None:
            out["totalItems"] = len(paths) + extra
        chosen = paths
    else:
        chosen = _page(out, collection_name, paths, asked, page_size, extra or 0,
                       query)
    items = [options.pick(shapes.shown(collection_name, path, objects[path],
                                       options.expand)) for path in chosen]
    if items:
        out["items"] = items
    return out


def _listed(objects, faults):
    """The full paths a listing holds, in order, after the omit and twice
    faults."""
    omitted = set(faults.get("omit", []))
    twice = set(faults.get("twice", []))
    out = []
    for path in objects:
        if path not in omitted:
            out.extend([path] * (2 if path in twice else 1))
    return out


def _page(out, collection_name, paths, asked, page_size, extra, query):
    """Adds the paging members to `out`; returns the paths of the page."""
    skip = asked.get("$skip", 0)
    if "$top" in asked:
        size = asked["$top"]
    elif "$skip" in asked:
        # The rest of the collection is one page (of one item at least,
        # so that the page's index and the number of pages stay defined).
        size = max(len(paths) - skip, 1)
    else:
        size = page_size
    if page_size is not None:
        size = min(size, page_size)  # the device answers a smaller page
    chosen = paths[skip:skip + size]
    total = len(paths) + extra
    out.update({"currentItemCount": len(chosen), "itemsPerPage": size,
                "pageIndex": skip // size + 1, "startIndex": skip + 1,
                "totalItems": total,
                "totalPages": max(1, math.ceil(total / size))})
    if skip + size < len(paths):
        # Only real items are followed: an announced extra is never found.
        others = "".join("&" + part for part in _other_members(query))
        out["nextLink"] = "%s/%s?$top=%d&$skip=%d%s&ver=%s" % (
            BASE, collection_name, size, skip + size, others, VERSION)
    return chosen


def _paging_asked(query):
    """{"$top": N, "$skip": K} as far as the query gives them (the first
    value of each); 400 for a value that is no whole number from the least
    one up."""
    asked = {}
    for key, value in urllib.parse.parse_qsl(query or "", keep_blank_values=True):
        if key not in PAGING or key in asked:
            continue
        if not _WHOLE.fullmatch(value) or int(value) < PAGING[key]:
            # Simulator's wording.
            raise DeviceFailure(400, "Invalid value \"%s\" for the query "
                                     "parameter %s: a whole number of %d or "
                                     "more is expected." % (value, key,
                                                            PAGING[key]),
                                api_error=1)
        asked[key] = int(value)
    return asked


def _other_members(query):
    """The query's members as written but those of paging and "ver", which
    a nextLink writes itself."""
    out = []
    for part in (query or "").split("&"):
        key = urllib.parse.unquote_plus(part.partition("=")[0])
        if part and key not in PAGING and key != "ver":
            out.append(part)
    return out
