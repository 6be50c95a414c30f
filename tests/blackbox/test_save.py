"""ltm-provision-save against the device simulator over TLS: the save in its
task form and its plain form, a failed and an unknown save, the run's work
lost by a reboot before a save and kept after one, config-sync to a device
group with each outcome, and the command line in the tools' style."""
import json
import re

import pytest

from conftest import (HEADER, argv_while_running, assert_usage_text, companion_path, run_named,
                      usage_entries)

SAVE = "ltm-provision-save"
LOG_HEAD = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
TASK = "/mgmt/tm/task/sys/config"
PLAIN = "/mgmt/tm/sys/config"
SAVE_BODY = b'{"command":"save"}\n'
START_BODY = b'{"_taskState":"VALIDATING"}\n'
SAVED = "configuration saved.\n"
# The simulator's wording for a failed save.
SAVE_FAILED = "The running configuration could not be saved."
PEER = "bigip-sim-peer.localdomain"
LOCAL = "bigip-sim.localdomain"

USAGE_ENTRIES = usage_entries(check=(
    "  -check\n"
    "    \tchange nothing: read the sync status and, with -sync, whether the device can "
    "config-sync to the group (the device knows it and the group holds this device).\n"), sync=(
    "  -sync string\n"
    "    \tafter the save, config-sync this device to the device group named here and wait "
    "until the group is in sync.\n"))


def row(i):
    return ["vs%d" % i, "10.1.0.%d:80" % i, "tcp", "http", "enabled", "enabled", "automap",
            "cookie", "pool%d" % i, "10.0.0.%d:80" % i, "http", "round-robin"]


def device_args(sim):
    return ["-a", sim.host, "-u", sim.user, "-p", sim.password]


def provision(sim, run_ltm, make_workbook, rows=(2, 3)):
    book = make_workbook([HEADER] + [row(i) for i in rows])
    result = run_ltm(sim.ltm_args(book), sim=sim)
    assert result.returncode == 0, result
    return [v["name"] for v in sim.state()["virtuals"]]


def lines_of(stderr):
    """Standard error's lines without their timestamps; every line has one."""
    lines = stderr.splitlines()
    for line in lines:
        assert re.match(LOG_HEAD, line), line
    return [re.sub("^" + LOG_HEAD, "", line) for line in lines]


def task_id(requests):
    started = [r for r in requests if r.method == "PUT"]
    assert len(started) == 1
    return started[0].target.rsplit("/", 1)[1]


def sync_status(sim):
    status, _, body = sim.request("GET", "/mgmt/tm/cm/sync-status")
    assert status == 200
    entry = next(iter(json.loads(body)["entries"].values()))["nestedStats"]["entries"]
    return entry["status"]["description"]


def test_save_with_the_task_keeps_the_runs_work_across_a_reboot(
        sim, run_ltm, run_companion, make_workbook):
    sim.mode(save_seconds=0.3)
    names = provision(sim, run_ltm, make_workbook)
    assert names == ["vs2", "vs3"]
    assert sim.saved() == {"pools": [], "virtuals": []}
    before = len(sim.requests())

    result = run_companion(SAVE, device_args(sim), sim=sim)
    assert (result.returncode, result.stdout) == (0, SAVED), result
    sent = sim.requests()[before:]
    task = task_id(sent)
    assert re.fullmatch(r"\d+", task)
    assert [(r.method, r.target, r.body) for r in sent[:2]] == [
        ("POST", TASK, SAVE_BODY), ("PUT", TASK + "/" + task, START_BODY)]
    polls = sent[2:]
    assert polls and all((r.method, r.target, r.body) == ("GET", TASK + "/" + task, b"")
                         for r in polls)
    assert [r.status for r in sent] == [200, 202] + [200] * len(polls)
    assert lines_of(result.stderr) == [
        "saving the configuration: save task %s started; waiting for it to end "
        "(at most 120 s)" % task]

    assert [v["name"] for v in sim.saved()["virtuals"]] == names
    sim.reboot()
    assert [v["name"] for v in sim.state()["virtuals"]] == names
    assert [p["name"] for p in sim.state()["pools"]] == ["pool2", "pool3"]


def test_a_reboot_before_a_save_loses_the_runs_work(sim, run_ltm, make_workbook):
    sim.seed(pools=[{"name": "pool_boot"}])
    assert provision(sim, run_ltm, make_workbook) == ["vs2", "vs3"]
    sim.reboot()
    assert sim.state()["virtuals"] == []
    assert [p["name"] for p in sim.state()["pools"]] == ["pool_boot"]


