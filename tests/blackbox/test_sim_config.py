"""Tests of the device simulator's running and saved configuration (the plain
save, the save task, reboots) and of its device group and config-sync."""

import http.client
import json
import ssl
import threading
import time

import pytest

from conftest import SimulatorError
from sim_requests import (CM, DETAILS, POOL, SAVE, SAVE_TASKS, SHORT, STATUS_ENTRY, SYNC_STATUS,
                          VIRTUAL, commit, config_sync, create_task, delete_in_tx, get_json,
                          in_tx, jbody, names, open_tx, pool, run_task, saved_names, sync_status,
                          task_state, validate, virtual, wait_for)


# ----- running and saved configuration ---------------------------------------------------


def test_seeds_are_saved_and_other_changes_only_running(sim):
    sim.seed(pools=[pool("p0")])
    sim.request("POST", POOL, pool("p1"))
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, pool("p2"))
    commit(sim, trans_id)
    assert names(sim.state()["pools"]) == ["p0", "p1", "p2"]
    assert sim.saved() == {"pools": [pool("p0")], "virtuals": []}
    sim.reset()
    assert sim.saved() == {"pools": [], "virtuals": []}


@pytest.mark.parametrize("bad", [
    {"pools": [pool("p1"), "p2"]},
    {"pools": [pool("p1")], "virtuals": [virtual("vs1", "p1"), {"destination": "10.1.1.1:80"}]},
    {"pools": [pool("p1")], "virtuals": {"name": "vs1"}},
])
def test_a_seed_with_a_bad_object_adds_nothing(sim, bad):
    with pytest.raises(SimulatorError) as err:
        sim.control("POST", "/_sim/seed", bad)
    assert "400" in str(err.value)
    assert (sim.state()["pools"], sim.state()["virtuals"]) == ([], [])
    assert sim.saved() == {"pools": [], "virtuals": []}


def test_a_plain_save_answers_when_the_running_configuration_is_saved(sim):
    sim.mode(save_seconds=SHORT)
    sim.request("POST", POOL, pool("p1"))
    started = time.monotonic()
    status, headers, body = sim.request("POST", SAVE, {"command": "save"})
    assert time.monotonic() - started >= SHORT
    assert (status, jbody(body)) == (200, {"kind": "tm:sys:config:savestate", "command": "save"})
    assert sim.saved() == {"pools": [pool("p1")], "virtuals": []}


@pytest.mark.parametrize("body", [{"command": "load"}, {}, {"command": ["save"]}])
def test_a_plain_save_takes_only_the_save_command(sim, body):
    sim.request("POST", POOL, pool("p1"))
    status, _, reply = sim.request("POST", SAVE, body)
    assert (status, jbody(reply)["code"]) == (400, 400)
    assert saved_names(sim) == ([], [])


def test_a_failed_plain_save_is_refused_and_saves_nothing(sim):
    sim.mode(save_seconds=0, save_outcome="FAILED")
    sim.request("POST", POOL, pool("p1"))
    status, _, body = sim.request("POST", SAVE, {"command": "save"})
    assert (status, jbody(body)["message"]) == (
        400, "The running configuration could not be saved.")
    assert saved_names(sim) == ([], [])


def test_a_plain_save_waits_without_holding_up_the_device(sim):
    # A save that never ends keeps its own request waiting; everything else
    # is answered meanwhile, and a reboot ends the wait without an answer.
    sim.mode(save_seconds=0, save_outcome="never")
    sim.request("POST", POOL, pool("p1"))
    outcome = []

    def save():
        try:
            outcome.append(sim.request("POST", SAVE, {"command": "save"})[0])
        except (http.client.HTTPException, ConnectionError, ssl.SSLError):
            outcome.append("no answer")

    waiting = threading.Thread(target=save)
    waiting.start()
    assert wait_for(lambda: len(sim.requests()), 2) == 2
    assert sim.request("POST", POOL, pool("p2"))[0] == 200
    assert names(sim.state()["pools"]) == ["p1", "p2"]
    assert waiting.is_alive()
    sim.reboot()
    waiting.join(5)
    assert outcome == ["no answer"]
    assert sim.requests()[1].status is None
    assert sim.state()["pools"] == []


