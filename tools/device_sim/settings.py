"""The device model's settings: what each means, its value when no start-up
option sets it, and the check of a value given at start-up or through
POST /_sim/mode (a bad one is refused: 400 there, exit status 2 at start-up).

The settings are fixed at start-up and changed per test through /_sim/mode
(reset returns them to the start-up values):
    validating     judge values and references as a fresh device does
                   (rules.py), and refuse a second virtual server on one
                   destination; otherwise only names, duplicates and the
                   pool of a virtual server are checked
    validate_only  the device offers validate-only transactions (version 12.0
                   on): its transactions carry "validateOnly"; otherwise it
                   behaves as an older device, which has no such member and
                   ignores "validateOnly" in a commit (and so commits)
    references     monitors, profiles and persistence profiles the device has
                   beyond the built-in ones
    request_delay  seconds every device request is answered late (device_sim
                   waits them, holding no lock)
    device_group   the sync-failover group the device is in with one peer,
                   or None for a standalone device
    device_in_group  false: the group device_group names holds the peer
                   only, not this device (cluster.py, config.py)
    save_seconds   how long a save takes; save_outcome how it ends
                   ("COMPLETED", "FAILED", or "never": VALIDATING for ever)
    save_task      the device offers the task form of the save (otherwise
                   its path is unknown, as on an older device)
    sync_seconds   how long a config-sync takes; sync_outcome how it ends
                   ("in_sync", "disconnected", "sync_failure")
    page_size      the most items a collection listing holds (None: all);
                   a device that pages unasked (listing.py)
    listing_faults listings that lie, for tests (mode member only):
                   {"omit": [full paths], "twice": [full paths],
                   "extra_total": N}, any of them, or None (listing.py)

The references are given as "monitors", "profiles" and "persistence": lists
of names, added to what the device has (rules.REFERENCE_KINDS). device.py
holds the settings in force and applies a change."""

import config
import rules
from rules import DeviceFailure

# The device model's settings and their values when no option sets them.
MODE_DEFAULTS = {
    "validating": False, "validate_only": True, "request_delay": 0,
    "device_group": None, "save_seconds": 1.0, "sync_seconds": 1.0,
    "save_task": True, "save_outcome": "COMPLETED", "sync_outcome": "in_sync",
    "page_size": None, "listing_faults": None, "device_in_group": True,
}
# The members of listing_faults.
LISTING_FAULTS = ("omit", "twice", "extra_total")
MAX_SECONDS = 3600


def check_mode(value):
    """Raises 400 unless `value` is a valid change of the device model: a
    JSON object of members of MODE_DEFAULTS, each with a valid value, and
    reference kinds, each a list of names."""
    if not isinstance(value, dict):
        raise DeviceFailure(400, "mode takes a JSON object")
    unknown = set(value) - set(MODE_DEFAULTS) - set(rules.REFERENCE_KINDS)
    if unknown:
        raise DeviceFailure(400, "unknown mode members %s" % sorted(unknown))
    for key in MODE_DEFAULTS:
        problem = _mode_problem(key, value[key]) if key in value else None
        if problem:
            raise DeviceFailure(400, "%s %s" % (key, problem))
    for kind in rules.REFERENCE_KINDS:
        names = value.get(kind, [])
        if not isinstance(names, list) or \
                not all(isinstance(n, str) and n for n in names):
            raise DeviceFailure(400, "%s must be a list of names" % kind)


def _mode_problem(key, value):
    """What is wrong with `value` for the mode member `key`, or None."""
    default = MODE_DEFAULTS[key]
    if isinstance(default, bool):
        return None if isinstance(value, bool) else "must be true or false"
    if key == "device_group":
        if value is None or (isinstance(value, str) and value and
                             not any(c.isspace() for c in value)):
            return None
        return "must be a name without blanks, or null"
    if key == "save_outcome":
        return None if value in config.SAVE_OUTCOMES else \
            "must be one of %s" % ", ".join(config.SAVE_OUTCOMES)
    if key == "sync_outcome":
        return None if value in config.SYNC_OUTCOMES else \
            "must be one of %s" % ", ".join(config.SYNC_OUTCOMES)
    if key == "page_size":
        return None if value is None or _whole(value, 1) else \
            "must be a whole number of 1 or more, or null"
    if key == "listing_faults":
        return _listing_faults_problem(value)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or \
            not 0 <= value <= MAX_SECONDS:
        return "must be a number of seconds from 0 to %d" % MAX_SECONDS
    return None


def _whole(value, least):
    return isinstance(value, int) and not isinstance(value, bool) and \
        value >= least


def _listing_faults_problem(value):
    if value is None:
        return None
    if not isinstance(value, dict) or set(value) - set(LISTING_FAULTS):
        return "must be null or an object of %s" % ", ".join(LISTING_FAULTS)
    for key in ("omit", "twice"):
        paths = value.get(key, [])
        if not isinstance(paths, list) or \
                not all(isinstance(p, str) and p.startswith("/") for p in paths):
            return "%s must be a list of full paths" % key
    if "extra_total" in value and not _whole(value["extra_total"], 0):
        return "extra_total must be a whole number of 0 or more"
    return None
