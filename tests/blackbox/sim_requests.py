"""Requests the device simulator's own tests make: its paths, pool and virtual
server bodies, transactions and the changes they carry, the save, the sync
status, a raw TLS exchange, and reading JSON replies."""

import json
import socket
import ssl
import time

TX = "/mgmt/tm/transaction"
POOL = "/mgmt/tm/ltm/pool"
VIRTUAL = "/mgmt/tm/ltm/virtual"
COORD = "X-F5-REST-Coordination-Id"
SAVE = "/mgmt/tm/sys/config"
SAVE_TASKS = "/mgmt/tm/task/sys/config"
SYNC_STATUS = "/mgmt/tm/cm/sync-status"
CM = "/mgmt/tm/cm"
STATUS_ENTRY = "https://localhost/mgmt/tm/cm/sync-status/0"
DETAILS = "https://localhost/mgmt/tm/cm/syncStatus/0/details"
SHORT = 0.2  # seconds a save or a sync takes in these tests


def jbody(data):
    return json.loads(data)


def open_tx(sim, conn=None):
    status, _, body = sim.request("POST", TX, {}, conn=conn)
    assert status == 200, body
    return jbody(body)["transId"]


def in_tx(sim, trans_id, path, value, conn=None):
    return sim.request("POST", path, value, headers={COORD: str(trans_id)},
                       conn=conn)


def commit(sim, trans_id, conn=None):
    return sim.request("PATCH", "%s/%d" % (TX, trans_id),
                       {"state": "VALIDATING"}, conn=conn)


def pool(name, **extra):
    return dict({"members": ["10.0.0.1:80"], "membersReference": {},
                 "name": name}, **extra)


def virtual(name, pool_name, **extra):
    return dict({"destination": "10.1.1.1:80", "name": name, "pool": pool_name,
                 "profiles": ["http"]}, **extra)


def header_of(headers, name):
    return [v for k, v in headers if k.lower() == name.lower()]


def validate(sim, trans_id, conn=None):
    return sim.request("PATCH", "%s/%d" % (TX, trans_id),
                       {"state": "VALIDATING", "validateOnly": True}, conn=conn)


def delete_in_tx(sim, trans_id, path):
    return sim.request("DELETE", path, headers={COORD: str(trans_id)})


def send_in_tx(sim, trans_id, method, path, value=None):
    """Any change (POST, PATCH, PUT, DELETE) queued in a transaction."""
    return sim.request(method, path, value, headers={COORD: str(trans_id)})


def item(collection, name):
    """The URI of an item in /Common: item(POOL, "p1")."""
    return "%s/~Common~%s" % (collection, name)


def members_of(pool_name):
    """The URI of a /Common pool's members subcollection."""
    return item(POOL, pool_name) + "/members"


def raw_exchange(sim, data):
    """Sends raw bytes on one TLS connection; returns all bytes until EOF."""
    ctx = ssl.create_default_context(cafile=sim.ca_file)
    with socket.create_connection(("127.0.0.1", sim.port), timeout=5) as raw:
        with ctx.wrap_socket(raw, server_hostname="localhost") as tls:
            tls.sendall(data)
            out = b""
            while True:
                chunk = tls.recv(65536)
                if not chunk:
                    return out
                out += chunk


def get_json(sim, path):
    status, _, body = sim.request("GET", path)
    assert status == 200, body
    return jbody(body)


def wait_for(read, want, timeout=5.0):
    """Calls read() until it gives `want` or `timeout` seconds have passed;
    returns what it gave last."""
    deadline = time.monotonic() + timeout
    while True:
        got = read()
        if got == want or time.monotonic() > deadline:
            return got
        time.sleep(0.02)


def names(objects):
    return sorted(o["name"] for o in objects)


def saved_names(sim):
    saved = sim.saved()
    return names(saved["pools"]), names(saved["virtuals"])


def create_task(sim):
    status, _, body = sim.request("POST", SAVE_TASKS, {"command": "save"})
    assert status == 200, body
    return jbody(body)


def run_task(sim, task_id):
    return sim.request("PUT", "%s/%s" % (SAVE_TASKS, task_id), {"_taskState": "VALIDATING"})


def task_state(sim, task_id):
    return get_json(sim, "%s/%s" % (SAVE_TASKS, task_id))["_taskState"]


def sync_status(sim):
    """{"status", "color", "mode", "summary", "details": [texts]} as the
    device's sync-status reply nests them."""
    reply = get_json(sim, SYNC_STATUS)
    entries = reply["entries"][STATUS_ENTRY]["nestedStats"]["entries"]
    details = entries.get(DETAILS, {"nestedStats": {"entries": {}}})["nestedStats"]["entries"]
    assert list(details) == ["%s/%d" % (DETAILS, i) for i in range(len(details))]
    out = {k: entries[k]["description"] for k in ("status", "color", "mode", "summary")}
    out["details"] = [d["nestedStats"]["entries"]["details"]["description"]
                      for d in details.values()]
    return out


def config_sync(sim, group):
    return sim.request("POST", CM, {"command": "run",
                                    "utilCmdArgs": "config-sync to-group %s" % group})