def test_a_save_task_goes_from_created_to_completed(sim):
    sim.mode(save_seconds=SHORT)
    sim.request("POST", POOL, pool("p1"))
    task = create_task(sim)
    task_id = task["_taskId"]
    assert isinstance(task_id, str) and task_id.isdigit()
    assert task == {"command": "save", "_taskId": task_id, "_taskState": "CREATED",
                    "kind": "tm:task:sys:config:configstate",
                    "selfLink": "https://localhost/mgmt/tm/task/sys/config/%s?ver=15.1.0"
                                % task_id}
    assert task_state(sim, task_id) == "CREATED"
    status, _, body = run_task(sim, task_id)
    assert (status, jbody(body)["_taskState"], jbody(body)["_taskId"]) == (
        202, "VALIDATING", task_id)
    # Saved is the running configuration when the save completes: what
    # changes while it runs is in it, what changes after is not.
    sim.request("POST", POOL, pool("p2"))
    before = saved_names(sim)
    if task_state(sim, task_id) == "VALIDATING":  # not yet done when read
        assert before == ([], [])
    assert wait_for(lambda: task_state(sim, task_id), "COMPLETED") == "COMPLETED"
    sim.request("POST", POOL, pool("p3"))
    assert saved_names(sim) == (["p1", "p2"], [])
    assert create_task(sim)["_taskId"] != task_id


@pytest.mark.parametrize("outcome", ["FAILED", "never"])
def test_a_save_task_that_fails_or_never_ends_saves_nothing(sim, outcome):
    sim.mode(save_seconds=0.05, save_outcome=outcome)
    sim.request("POST", POOL, pool("p1"))
    task_id = create_task(sim)["_taskId"]
    assert run_task(sim, task_id)[0] == 202
    if outcome == "FAILED":
        assert wait_for(lambda: task_state(sim, task_id), "FAILED") == "FAILED"
        got = get_json(sim, "%s/%s" % (SAVE_TASKS, task_id))
        assert got["errorMessage"] == "The running configuration could not be saved."
    else:
        time.sleep(0.3)  # several times the save's length
        got = get_json(sim, "%s/%s" % (SAVE_TASKS, task_id))
        assert got["_taskState"] == "VALIDATING" and "errorMessage" not in got
    assert saved_names(sim) == ([], [])


@pytest.mark.parametrize("method,path,body,status", [
    ("GET", SAVE_TASKS + "/12345", None, 404),
    ("PUT", SAVE_TASKS + "/12345", {"_taskState": "VALIDATING"}, 404),
    ("PUT", "{task}", {"_taskState": "CANCEL_REQUESTED"}, 400),
    ("PUT", "{task}", {}, 400),
    ("POST", SAVE_TASKS, {"command": "load"}, 400),
])
def test_save_task_faults(sim, method, path, body, status):
    task_id = create_task(sim)["_taskId"]
    got, _, reply = sim.request(method, path.replace("{task}", SAVE_TASKS + "/" + task_id),
                                body)
    assert (got, jbody(reply)["code"]) == (status, status)
    assert task_state(sim, task_id) == "CREATED"


def test_a_save_task_starts_once(sim):
    sim.mode(save_seconds=0)
    task_id = create_task(sim)["_taskId"]
    assert run_task(sim, task_id)[0] == 202
    status, _, body = run_task(sim, task_id)
    assert status == 400
    assert task_state(sim, task_id) == "COMPLETED"


