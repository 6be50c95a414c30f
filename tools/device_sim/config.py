"""The device's saved configuration, its saves, and its place in a device
group: the parts of the model that take time.

A device has a running configuration (the objects device.py holds) and a
saved one, which is what it comes back with after a reboot. A save copies
the running configuration into the saved one once it is done; a config-sync
to the device group reads Syncing until it is done. Nothing here sleeps,
starts a thread or takes a lock: each save or sync is a start time and a
length, its state is read against the clock when asked, and the device
calls these classes under its one lock. So a save that takes seconds never
holds the lock, and no timer can act on a device that was reset meanwhile.

Replies are (status, JSON value) pairs; refusals raise DeviceFailure. Texts
marked "simulator's wording" below are not known from a device.
"""

import time

from rules import DeviceFailure, full_name
from shapes import VERSION

SAVE_OUTCOMES = ("COMPLETED", "FAILED", "never")
SYNC_OUTCOMES = ("in_sync", "disconnected", "sync_failure")

# Simulator's wording: the errorMessage of a failed save task, and the
# message of a failed plain save.
SAVE_FAILED = "The running configuration could not be saved."
# Host names of this device and of its one peer in the device group.
LOCAL_DEVICE = "bigip-sim.localdomain"
PEER_DEVICE = "bigip-sim-peer.localdomain"
SYNC_LINK = "https://localhost/mgmt/tm/cm/sync-status"
DETAILS_LINK = "https://localhost/mgmt/tm/cm/syncStatus/0/details"


# ----- running and saved configuration --------------------------------------


class Save:
    """One save of the running configuration: done `seconds` after it
    started, then COMPLETED or FAILED, or VALIDATING for ever ("never").
    Dropped when the device was reset or rebooted before it was done."""

    def __init__(self, started, seconds, outcome):
        self.ends = started + seconds
        self.outcome = outcome
        self.dropped = False

    def state(self, now):
        if self.outcome == "never" or now < self.ends:
            return "VALIDATING"
        return self.outcome


class SaveTask:
    """A save through /mgmt/tm/task/sys/config: CREATED until it is started,
    then the state of its save."""

    def __init__(self, task_id):
        self.id = task_id
        self.save = None

    def state(self, now):
        return "CREATED" if self.save is None else self.save.state(now)

    def record(self, now):
        state = self.state(now)
        out = {"command": "save", "_taskId": self.id, "_taskState": state}
        if state == "FAILED":
            out["errorMessage"] = SAVE_FAILED
        out.update({
            "kind": "tm:task:sys:config:configstate",
            "selfLink": "https://localhost/mgmt/tm/task/sys/config/%s?ver=%s" % (
                self.id, VERSION)})
        return out


def copy_objects(objects):
    """A copy of {collection: {path: body}}. Stored bodies are never changed
    in place (a change replaces them), so they are shared, not copied."""
    return {collection: dict(items) for collection, items in objects.items()}


class SavedConfiguration:
    """The saved objects, the saves under way, and the save tasks."""

    def __init__(self):
        # Task ids of 16 digits, as a device gives them.
        self._next_task = int(time.time() * 1000000)
        self._saves = []
        self.reset()

    def reset(self):
        """Empty, and nothing under way: saves not done yet are dropped (one
        done already keeps its answer, though nothing is left of it)."""
        now = time.monotonic()
        for save in self._saves:
            save.dropped = save.state(now) == "VALIDATING"
        self.objects = {"pool": {}, "virtual": {}}
        self._saves = []
        self._tasks = {}

    def seed(self, collection, path, body):
        self.objects[collection][path] = body

    def settle(self, now, running):
        """Ends the saves that are done by `now`: a completed one copies
        `running`. The device calls this before every change of the running
        configuration, so `running` is still what it was when they ended."""
        still = []
        for save in self._saves:
            state = save.state(now)
            if state == "COMPLETED":
                self.objects = copy_objects(running)
            elif state == "VALIDATING":
                still.append(save)
        self._saves = still

    def reboot(self):
        """The running configuration a reboot comes back with. Saves under
        way are lost, and so are the tasks (the REST service restarts)."""
        for save in self._saves:
            save.dropped = True
        self._saves = []
        self._tasks = {}
        return copy_objects(self.objects)

    def snapshot(self):
        return {"pools": list(self.objects["pool"].values()),
                "virtuals": list(self.objects["virtual"].values())}

    def start(self, now, seconds, outcome):
        save = Save(now, seconds, outcome)
        self._saves.append(save)
        return save

    # the task form

    def create_task(self, body, now):
        check_save(body)
        task = SaveTask(str(self._next_task))
        self._next_task += 1
        self._tasks[task.id] = task
        return 200, task.record(now)

    def start_task(self, task_id, body, now, seconds, outcome):
        task = self._task(task_id)
        if not isinstance(body, dict) or set(body) != {"_taskState"} or \
                body["_taskState"] != "VALIDATING":
            # Simulator's wording.
            raise DeviceFailure(400, 'A save task is started with '
                                     '{"_taskState":"VALIDATING"} only.')
        if task.save is not None:
            raise DeviceFailure(400, "Task %s has already been started." % task.id)
        task.save = self.start(now, seconds, outcome)
        return 202, task.record(now)

    def task(self, task_id, now):
        return 200, self._task(task_id).record(now)

    def _task(self, task_id):
        task = self._tasks.get(task_id)
        if task is None:
            raise DeviceFailure(404, "Task not found - ID: %s" % task_id)
        return task


