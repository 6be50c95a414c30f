"""REST transactions: the transaction record a device shows, the commands
queued in it (a create, change or delete of an item or of a pool's member,
named by the X-F5-REST-Coordination-Id header of the request that carried
it) and their command records, and the commit, which runs them in order
against a staged copy of the objects, all or nothing (changes.run does each
one). Finding a transaction by the id a
request names, and refusing commands once it is spent, are here too.
Which transactions the device holds, and the requests that open, commit and
delete them, are device.py's part."""

import copy
import json

import changes
import commands
from rules import DeviceFailure
from shapes import VERSION

COORDINATION_HEADER = "X-F5-REST-Coordination-Id"
TRANSACTION_TIMEOUT_SECONDS = 120
# The states in which a transaction takes commands and can be committed.
OPEN_STATES = ("STARTED", "UPDATING")


class Transaction:
    """A REST transaction: STARTED when opened, UPDATING once a command is
    queued, then COMPLETED or FAILED at its commit. A validate-only commit
    leaves it open."""

    def __init__(self, trans_id, validate_only=False):
        self.trans_id = trans_id
        self.state = "STARTED"
        self.validate_only = validate_only
        self.commands = []  # changes.Command
        self.failure_reason = ""

    def record(self, offers_validate_only=True):
        rec = {
            "transId": self.trans_id,
            "state": self.state,
            "timeoutSeconds": TRANSACTION_TIMEOUT_SECONDS,
            "asyncExecution": False,
        }
        if offers_validate_only:
            rec["validateOnly"] = self.validate_only
        rec.update({
            "executionTimeout": 300,
            "executionTime": 0,
            "failureReason": self.failure_reason,
            "kind": "tm:transactionstate",
            "selfLink": "https://localhost/mgmt/tm/transaction/%d?ver=%s" % (
                self.trans_id, VERSION),
        })
        return rec

    def queue(self, command):
        """Queues a changes.Command; returns its command record."""
        self.commands.append(command)
        self.state = "UPDATING"
        return self.command_records()[-1]

    def command_records(self):
        out = []
        for order, command in enumerate(self.commands, 1):
            item = {"method": command.method, "uri": command.uri()}
            if command.method != "DELETE":
                item["body"] = copy.deepcopy(command.body)
            item.update({
                "evalOrder": order, "commandId": order,
                "kind": "tm:transaction:commandsstate",
                "selfLink": "https://localhost/mgmt/tm/transaction/%d/commands/"
                            "%d?ver=%s" % (self.trans_id, order, VERSION)})
            out.append(item)
        return out

    def commit(self, objects, validating, references, apply=True):
        """Runs the commands against a staged copy of `objects`, all or
        nothing, and returns the copy; a refusal raises 400 "transaction
        failed:" and the refusal. Applied: the caller keeps the copy as the
        device's objects and the transaction is spent (COMPLETED, or FAILED
        with its failure reason). Validated only: the caller drops the copy
        and the transaction stays open, as it was."""
        staged = commands.staged(objects)
        for command in self.commands:
            try:
                changes.run(staged, command, validating, references)
            except DeviceFailure as failure:
                if apply:
                    self.state = "FAILED"
                    self.failure_reason = failure.message
                message = "transaction failed:" + failure.message
                raise DeviceFailure(400, message) from None
        if apply:
            self.state = "COMPLETED"
        return staged


def find_transaction(transactions, text):
    """The transaction of `transactions` ({id: Transaction}) whose id a
    request names; 400 when `text` is no number, 404 when there is none."""
    try:
        trans_id = int(text)
    except ValueError:
        raise DeviceFailure(400, "Invalid transaction id %s." %
                            json.dumps(text)) from None
    tx = transactions.get(trans_id)
    if tx is None:
        raise DeviceFailure(404, "Transaction %d does not exist." % trans_id)
    return tx


def open_transaction(transactions, coordination):
    """The transaction a command names in its coordination header; 400 when
    it no longer takes commands."""
    tx = find_transaction(transactions, coordination)
    if tx.state not in OPEN_STATES:
        raise DeviceFailure(400, "Transaction %d is in state %s and no longer "
                                 "accepts commands." % (tx.trans_id, tx.state))
    return tx