def test_a_device_without_the_save_task_answers_404_and_saves_plainly(sim_factory):
    device = sim_factory(no_save_task=True, save_seconds=0)
    assert device.mode()["save_task"] is False
    for method, path in (("POST", SAVE_TASKS), ("GET", SAVE_TASKS + "/1")):
        status, _, body = device.request(method, path, {"command": "save"})
        assert status == 404
        assert jbody(body)["message"].startswith("URI path %s not registered." % path)
    device.request("POST", POOL, pool("p1"))
    assert device.request("POST", SAVE, {"command": "save"})[0] == 200
    assert saved_names(device) == (["p1"], [])
    device.mode(save_task=True)
    assert create_task(device)["_taskState"] == "CREATED"
    device.reset()
    assert device.request("POST", SAVE_TASKS, {"command": "save"})[0] == 404


@pytest.mark.parametrize("saved_first", [False, True])
def test_a_reboot_comes_back_with_the_saved_configuration(sim, saved_first):
    sim.mode(save_seconds=0)
    sim.seed(pools=[pool("p0")], virtuals=[virtual("vs0", "p0")])
    sim.request("POST", POOL, pool("p1"))
    sim.request("DELETE", VIRTUAL + "/~Common~vs0")
    if saved_first:
        assert sim.request("POST", SAVE, {"command": "save"})[0] == 200
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, pool("p2"))
    assert sim.reboot() == {"rebooted": True}
    state = sim.state()
    if saved_first:
        assert (names(state["pools"]), state["virtuals"]) == (["p0", "p1"], [])
    else:
        assert (state["pools"], state["virtuals"]) == ([pool("p0")], [virtual("vs0", "p0")])
    assert state["transactions"] == []
    assert commit(sim, trans_id)[0] == 404


def test_a_reboot_during_a_save_loses_it(sim):
    sim.mode(save_seconds=SHORT)
    sim.request("POST", POOL, pool("p1"))
    task_id = create_task(sim)["_taskId"]
    run_task(sim, task_id)
    sim.reboot()
    assert sim.state()["pools"] == []
    assert sim.request("GET", "%s/%s" % (SAVE_TASKS, task_id))[0] == 404
    time.sleep(SHORT + 0.1)  # past the lost save's end
    assert saved_names(sim) == ([], [])


def test_seeded_objects_survive_a_reboot_of_a_device_started_with_them(sim_factory, tmp_path):
    seed = tmp_path / "seed.json"
    seed.write_text(json.dumps({"pools": [pool("p0")], "virtuals": [virtual("vs0", "p0")]}))
    device = sim_factory(extra_args=["--seed-json", str(seed)])
    device.request("DELETE", VIRTUAL + "/~Common~vs0")
    device.request("DELETE", POOL + "/~Common~p0")
    device.reboot()
    state = device.state()
    assert (state["pools"], state["virtuals"]) == ([pool("p0")], [virtual("vs0", "p0")])


# ----- device group and config-sync ----------------------------------------------------------


def test_a_standalone_device_reads_standalone(sim):
    reply = get_json(sim, SYNC_STATUS)
    assert reply["kind"] == "tm:cm:sync-status:sync-statusstats"
    assert reply["selfLink"] == "https://localhost/mgmt/tm/cm/sync-status?ver=15.1.0"
    assert list(reply["entries"]) == [STATUS_ENTRY]
    assert set(reply["entries"][STATUS_ENTRY]["nestedStats"]["entries"]) == {
        "color", DETAILS, "mode", "status", "summary"}
    status = sync_status(sim)
    assert (status["status"], status["mode"]) == ("Standalone", "standalone")
    sim.request("POST", POOL, pool("p1"))
    assert sync_status(sim)["status"] == "Standalone"


def test_a_device_group_reads_in_sync_until_the_configuration_changes(sim_factory):
    device = sim_factory(device_group="dg1")
    status = sync_status(device)
    assert (status["status"], status["color"], status["mode"]) == (
        "In Sync", "green", "high-availability")
    assert not any(d.startswith("Recommended action") for d in status["details"])
    device.seed(pools=[pool("p0")])
    trans_id = open_tx(device)
    in_tx(device, trans_id, POOL, pool("p1"))
    assert validate(device, trans_id)[0] == 200
    in_tx(device, trans_id, POOL, pool("p0"))
    assert commit(device, trans_id)[0] == 400
    assert sync_status(device)["status"] == "In Sync"  # nothing changed
    device.request("POST", POOL, pool("p2"))
    status = sync_status(device)
    assert status["status"] == "Changes Pending"
    assert "Recommended action: Synchronize bigip-sim.localdomain to group dg1" in \
        status["details"]
    device.reset()
    assert sync_status(device)["status"] == "In Sync"


