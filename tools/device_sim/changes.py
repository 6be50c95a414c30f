"""The changes a request asks of the device's pools and virtual servers, as
commands: the record of one (Command), which a transaction queues or the
device runs at once, and running it (run). The changes in place of an item
are here too: PATCH, which replaces the members it gives and keeps the
others, and PUT, which makes the object exactly its body.

A changed object is judged as a creation is (commands.judge), and more:
the device refuses more than one client-side transport profile and cookie
persistence without an HTTP profile on every change. Like creations,
changes work on a staged copy of the objects and replace a body, never
edit one; creating and deleting are commands.py's, a pool's members
members.py's.
"""

import copy

import commands
import members
import shapes
from commands import IDENTITY, LABELS, check_identity, full_path
from rules import DeviceFailure
from shapes import BASE

class Command:
    """One change: `method` (POST, PATCH, PUT, DELETE) of `collection`
    ("pool" or "virtual"), of its item `item` (the name as the URI writes
    it, percent-escapes decoded; None for the collection), or with
    `members` of that pool's members subcollection, of its member `member`
    (as the URI writes it; None for the subcollection), with the request's
    JSON `body` (None for a DELETE)."""

    def __init__(self, method, collection, item=None, members=False,
                 member=None, body=None):
        self.method = method
        self.collection = collection
        self.item = item
        self.members = members
        self.member = member
        self.body = copy.deepcopy(body)

    def uri(self):
        parts = [BASE, self.collection]
        if self.item is not None:
            parts.append(self.item)
        if self.members:
            parts.append("members")
        if self.member is not None:
            parts.append(self.member)
        return "/".join(parts)


def run(objects, command, validating, references):
    """Runs `command` on `objects` (a staged copy) or raises. Returns what
    the device shows of the result, (collection, full path, member's full
    path or None), or None when it removed something."""
    c = command
    if c.members:
        if c.method == "POST":
            path, member = members.add(objects, c.item, c.body, validating,
                                       references)
        elif c.method == "PATCH":
            path, member = members.change(objects, c.item, c.member, c.body,
                                          validating, references)
        else:
            members.remove(objects, c.item, c.member)
            return None
        return "pool", path, member
    if c.method == "POST":
        obj = commands.create(objects, c.collection, c.body, validating,
                              references)
        return c.collection, full_path(obj), None
    if c.method == "DELETE":
        commands.delete(objects, c.collection, c.item)
        return None
    change = patched if c.method == "PATCH" else put
    path = existing(objects, c.collection, c.item)
    check_identity(LABELS[c.collection], path, c.body)
    body = change(objects[c.collection][path], c.body)
    commands.judge(objects, c.collection, path, body, validating, references,
                   change=True)
    objects[c.collection][path] = body
    return c.collection, path, None


def existing(objects, collection, name):
    """The full path of the object `name` names; 404 when there is none."""
    path = full_path(name)
    if path not in objects[collection]:
        raise DeviceFailure(404, commands.not_found(collection, path))
    return path


def patched(stored, body):
    """The object `stored` after a PATCH with `body`: each member given
    replaces the stored one whole (a list replaces the whole list), the
    others stay; a flag replaces its opposite ("disabled" drops "enabled")."""
    out = copy.deepcopy(stored)
    for key, value in body.items():
        if key in IDENTITY:
            continue
        out.pop(shapes.FLAG_PAIRS.get(key), None)
        out[key] = copy.deepcopy(value)
    return out


def put(stored, body):
    """The object `stored` after a PUT of `body`: exactly the body, its name
    and partition kept, so that every member it leaves out reads as the
    device's default."""
    out = {key: stored[key] for key in ("name", "partition") if key in stored}
    out.update((k, copy.deepcopy(v)) for k, v in body.items() if k not in IDENTITY)
    return out
