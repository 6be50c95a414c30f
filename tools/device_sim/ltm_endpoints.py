"""The device's endpoints for pools and virtual servers: their collections
(listed, created in), their items (read, changed with PATCH or PUT,
deleted), their subcollections (read) and a pool's members (added, read,
changed, removed one at a time).

A request that changes something becomes a changes.Command: with the
X-F5-REST-Coordination-Id header it is queued in that transaction and
answered with its command record; without it, it runs at once on a staged
copy of the objects, which the device keeps when it succeeds. Reads show
objects through listing.py and shapes.py.
"""

import re
import urllib.parse

import changes
import commands
import listing
import members
import shapes
from changes import Command
from replies import (INVALID, Reply, invalid_json_reply, json_reply,
                     method_not_allowed, parse_json)
from rules import DeviceFailure
from transactions import open_transaction

_COLLECTION = re.compile(r"^/mgmt/tm/ltm/(pool|virtual)/?$")
_ITEM = re.compile(r"^/mgmt/tm/ltm/(pool|virtual)/([^/]+)/?$")
_SUBCOLLECTION = re.compile(r"^/mgmt/tm/ltm/(pool|virtual)/([^/]+)/([^/]+)/?$")
_MEMBER = re.compile(r"^/mgmt/tm/ltm/pool/([^/]+)/members/([^/]+)/?$")


class LtmEndpoints:
    """The LTM half of the Device: answers from its `_objects`, `_mode`,
    `_references`, `_transactions` and `_sync`, under its lock."""

    def _ltm_endpoint(self, method, path, query, coordination, body):
        """The reply to a request of an LTM path, or None for another
        path."""
        m = _COLLECTION.match(path)
        if m:
            collection = m.group(1)
            if method == "GET":
                return json_reply(200, listing.listing(
                    collection, self._objects[collection], query,
                    self._mode["page_size"], self._mode["listing_faults"]))
            if method != "POST":
                return method_not_allowed(method)
            return self._change(Command(method, collection), coordination, body)
        m = _ITEM.match(path)
        if m:
            collection, name = m.group(1), urllib.parse.unquote(m.group(2))
            if method == "GET":
                options = shapes.Options(query)
                found = changes.existing(self._objects, collection, name)
                return json_reply(200, options.pick(shapes.shown(
                    collection, found, self._objects[collection][found],
                    options.expand)))
            if method not in ("PATCH", "PUT", "DELETE"):
                return method_not_allowed(method)
            return self._change(Command(method, collection, name), coordination,
                                body)
        m = _SUBCOLLECTION.match(path)
        if m and m.group(3) in shapes.SUBCOLLECTIONS[m.group(1)]:
            collection, name = m.group(1), urllib.parse.unquote(m.group(2))
            if method == "POST" and m.group(3) == "members":
                return self._change(Command(method, "pool", name, members=True),
                                    coordination, body)
            if method != "GET":
                return method_not_allowed(method)
            found = changes.existing(self._objects, collection, name)
            return json_reply(200, shapes.subcollection(
                collection, found, self._objects[collection][found], m.group(3),
                shapes.Options(query)))
        m = _MEMBER.match(path)
        if m:
            name, member = (urllib.parse.unquote(g) for g in m.groups())
            if method == "GET":
                return self._member_reply(name, member, shapes.Options(query))
            if method not in ("PATCH", "DELETE"):
                return method_not_allowed(method)
            return self._change(Command(method, "pool", name, members=True,
                                        member=member), coordination, body)
        return None

    def _change(self, command, coordination, body):
        """Queues `command` (given the request's body) in the transaction
        `coordination` names, or runs it at once."""
        if command.method != "DELETE":
            value = parse_json(body)
            if value is INVALID or not isinstance(value, dict):
                return invalid_json_reply()
            command.body = value
        if coordination is not None:
            tx = open_transaction(self._transactions, coordination)
            return json_reply(200, tx.queue(command))
        staged = commands.staged(self._objects)
        result = changes.run(staged, command, self._mode["validating"],
                             self._references)
        self._objects = staged
        self._sync.changed()
        if result is None:
            return Reply(200, b"", None)
        collection, path, member = result
        obj = self._objects[collection][path]
        if member is None:
            return json_reply(200, shapes.shown(collection, path, obj))
        return json_reply(200, shapes.member(path, obj, member))

    def _member_reply(self, pool_name, member_name, options):
        path = changes.existing(self._objects, "pool", pool_name)
        member = members.uri_path(path, member_name)
        shown = shapes.member(path, self._objects["pool"][path], member)
        if shown is None:
            raise DeviceFailure(404, members.not_found(path, member))
        return json_reply(200, options.pick(shown))