@pytest.mark.parametrize("change", ["create", "delete", "commit", "delete in a commit",
                                    "reboot"])
def test_every_change_of_the_running_configuration_leaves_changes_pending(sim, change):
    sim.mode(device_group="dg1")
    sim.seed(pools=[pool("p0")])
    assert sync_status(sim)["status"] == "In Sync"
    if change == "create":
        sim.request("POST", POOL, pool("p1"))
    elif change == "delete":
        sim.request("DELETE", POOL + "/~Common~p0")
    elif change == "reboot":
        sim.reboot()
    else:
        trans_id = open_tx(sim)
        if change == "commit":
            in_tx(sim, trans_id, POOL, pool("p1"))
        else:
            delete_in_tx(sim, trans_id, POOL + "/~Common~p0")
        assert commit(sim, trans_id)[0] == 200
    assert sync_status(sim)["status"] == "Changes Pending"


@pytest.mark.parametrize("outcome,status,color,detail", [
    ("in_sync", "In Sync", "green", "dg1 (In Sync): All devices in the device group are in sync"),
    ("disconnected", "Disconnected", "red", "bigip-sim-peer.localdomain: disconnected"),
    ("sync_failure", "Sync Failure", "red", "Recommended action: Review the error message "
                                            "and determine corrective action on the device"),
])
def test_a_config_sync_reads_syncing_then_its_outcome(sim, outcome, status, color, detail):
    sim.mode(device_group="dg1", sync_seconds=SHORT, sync_outcome=outcome)
    sim.request("POST", POOL, pool("p1"))
    started = time.monotonic()
    got, _, body = config_sync(sim, "dg1")
    assert (got, jbody(body)) == (200, {"kind": "tm:cm:runstate", "command": "run",
                                        "utilCmdArgs": "config-sync to-group dg1"})
    first = sync_status(sim)["status"]
    if time.monotonic() - started < SHORT:  # read before the sync could end
        assert first == "Syncing"
    final = wait_for(lambda: sync_status(sim)["status"], status)
    assert final == status
    got = sync_status(sim)
    assert got["color"] == color and detail in got["details"]
    # A change after the sync leaves changes pending again.
    sim.request("POST", POOL, pool("p2"))
    assert sync_status(sim)["status"] == "Changes Pending"


@pytest.mark.parametrize("group,body,message", [
    ("dg1", {"command": "run", "utilCmdArgs": "config-sync to-group dg2"},
     "01070734:3: Configuration error: Device group (/Common/dg2) not found."),
    (None, {"command": "run", "utilCmdArgs": "config-sync to-group dg1"},
     "01070734:3: Configuration error: Device group (/Common/dg1) not found."),
    ("dg1", {"command": "run", "utilCmdArgs": "config-sync from-group dg1"}, None),
    ("dg1", {"command": "run"}, None),
    ("dg1", {"command": "save", "utilCmdArgs": "config-sync to-group dg1"}, None),
    ("dg1", [], None),
])
def test_a_config_sync_the_device_cannot_run_is_refused(sim, group, body, message):
    sim.mode(device_group=group)
    status, _, reply = sim.request("POST", CM, body)
    assert (status, jbody(reply)["code"]) == (400, 400)
    if message is not None:
        assert jbody(reply)["message"] == message
    assert sync_status(sim)["status"] == ("In Sync" if group else "Standalone")


def test_a_config_sync_names_the_group_with_or_without_its_partition(sim):
    sim.mode(device_group="dg1", sync_seconds=0)
    sim.request("POST", POOL, pool("p1"))
    assert config_sync(sim, "/Common/dg1")[0] == 200
    assert wait_for(lambda: sync_status(sim)["status"], "In Sync") == "In Sync"