def check_save(body):
    """Raises DeviceFailure unless `body` asks for a save."""
    if not isinstance(body, dict) or body.get("command") != "save":
        command = body.get("command") if isinstance(body, dict) else None
        # Simulator's wording: this device saves and does nothing else.
        raise DeviceFailure(400, "Command %s is not supported here; only "
                                 "\"save\" is." % _quoted(command))


def _quoted(value):
    return '"%s"' % value if isinstance(value, str) else str(value)


# ----- device group and config-sync ----------------------------------------


class SyncStatus:
    """Where a device stands with its device group (None: standalone). The
    last thing that happened decides: a change of the running configuration
    (Changes Pending) or a config-sync (Syncing, then its outcome). A device
    the group does not hold (`in_group` false) reads as a standalone one
    and cannot sync to it."""

    def __init__(self, group, in_group=True):
        self.group = group
        self.in_group = in_group
        self._last = None  # None, "change", or a Sync

    def changed(self):
        if self.group is not None and self.in_group:
            self._last = "change"

    def run(self, body, now, seconds, outcome):
        """POST /mgmt/tm/cm: "config-sync to-group NAME" starts a sync."""
        if not isinstance(body, dict) or body.get("command") != "run":
            command = body.get("command") if isinstance(body, dict) else None
            raise DeviceFailure(400, "Command %s is not supported here; only "
                                     "\"run\" is." % _quoted(command))
        args = body.get("utilCmdArgs")
        words = args.split() if isinstance(args, str) else []
        if len(words) != 3 or words[:2] != ["config-sync", "to-group"]:
            # Simulator's wording.
            raise DeviceFailure(400, "Syntax Error: this device runs "
                                     "\"config-sync to-group NAME\" only, not %s."
                                % _quoted(args))
        if self.group is None or full_name(words[2]) != full_name(self.group):
            # Simulator's wording.
            raise DeviceFailure(400, "01070734:3: Configuration error: Device "
                                     "group (%s) not found." % full_name(words[2]))
        if not self.in_group:
            # Simulator's wording.
            raise DeviceFailure(400, "01071038:3: Device group (%s) does not "
                                     "contain this device (%s)." % (
                                         full_name(self.group),
                                         full_name(LOCAL_DEVICE)))
        self._last = Sync(now, seconds, outcome)
        return 200, {"kind": "tm:cm:runstate", "command": "run", "utilCmdArgs": args}

    def status(self, now):
        """(status, color, mode, summary, [details])."""
        group = self.group
        if group is None or not self.in_group:
            return ("Standalone", "black", "standalone", " ",
                    ["Optional action: Add a device to the trust domain"])
        state = "in_sync" if self._last is None else \
            "changes_pending" if self._last == "change" else self._last.state(now)
        # Simulator's wording: every text but "Recommended action:
        # Synchronize ... to group ..." and "Optional action: ...".
        return {
            "in_sync": ("In Sync", "green", "high-availability",
                        "All devices in the device group are in sync",
                        ["%s: connected" % PEER_DEVICE,
                         "%s (In Sync): All devices in the device group are in sync"
                         % group]),
            "changes_pending": (
                "Changes Pending", "blue", "high-availability",
                "%s has changes not yet synchronized to group %s"
                % (LOCAL_DEVICE, group),
                ["%s: connected" % PEER_DEVICE,
                 "%s (Changes Pending): %s has the most recent changes"
                 % (group, LOCAL_DEVICE),
                 "Recommended action: Synchronize %s to group %s"
                 % (LOCAL_DEVICE, group)]),
            "syncing": ("Syncing", "blue", "high-availability",
                        "Syncing to group %s" % group,
                        ["%s: connected" % PEER_DEVICE,
                         "%s (Syncing): %s is synchronizing to the group"
                         % (group, LOCAL_DEVICE)]),
            "disconnected": (
                "Disconnected", "red", "high-availability",
                "The local device is disconnected from all other devices in "
                "the device group",
                ["%s: disconnected" % PEER_DEVICE,
                 "%s (Disconnected): %s is disconnected from %s"
                 % (group, PEER_DEVICE, LOCAL_DEVICE)]),
            "sync_failure": (
                "Sync Failure", "red", "high-availability",
                "A validation error occurred while syncing to a remote device",
                ["%s: connected" % PEER_DEVICE,
                 "%s (Sync Failure): A validation error occurred while "
                 "syncing to a remote device" % group,
                 "Recommended action: Review the error message and determine "
                 "corrective action on the device"]),
        }[state]

    def record(self, now):
        """GET /mgmt/tm/cm/sync-status in the device's nested-stats form."""
        status, color, mode, summary, details = self.status(now)
        entries = {"color": {"description": color}}
        if details:
            entries[DETAILS_LINK] = {"nestedStats": {"entries": {
                "%s/%d" % (DETAILS_LINK, i): {"nestedStats": {"entries": {
                    "details": {"description": text}}}}
                for i, text in enumerate(details)}}}
        entries.update({"mode": {"description": mode},
                        "status": {"description": status},
                        "summary": {"description": summary}})
        return {"kind": "tm:cm:sync-status:sync-statusstats",
                "selfLink": "%s?ver=%s" % (SYNC_LINK, VERSION),
                "entries": {SYNC_LINK + "/0": {"nestedStats": {"entries": entries}}}}


class Sync:
    """One config-sync: Syncing for `seconds`, then its outcome."""

    def __init__(self, started, seconds, outcome):
        self.ends = started + seconds
        self.outcome = outcome

    def state(self, now):
        return "syncing" if now < self.ends else self.outcome
