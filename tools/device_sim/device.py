"""The simulated device: LTM pools and virtual servers and REST transactions,
answered the way an F5 BIG-IP's iControl REST interface answers them.

The Device holds the device's state and routes each request to its endpoint:
transactions and their commands, the pool and virtual server endpoints
(ltm_endpoints.py: collections, items, subcollections, a pool's members),
the saves and save tasks, the sync status and config-sync, and the devices
and device groups it knows (cluster.py). It checks the login, and holds the
model's settings in force (settings.py says what each means), seeds,
reboots and shows its state to the control endpoints (snapshot, saved).

Objects are kept exactly as they were posted (parsed JSON, member order kept)
or as a change left them; shapes.py shows them as a device does (its own
members, its spelling and defaults) only in the replies. They are the
running configuration; config.py keeps the saved one, the saves and the
device group's sync status. What creating, changing and deleting an object
does is commands.py's, changes.py's and members.py's part, transactions are
transactions.py's, and the replies' form is replies.py's. All state lives
for the run and is guarded by one lock.
"""

import base64
import binascii
import copy
import json
import re
import threading
import time

import cluster
import config
import rules
from commands import full_path
from headers import header_values
from ltm_endpoints import LtmEndpoints
from replies import (INVALID, Reply, error_reply, invalid_json_reply,
                     json_reply, method_not_allowed, not_found_page,
                     not_registered, parse_json, unauthorized_page)
from rules import DeviceFailure
from settings import MODE_DEFAULTS, check_mode
from shapes import VERSION
from transactions import (COORDINATION_HEADER, OPEN_STATES, Transaction,
                          find_transaction)

# How often a plain save that waits checks whether it was dropped.
SAVE_POLL_SECONDS = 0.05

_TRANSACTIONS = re.compile(r"^/mgmt/tm/transaction/?$")
_TRANSACTION = re.compile(r"^/mgmt/tm/transaction/([^/]+)/?$")
_COMMANDS = re.compile(r"^/mgmt/tm/transaction/([^/]+)/commands/?$")
_SAVE = re.compile(r"^/mgmt/tm/sys/config/?$")
_SAVE_TASKS = re.compile(r"^/mgmt/tm/task/sys/config/?$")
_SAVE_TASK = re.compile(r"^/mgmt/tm/task/sys/config/([^/]+)/?$")
_SYNC_STATUS = re.compile(r"^/mgmt/tm/cm/sync-status/?$")
_CM = re.compile(r"^/mgmt/tm/cm/?$")
_CM_DEVICES = re.compile(r"^/mgmt/tm/cm/device(?:/([^/]+))?/?$")
_CM_GROUPS = re.compile(r"^/mgmt/tm/cm/device-group(?:/([^/]+)(/devices)?)?/?$")