def test_plain_save_where_the_device_has_no_save_task(
        sim_factory, run_ltm, run_companion, make_workbook):
    sim = sim_factory(no_save_task=True, save_seconds=0.3)
    names = provision(sim, run_ltm, make_workbook)
    before = len(sim.requests())

    result = run_companion(SAVE, device_args(sim), sim=sim)
    assert (result.returncode, result.stdout) == (0, SAVED), result
    sent = sim.requests()[before:]
    assert [(r.method, r.target, r.body, r.status) for r in sent] == [
        ("POST", TASK, SAVE_BODY, 404), ("POST", PLAIN, SAVE_BODY, 200)]
    assert lines_of(result.stderr) == [
        "saving the configuration: the device has no save task; waiting for its reply to the "
        "save (at most 120 s)"]
    assert [v["name"] for v in sim.saved()["virtuals"]] == names
    sim.reboot()
    assert [v["name"] for v in sim.state()["virtuals"]] == names


def test_a_save_longer_than_a_few_seconds_shows_that_it_is_waited_for(
        sim, run_companion):
    # Long enough that some poll comes between 5 s and its end, however
    # loaded the machine.
    sim.mode(save_seconds=9)
    result = run_companion(SAVE, device_args(sim), sim=sim)
    assert (result.returncode, result.stdout) == (0, SAVED), result
    task = task_id(sim.requests())
    lines = lines_of(result.stderr)
    assert lines[0] == ("saving the configuration: save task %s started; waiting for it to end "
                        "(at most 120 s)" % task)
    # A line every 5 seconds while the save lasts, with the state read.
    assert lines[1:], result.stderr
    for line in lines[1:]:
        waited = re.fullmatch(r"saving the configuration: save task %s VALIDATING after "
                              r"(\d+) s" % task, line)
        assert waited and int(waited.group(1)) >= 5, line


@pytest.mark.parametrize("save_task", [True, False], ids=["task", "plain"])
def test_a_failed_save_is_a_failure_with_the_devices_text(sim, run_companion, save_task):
    sim.mode(save_seconds=0.2, save_outcome="FAILED", save_task=save_task)
    result = run_companion(SAVE, device_args(sim) + ["-sync", "dg1"], sim=sim)
    assert (result.returncode, result.stdout) == (1, ""), result
    if save_task:
        failure = "cannot save the configuration: save task %s FAILED: %s" % (
            task_id(sim.requests()), SAVE_FAILED)
    else:
        failure = "cannot save the configuration: %s (code: 400)" % SAVE_FAILED
    assert lines_of(result.stderr)[-1] == failure
    assert sim.saved() == {"pools": [], "virtuals": []}
    # No config-sync after a failed save.
    assert not [r for r in sim.requests() if r.target.startswith("/mgmt/tm/cm")]


@pytest.mark.parametrize("fault, want", [
    ({"match": {"method": "GET", "path_prefix": TASK + "/"}, "drop": "before_head"},
     "cannot read save task {task}: Get \"https://{host}" + TASK + "/{task}\": "),
    ({"match": {"method": "PUT", "path_prefix": TASK + "/"}, "drop": "before_head"},
     "no reply to the start of save task {task}: Put \"https://{host}" + TASK + "/{task}\": "),
], ids=["poll", "start"])
def test_a_save_the_device_did_not_tell_the_end_of_is_unknown(
        sim, run_companion, fault, want):
    sim.mode(save_seconds=0.5)
    sim.script(fault)
    result = run_companion(SAVE, device_args(sim) + ["-sync", "dg1"], sim=sim)
    assert (result.returncode, result.stdout) == (1, ""), result
    task = task_id(sim.requests())
    last = lines_of(result.stderr)[-1]
    head = "the configuration save's outcome is unknown: " + want.format(task=task,
                                                                         host=sim.host)
    assert last.startswith(head), last
    # The cause is said.
    assert len(last) > len(head)
    assert not [r for r in sim.requests() if r.target.startswith("/mgmt/tm/cm")]


