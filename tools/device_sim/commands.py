"""Creating and deleting a pool or a virtual server, and the judgement every
new or changed object passes (changes.py and members.py change objects in
place and judge them so). Commands work on a staged copy of the objects
({"pool": {full path: body}, "virtual": {...}}), so that a transaction's
commands apply all or nothing and a refused direct request changes nothing;
the caller keeps the copy when it succeeds.

At creation the device always checks what identifies an object: a non-empty
name, no duplicate full path (409), and that a virtual server's pool exists.
In validating mode it also judges values and references (rules.py), refuses
a second virtual server on one destination and more than one client-side
transport profile. On every change, in either mode, it refuses more than one
client-side transport profile and cookie persistence without an HTTP
profile. A pool still in use by a virtual server cannot be deleted."""

import copy
import json

import rules
from rules import DeviceFailure

# What each LTM collection is called in the device's messages.
LABELS = {"pool": "Pool", "virtual": "Virtual Server"}
# What names an object: a change may repeat it, never alter it.
IDENTITY = ("name", "partition", "fullPath")


def full_path(obj):
    """The device's full path of an object body or a name: /Common/p1."""
    name = obj.get("name") if isinstance(obj, dict) else obj
    if not isinstance(name, str) or not name:
        raise DeviceFailure(400, "one or more configuration identifiers must "
                                 "be provided")
    if name.startswith("/"):
        return name
    if name.startswith("~"):
        return name.replace("~", "/")
    partition = "Common"
    if isinstance(obj, dict) and isinstance(obj.get("partition"), str) \
            and obj["partition"]:
        partition = obj["partition"]
    return "/%s/%s" % (partition, name)


def _partition_of(path):
    return path.split("/")[1] if path.count("/") >= 2 else "Common"


def not_found(collection, path):
    """The device's text for an object of `collection` it does not have."""
    return rules.not_found(LABELS[collection], path)


def staged(objects):
    """A copy of the objects that commands may change: the collections are
    copied, the bodies shared (a command replaces a body, never edits it)."""
    return {k: dict(v) for k, v in objects.items()}


def create(objects, collection, body, validating, references):
    """Creates `body` in `objects` (a staged copy) or raises. `validating`:
    the device judges values and `references` (what it has) as well."""
    label = LABELS[collection]
    path = full_path(body)
    if path in objects[collection]:
        raise DeviceFailure(409, "01020066:3: The requested %s (%s) already "
                                 "exists in partition %s." % (
                                     label, path, _partition_of(path)))
    judge(objects, collection, path, body, validating, references)
    obj = copy.deepcopy(body)
    objects[collection][path] = obj
    return obj


def judge(objects, collection, path, body, validating, references,
          change=False):
    """Raises DeviceFailure for what the device refuses in `body`, the
    object `path` of `collection` as it would be after a creation or (with
    `change`) a change; `objects` are the others, and its own former body."""
    if validating:
        check = rules.check_pool if collection == "pool" else rules.check_virtual
        check(body, references)
    if collection != "virtual":
        return
    if "pool" in body:
        pool = body["pool"]
        if not isinstance(pool, str):
            raise DeviceFailure(400, "Invalid value for \"pool\".")
        if pool and full_path(pool) not in objects["pool"]:
            raise DeviceFailure(400, not_found("pool", full_path(pool)))
    if validating:
        others = {p: v for p, v in objects["virtual"].items() if p != path}
        rules.check_destination(path, body, others)
    if validating or change:
        rules.check_transport(path, body)
        rules.check_cookie(body)


def delete(objects, collection, name):
    """Deletes the object `name` from `objects` (a staged copy) or raises."""
    path = full_path(name)
    if path not in objects[collection]:
        raise DeviceFailure(404, not_found(collection, path))
    if collection == "pool":
        for vpath, vs in objects["virtual"].items():
            ref = vs.get("pool")
            if isinstance(ref, str) and ref and full_path(ref) == path:
                raise DeviceFailure(400, "01070265:3: The Pool (%s) cannot "
                                         "be deleted because it is in use by "
                                         "a Virtual Server (%s)." % (
                                             path, vpath))
    del objects[collection][path]


def check_identity(label, path, body, name_of=None):
    """Raises 400 unless the "name", "partition" and "fullPath" that `body`
    gives (any of them) name the object `path` (a `label`, say "Pool")
    itself. `name_of` turns the name and partition given into a full path
    (full_path, by default)."""
    partition, name = path.split("/", 2)[1:]
    given = {"name": body.get("name", name),
             "partition": body.get("partition", partition)}
    same = isinstance(given["name"], str) and given["name"] != "" and \
        isinstance(given["partition"], str) and \
        (name_of or full_path)(given) == path and body.get("fullPath", path) == path
    if not same:
        # Simulator's wording.
        raise DeviceFailure(400, "%s (%s) cannot be renamed: the request names "
                                 "it %s." % (label, path, json.dumps(
                                     {k: body[k] for k in IDENTITY if k in body})))