class Device(LtmEndpoints):
    """The device's state and its request handling. Thread-safe: one lock
    guards everything, and nothing waits while holding it."""

    def __init__(self, user, password, trans_base=None, references=None,
                 **settings):
        """`settings` are members of the device model (MODE_DEFAULTS)."""
        self.user = user
        self.password = password
        self._lock = threading.RLock()
        # Ids of 16 digits, as devices give them (microseconds since 1970).
        self._base = int(time.time() * 1000000) if trans_base is None else trans_base
        self._next_id = self._base
        self._saved = config.SavedConfiguration()
        self._start_mode = dict(MODE_DEFAULTS)
        self._start_references = rules.builtin_references()
        self.reset()
        self.set_mode(dict(references or {}, **settings))
        self._start_mode = dict(self._mode)
        self._start_references = copy.deepcopy(self._references)

    # ----- state -------------------------------------------------------

    def reset(self):
        """Empties the device (running and saved) and returns its model to
        the start-up mode."""
        with self._lock:
            self._objects = {"pool": {}, "virtual": {}}
            self._transactions = {}
            self._saved.reset()
            self._mode = dict(self._start_mode)
            self._references = copy.deepcopy(self._start_references)
            self._sync = config.SyncStatus(self._mode["device_group"],
                                           self._mode["device_in_group"])

    def set_mode(self, value):
        """Changes the device model: any member of MODE_DEFAULTS, and
        "monitors": [names], "profiles": [...], "persistence": [...], whose
        names are added to what the device has. A device group (or the
        device's place in it) given anew starts In Sync."""
        check_mode(value)
        with self._lock:
            self._mode.update((k, value[k]) for k in MODE_DEFAULTS if k in value)
            if "device_group" in value or "device_in_group" in value:
                self._sync = config.SyncStatus(self._mode["device_group"],
                                               self._mode["device_in_group"])
            for kind in rules.REFERENCE_KINDS:
                self._references[kind].update(
                    rules.full_name(n) for n in value.get(kind, []))
            return self.mode()

    def mode(self):
        with self._lock:
            out = dict(self._mode)
            for kind in rules.REFERENCE_KINDS:
                out[kind] = sorted(self._references[kind])
            return out

    def request_delay(self):
        with self._lock:
            return self._mode["request_delay"]

    def seed(self, state):
        """Adds {"pools": [...], "virtuals": [...]} as if they had been there
        at boot: to the running and the saved configuration, with no change
        for the device group to sync."""
        # Every object is checked before any is added: a seed with a bad
        # object adds nothing.
        seeded = []
        for key, collection in (("pools", "pool"), ("virtuals", "virtual")):
            objects = state.get(key, []) or []
            if not isinstance(objects, list):
                raise DeviceFailure(400, "seed %s must be a JSON array" % key)
            for obj in objects:
                if not isinstance(obj, dict):
                    raise DeviceFailure(400, "seed objects must be JSON objects")
                seeded.append((collection, full_path(obj), copy.deepcopy(obj)))
        with self._lock:
            self._settle(time.monotonic())
            for collection, path, obj in seeded:
                self._objects[collection][path] = obj
                self._saved.seed(collection, path, obj)

    def reboot(self):
        """The running configuration becomes the saved one; transactions,
        saves under way and save tasks are lost."""
        with self._lock:
            self._settle(time.monotonic())
            self._objects = self._saved.reboot()
            self._transactions = {}
            self._sync.changed()

    def saved(self):
        """The saved configuration, {"pools": [...], "virtuals": [...]}."""
        with self._lock:
            self._settle(time.monotonic())
            return copy.deepcopy(self._saved.snapshot())

    def snapshot(self):
        with self._lock:
            txs = []
            for tx in self._transactions.values():
                rec = tx.record(self._mode["validate_only"])
                rec["commands"] = tx.command_records()
                txs.append(rec)
            return {
                "pools": [copy.deepcopy(o) for o in self._objects["pool"].values()],
                "virtuals": [copy.deepcopy(o)
                             for o in self._objects["virtual"].values()],
                "transactions": txs,
            }

    def _settle(self, now):
        """Ends the saves that are done. Called before anything changes the
        running configuration or reads the saved one."""
        self._saved.settle(now, self._objects)

    # ----- requests ----------------------------------------------------

    def authorized(self, headers):
        values = header_values(headers, "Authorization")
        if len(values) != 1:
            return False
        scheme, _, token = values[0].strip().partition(" ")
        if scheme.lower() != "basic":
            return False
        try:
            decoded = base64.b64decode(token.strip(), validate=True)
        except (binascii.Error, ValueError):
            return False
        want = ("%s:%s" % (self.user, self.password)).encode("utf-8")
        return decoded == want

    def handle(self, method, path, headers, body, query=""):
        """Answers one device request. `path` is the target without query,
        `query` what followed its "?"."""
        if not path.startswith("/mgmt/"):
            return not_found_page()
        if not self.authorized(headers):
            return unauthorized_page()
        coordination = header_values(headers, COORDINATION_HEADER)
        coordination = coordination[0].strip() if coordination else None
        try:
            with self._lock:
                now = time.monotonic()
                self._settle(now)
                reply = self._route(method, path, query, coordination, body, now)
            if isinstance(reply, config.Save):
                reply = self._answer_save(reply)
            return reply
        except DeviceFailure as failure:
            return error_reply(failure.status, failure.message,
                               failure.api_error)

    def _route(self, method, path, query, coordination, body, now):
        m = _TRANSACTIONS.match(path)
        if m:
            return self._transactions_endpoint(method, coordination, body)
        m = _TRANSACTION.match(path)
        if m:
            return self._transaction_endpoint(method, m.group(1), coordination,
                                              body)
        m = _COMMANDS.match(path)
        if m:
            if method != "GET":
                return method_not_allowed(method)
            tx = find_transaction(self._transactions, m.group(1))
            return json_reply(200, {"kind": "tm:transaction:commandscollectionstate",
                                    "items": tx.command_records()})
        reply = self._ltm_endpoint(method, path, query, coordination, body)
        if reply is not None:
            return reply
        if _SAVE.match(path):
            if method != "POST":
                return method_not_allowed(method)
            value = parse_json(body)
            if value is INVALID:
                return invalid_json_reply()
            config.check_save(value)
            # handle() waits for it, with the lock released.
            return self._saved.start(now, self._mode["save_seconds"],
                                     self._mode["save_outcome"])
        if _SAVE_TASKS.match(path) or _SAVE_TASK.match(path):
            if not self._mode["save_task"]:
                return not_registered(path)
            return self._save_task_endpoint(method, path, body, now)
        if _SYNC_STATUS.match(path):
            if method != "GET":
                return method_not_allowed(method)
            return json_reply(200, self._sync.record(now))
        m = _CM_DEVICES.match(path) or _CM_GROUPS.match(path)
        if m:
            if method != "GET":
                return method_not_allowed(method)
            kind = "device" if m.re is _CM_DEVICES else "device-group"
            devices = m.re is _CM_GROUPS and m.group(2) is not None
            return json_reply(200, cluster.read(
                kind, m.group(1), devices, self._mode["device_group"],
                self._mode["device_in_group"], query))
        if _CM.match(path):
            if method != "POST":
                return method_not_allowed(method)
            value = parse_json(body)
            if value is INVALID:
                return invalid_json_reply()
            return json_reply(*self._sync.run(value, now, self._mode["sync_seconds"],
                                              self._mode["sync_outcome"]))
        return not_registered(path)

    def _save_task_endpoint(self, method, path, body, now):
        m = _SAVE_TASK.match(path)
        if m is None:
            if method != "POST":
                return method_not_allowed(method)
            value = parse_json(body)
            if value is INVALID:
                return invalid_json_reply()
            return json_reply(*self._saved.create_task(value, now))
        if method == "GET":
            return json_reply(*self._saved.task(m.group(1), now))
        if method != "PUT":
            return method_not_allowed(method)
        value = parse_json(body)
        if value is INVALID:
            return invalid_json_reply()
        return json_reply(*self._saved.start_task(
            m.group(1), value, now, self._mode["save_seconds"],
            self._mode["save_outcome"]))

    def _answer_save(self, save):
        """The reply to a plain save once it is done: a device answers only
        then. The request waits for it without the lock; a save dropped by a
        reset or a reboot gets no answer."""
        while True:
            with self._lock:
                now = time.monotonic()
                self._settle(now)
                if save.dropped:
                    return Reply(None, dropped=True)
                state = save.state(now)
                if state == "COMPLETED":
                    return json_reply(200, {"kind": "tm:sys:config:savestate",
                                            "command": "save"})
                if state == "FAILED":
                    raise DeviceFailure(400, config.SAVE_FAILED)
            time.sleep(min(max(save.ends - now, 0.001), SAVE_POLL_SECONDS))

    def _transactions_endpoint(self, method, coordination, body):
        if coordination is not None:
            raise DeviceFailure(400, "Nested transactions are not supported.")
        if method == "POST":
            value = parse_json(body)
            if not isinstance(value, dict):
                return invalid_json_reply()
            tx = Transaction(self._next_id, self._mode["validate_only"] and
                             value.get("validateOnly") is True)
            self._next_id += 1
            self._transactions[tx.trans_id] = tx
            return json_reply(200, tx.record(self._mode["validate_only"]))
        if method == "GET":
            return json_reply(200, {
                "kind": "tm:transactioncollectionstate",
                "selfLink": "https://localhost/mgmt/tm/transaction?ver=" + VERSION,
                "items": [tx.record(self._mode["validate_only"])
                          for tx in self._transactions.values()]})
        return method_not_allowed(method)

    def _transaction_endpoint(self, method, trans_id, coordination, body):
        if coordination is not None:
            raise DeviceFailure(400, "Nested transactions are not supported.")
        tx = find_transaction(self._transactions, trans_id)
        if method == "GET":
            return json_reply(200, tx.record(self._mode["validate_only"]))
        if method == "DELETE":
            del self._transactions[tx.trans_id]
            return Reply(200, b"", None)
        if method != "PATCH":
            return method_not_allowed(method)
        value = parse_json(body)
        if not isinstance(value, dict):
            return invalid_json_reply()
        if value.get("state") != "VALIDATING":
            raise DeviceFailure(400, "Invalid transaction state change to %s." %
                                json.dumps(value.get("state")))
        if tx.state not in OPEN_STATES:
            raise DeviceFailure(400, "Transaction %d is in state %s and cannot "
                                     "be committed." % (tx.trans_id, tx.state))
        if not tx.commands:
            raise DeviceFailure(400, "there is no command to commit in the "
                                     "transaction")
        validate_only = tx.validate_only
        if "validateOnly" in value:
            validate_only = value["validateOnly"] is True
        # An older device knows no validate-only commit: it commits.
        apply = not (validate_only and self._mode["validate_only"])
        staged = tx.commit(self._objects, self._mode["validating"],
                           self._references, apply)
        if apply:
            self._objects = staged
            self._sync.changed()
        return json_reply(200, tx.record(self._mode["validate_only"]))