def test_save_then_sync_to_the_group(sim_factory, run_ltm, run_companion, make_workbook):
    sim = sim_factory(device_group="dg1", save_seconds=0.2, sync_seconds=0.5)
    provision(sim, run_ltm, make_workbook)
    assert sync_status(sim) == "Changes Pending"
    before = len(sim.requests())

    result = run_companion(SAVE, device_args(sim) + ["-sync", "dg1"], sim=sim)
    assert (result.returncode, result.stdout) == (0, SAVED + "device group dg1 in sync.\n"), \
        result
    sent = sim.requests()[before:]
    syncs = [r for r in sent if r.target.startswith("/mgmt/tm/cm")]
    assert (syncs[0].method, syncs[0].target, syncs[0].body) == (
        "POST", "/mgmt/tm/cm", b'{"command":"run","utilCmdArgs":"config-sync to-group dg1"}\n')
    # The save came first and had ended.
    assert sent.index(syncs[0]) > max(i for i, r in enumerate(sent) if r.target.startswith(TASK))
    assert syncs[1:] and all((r.method, r.target) == ("GET", "/mgmt/tm/cm/sync-status")
                             for r in syncs[1:])
    lines = lines_of(result.stderr)
    assert lines[-1] == ("config-sync to device group dg1 started; waiting for the group to be "
                         "in sync (at most 120 s)")
    assert sync_status(sim) == "In Sync"


@pytest.mark.parametrize("outcome, want", [
    ("disconnected",
     "config-sync to device group dg1 failed: Disconnected: {peer}: disconnected; "
     "dg1 (Disconnected): {peer} is disconnected from {local}"),
    ("sync_failure",
     "config-sync to device group dg1 failed: Sync Failure: {peer}: connected; "
     "dg1 (Sync Failure): A validation error occurred while syncing to a remote device; "
     "Recommended action: Review the error message and determine corrective action on the "
     "device"),
])
def test_a_sync_that_fails_is_reported_with_its_status_and_details(
        sim_factory, run_ltm, run_companion, make_workbook, outcome, want):
    sim = sim_factory(device_group="dg1", save_seconds=0.2, sync_seconds=0.3)
    provision(sim, run_ltm, make_workbook)
    sim.mode(sync_outcome=outcome)
    result = run_companion(SAVE, device_args(sim) + ["-sync", "dg1"], sim=sim)
    assert (result.returncode, result.stdout) == (1, SAVED), result
    assert lines_of(result.stderr)[-1] == want.format(peer=PEER, local=LOCAL)
    # The save stands.
    assert [v["name"] for v in sim.saved()["virtuals"]] == ["vs2", "vs3"]


@pytest.mark.parametrize("group", ["dg9", "/Common/dg9"])
def test_a_group_the_device_is_not_in(sim_factory, run_companion, group):
    sim = sim_factory(device_group="dg1", save_seconds=0.2)
    result = run_companion(SAVE, device_args(sim) + ["-sync", group], sim=sim)
    assert (result.returncode, result.stdout) == (1, SAVED), result
    assert lines_of(result.stderr)[-1] == (
        "cannot start config-sync to device group %s: 01070734:3: Configuration error: Device "
        "group (/Common/dg9) not found. (code: 400)" % group)
    # Nothing is waited for.
    assert [r.target for r in sim.requests()][-1] == "/mgmt/tm/cm"


def test_a_standalone_device_is_in_no_group(sim, run_companion):
    sim.mode(save_seconds=0.2)
    result = run_companion(SAVE, device_args(sim) + ["-sync", "dg1"], sim=sim)
    assert (result.returncode, result.stdout) == (1, SAVED), result
    assert lines_of(result.stderr)[-1] == (
        "cannot start config-sync to device group dg1: 01070734:3: Configuration error: Device "
        "group (/Common/dg1) not found. (code: 400)")


@pytest.mark.parametrize("args, lines", [
    ([], ["configuration would be saved."]),
    (["-sync", "dg1"], ["configuration would be saved.",
                        "device group dg1 would be synced: it holds this device (%s)." % LOCAL]),
    (["-sync", "/Common/dg1"], [
        "configuration would be saved.",
        "device group /Common/dg1 would be synced: it holds this device (%s)." % LOCAL]),
], ids=["save", "save and sync", "a group by its full path"])
def test_the_check_reads_the_group_and_its_sync_status_and_changes_nothing(
        sim_factory, run_ltm, run_companion, make_workbook, args, lines):
    sim = sim_factory(device_group="dg1")
    provision(sim, run_ltm, make_workbook)
    saved = sim.saved()
    before = len(sim.requests())
    result = run_companion(SAVE, device_args(sim) + ["-check"] + args, sim=sim)
    assert (result.returncode, result.stderr) == (0, ""), result
    status = sim.state()
    assert result.stdout.splitlines()[:-1] == lines
    assert result.stdout.splitlines()[-1].startswith("sync status: Changes Pending")
    sent = sim.requests()[before:]
    assert all(r.method == "GET" for r in sent), sent
    assert sim.saved() == saved and sim.state() == status
    assert sync_status(sim) == "Changes Pending"


