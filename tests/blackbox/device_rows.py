"""Rows and device changes shared by the black-box tests of the companions
that read back what a run created (ltm-provision-verify, ltm-provision-undo):
a data row, the GETs that look a row up, and changes made on the simulator
behind the tool's back."""
import copy

POOL = "/mgmt/tm/ltm/pool"
VIRTUAL = "/mgmt/tm/ltm/virtual"
EXPAND = "?expandSubcollections=true"


def row(vs, pool, destination="10.1.0.1:80", profile="http", persistence="cookie",
        member="10.0.0.1:80", monitor="http", protocol="tcp"):
    return [vs, destination, protocol, profile, "enabled", "enabled", "automap", persistence,
            pool, member, monitor, "round-robin"]


def lookups(*names):
    """The GETs of verify for rows of (virtual server, pool) names, in order."""
    return ["GET %s/~Common~%s%s" % (path, name, EXPAND)
            for vs, pool in names for path, name in ((VIRTUAL, vs), (POOL, pool))]


def sent(requests):
    return ["%s %s" % (r.method, r.target) for r in requests]


def posted(sim, kind, name):
    return copy.deepcopy(next(o for o in sim.state()[kind] if o["name"] == name))


def rewrite(sim, vs_name, pool_name, virtual=None, pool=None):
    """Changes a row's objects on the device behind the tool's back: deletes
    them and posts them again, outside any transaction, as `virtual` and
    `pool` change their posted bodies (a change that returns None leaves the
    object deleted)."""
    old_virtual, old_pool = posted(sim, "virtuals", vs_name), posted(sim, "pools", pool_name)
    for path, name in ((VIRTUAL, vs_name), (POOL, pool_name)):
        status, _, body = sim.request("DELETE", "%s/~Common~%s" % (path, name))
        assert status == 200, body
    for path, body, change in ((POOL, old_pool, pool), (VIRTUAL, old_virtual, virtual)):
        body = change(body) if change else body
        if body is not None:
            status, _, reply = sim.request("POST", path, value=body)
            assert status == 200, reply


def with_members(**members):
    def change(body):
        body.update(members)
        for key in [k for k, v in members.items() if v is None]:
            del body[key]
        return body
    return change
