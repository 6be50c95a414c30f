"""The commands that change the device's objects: creating a pool or a
virtual server and deleting one, with the checks the device makes and its
refusals. They work on a staged copy of the objects ({"pool": {full path:
body}, "virtual": {...}}), so that a transaction's commands apply all or
nothing and a refused direct create changes nothing; the caller keeps the
copy when it succeeds.

At creation the device always checks what identifies an object: a non-empty
name, no duplicate full path, and that a virtual server's pool exists. In
validating mode it also judges values and references (rules.py) and refuses
a second virtual server on one destination. A pool still in use by a virtual
server cannot be deleted."""

import copy

import rules
from rules import DeviceFailure

# What each LTM collection is called in the device's messages.
LABELS = {"pool": "Pool", "virtual": "Virtual Server"}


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
        raise DeviceFailure(400, "01020066:3: The requested %s (%s) already "
                                 "exists in partition %s." % (
                                     label, path, _partition_of(path)))
    if validating:
        check = rules.check_pool if collection == "pool" else rules.check_virtual
        check(body, references)
    if collection == "virtual" and "pool" in body:
        pool = body["pool"]
        if not isinstance(pool, str):
            raise DeviceFailure(400, "Invalid value for \"pool\".")
        if pool and full_path(pool) not in objects["pool"]:
            raise DeviceFailure(400, not_found("pool", full_path(pool)))
    if collection == "virtual" and validating:
        rules.check_destination(path, body, objects["virtual"])
    obj = copy.deepcopy(body)
    objects[collection][path] = obj
    return obj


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
