"""A pool's members changed one at a time, as through the pool's members
subcollection: adding one (POST .../pool/~P~POOL/members), changing one's
fields (PATCH .../members/~Common~10.0.0.5:80) and removing one (DELETE).

Pools are stored as posted, with a "members" list; a change gives the pool a
new body with a new list (an entry appended, edited or removed), never
editing the stored one. A member is found however it is written (10.0.0.5:80,
/Common/10.0.0.5:http, ~Common~10.0.0.5%2:80 in a URI) by the full path the
device gives it (shapes.member_path). The changed pool is judged as a
created one is (commands.judge): in validating mode a member's name must be
an address and port.
"""

import copy

import commands
import shapes
from commands import IDENTITY, check_identity, full_path
from rules import DeviceFailure, parse_address_port


def add(objects, pool_name, body, validating, references):
    """Adds the member `body` ({"name": "10.0.0.5:80", ...}) to the pool
    `pool_name` in `objects` (a staged copy); returns (pool path, member
    path). 409 when the pool has it."""
    pool_path, pool = _pool(objects, pool_name)
    name = body.get("name")
    if not isinstance(name, str) or not name:
        raise DeviceFailure(400, "one or more configuration identifiers must "
                                 "be provided")
    path = shapes.member_path(pool_path, body)
    entries = _entries(pool)
    if _index(pool_path, entries, path) is not None:
        raise DeviceFailure(409, "01020066:3: The requested Pool Member (%s) "
                                 "already exists in partition %s." % (
                                     label(pool_path, path),
                                     shapes.split_path(path)[0]))
    entries.append(copy.deepcopy(body))
    _store(objects, pool_path, pool, entries, validating, references)
    return pool_path, path


def change(objects, pool_name, member_name, body, validating, references):
    """Changes the fields `body` gives of the member `member_name` (as the
    URI writes it) of the pool `pool_name`; its name stays. Returns (pool
    path, member path)."""
    pool_path, pool = _pool(objects, pool_name)
    path, entries, index = _found(pool_path, pool, member_name)
    check_identity("Pool Member", path, body,
                   lambda given: shapes.member_path(pool_path, given))
    entry = entries[index]
    entry = copy.deepcopy(entry) if isinstance(entry, dict) else {"name": entry}
    entry.update((k, copy.deepcopy(v)) for k, v in body.items()
                 if k not in IDENTITY)
    entries[index] = entry
    _store(objects, pool_path, pool, entries, validating, references)
    return pool_path, path


def remove(objects, pool_name, member_name):
    """Removes the member `member_name` (as the URI writes it) of the pool
    `pool_name`."""
    pool_path, pool = _pool(objects, pool_name)
    _, entries, index = _found(pool_path, pool, member_name)
    del entries[index]
    _store(objects, pool_path, pool, entries, False, None)


def uri_path(pool_path, name):
    """The full path of the member of the pool `pool_path` that a URI names
    `name` (~Common~10.0.0.5:80 or 10.0.0.5:80, percent-escapes decoded)."""
    if name.startswith("~"):
        name = name.replace("~", "/")
    return shapes.member_path(pool_path, name)


def label(pool_path, path):
    """How the device's texts name a pool member: the pool, the member's
    partition and address, and its port ("/Common/p1 /Common/10.0.0.5 80")."""
    parsed = parse_address_port(path)
    if parsed is None:
        return "%s %s" % (pool_path, path)
    return "%s /%s/%s %d" % (pool_path, shapes.split_path(path)[0],
                             parsed.address_text(), parsed.port)


def not_found(pool_path, path):
    return "01020036:3: The requested Pool Member (%s) was not found." % label(
        pool_path, path)


def _pool(objects, name):
    path = full_path(name)
    if path not in objects["pool"]:
        raise DeviceFailure(404, commands.not_found("pool", path))
    return path, objects["pool"][path]


def _entries(pool):
    """A new list of the pool's stored members (none when it has no list)."""
    entries = pool.get("members")
    return list(entries) if isinstance(entries, list) else []


def _index(pool_path, entries, path):
    for i, entry in enumerate(entries):
        name = entry.get("name") if isinstance(entry, dict) else entry
        if isinstance(name, str) and name and \
                shapes.member_path(pool_path, entry) == path:
            return i
    return None


def _found(pool_path, pool, member_name):
    """(member path, new list of entries, its index); 404 when the pool has
    no such member."""
    path = uri_path(pool_path, member_name)
    entries = _entries(pool)
    index = _index(pool_path, entries, path)
    if index is None:
        raise DeviceFailure(404, not_found(pool_path, path))
    return path, entries, index


def _store(objects, pool_path, pool, entries, validating, references):
    body = dict(pool, members=entries)
    commands.judge(objects, "pool", pool_path, body, validating, references,
                   change=True)
    objects["pool"][pool_path] = body