@pytest.mark.parametrize("start, group, message", [
    ({"device_group": "dg1"}, "dg9", "the device has no such group"),
    ({}, "dg1", "the device has no such group"),
    ({"device_group": "dg1", "extra_args": ["--not-in-group"]}, "dg1",
     "the group does not hold this device (%s)" % LOCAL),
], ids=["a group the device does not know", "a standalone device", "a group without it"])
def test_the_check_fails_as_the_sync_would_and_sends_no_change(sim_factory, run_companion,
                                                               start, group, message):
    sim = sim_factory(**start)
    result = run_companion(SAVE, device_args(sim) + ["-check", "-sync", group], sim=sim)
    assert (result.returncode, result.stdout) == (1, ""), result
    assert lines_of(result.stderr)[-1] == (
        "cannot config-sync to device group %s: %s" % (group, message))
    assert all(r.method == "GET" for r in sim.requests())
    # The real run meets the same refusal.
    real = run_companion(SAVE, device_args(sim) + ["-sync", group], sim=sim)
    assert (real.returncode, real.stdout) == (1, SAVED), real
    assert lines_of(real.stderr)[-1].startswith(
        "cannot start config-sync to device group %s: " % group)


def test_workbook_options_are_accepted_and_ignored(sim, run_companion, tmp_path):
    sim.mode(save_seconds=0.2)
    args = device_args(sim) + ["-f", tmp_path / "none.xlsx", "-s", "No Sheet"]
    result = run_companion(SAVE, args, sim=sim)
    assert (result.returncode, result.stdout) == (0, SAVED), result


def test_password_is_not_in_the_process_list_during_a_save(sim, ltm_binary):
    sim.mode(save_seconds=0.2)
    sim.script({"match": {"method": "POST"}, "delay_head": 1.5})
    cmdline, proc, out = argv_while_running(companion_path(ltm_binary, SAVE), device_args(sim),
                                            sim)
    assert sim.password.encode() not in b"".join(cmdline)
    assert cmdline[cmdline.index(b"-p") + 1] == b"x" * len(sim.password)
    assert (proc.returncode, out) == (0, SAVED.encode())


BAD_GROUP = "a device group name holds only letters, digits and _ . - /"


@pytest.mark.parametrize("args, message", [
    (["-sync", "a;reboot"], 'invalid value "a;reboot" for flag -sync: ' + BAD_GROUP),
    (["-sync", "dg1 && reboot"], 'invalid value "dg1 && reboot" for flag -sync: ' + BAD_GROUP),
    (["-sync=$(reboot)"], 'invalid value "$(reboot)" for flag -sync: ' + BAD_GROUP),
    (["-sync", "dg1\nreboot"], 'invalid value "dg1\\nreboot" for flag -sync: ' + BAD_GROUP),
    (["-sync", ""], 'invalid value "" for flag -sync: the device group name is empty'),
    (["-sync"], "flag needs an argument: -sync"),
    (["-json"], "flag provided but not defined: -json"),
    (["-r", "4"], "flag provided but not defined: -r"),
    (["-sync", "dg1", "-x"], "flag provided but not defined: -x"),
])
def test_option_errors_in_the_tools_style_send_nothing(sim, ltm_binary, tmp_path, args, message):
    binary = companion_path(ltm_binary, SAVE)
    proc = run_named(binary, "bin/save", device_args(sim) + args, tmp_path,
                     env={"SSL_CERT_FILE": sim.ca_file})
    assert_usage_text(proc, "bin/save", USAGE_ENTRIES, message)
    assert sim.requests() == []


def test_help_lists_the_sync_option_with_the_five(ltm_binary, tmp_path):
    binary = companion_path(ltm_binary, SAVE)
    assert_usage_text(run_named(binary, "./save", ["-h"], tmp_path), "./save", USAGE_ENTRIES)
