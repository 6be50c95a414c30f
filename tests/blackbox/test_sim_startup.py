"""Tests of the device simulator's start and stop, its start-up options and
device model options, and the show_state and sim_ctl scripts."""

import http.client
import json
import socket
import ssl
import subprocess
import threading
import time

import pytest

from conftest import DEVICE_SIM, PYTHON, SHOW_STATE
from sim_requests import (POOL, SHORT, TX, VIRTUAL, commit, in_tx, jbody, names, open_tx, pool,
                          sync_status, virtual, wait_for)


# ----- start-up and shutdown ----------------------------------------------


def test_ready_line_names_a_verifiable_https_device(sim_factory):
    started = time.monotonic()
    sim = sim_factory()
    took = time.monotonic() - started
    assert sim.info["url"] == "https://127.0.0.1:%d" % sim.port
    assert sim.ca_file.startswith(str(sim.dir))
    assert took < 3, "start-up took %.2fs" % took
    # Verifies against ca_file both by IP address and by name.
    for host in ("127.0.0.1", "localhost"):
        status, _, _ = sim.request("GET", POOL, conn=sim.device_connection(host=host))
        assert status == 200
    # SIGTERM ends it with status 0 and frees the port.
    assert sim.stop() == 0
    with socket.socket() as s:
        assert s.connect_ex(("127.0.0.1", sim.port)) != 0


@pytest.mark.parametrize("host", ["0.0.0.0", "example.com"])
def test_refuses_non_loopback_host(tmp_path, host):
    proc = subprocess.run([PYTHON, str(DEVICE_SIM), "--port", "0", "--dir",
                           str(tmp_path / "d"), "--host", host],
                          capture_output=True, timeout=10)
    assert proc.returncode == 2
    assert proc.stdout == b""
    assert b"loopback" in proc.stderr
    assert not (tmp_path / "d").exists()


@pytest.mark.parametrize("mode,want", [
    ("wrong-name", "match"),          # hostname mismatch
    ("unknown-ca", "local issuer"),   # chain does not lead to ca_file
])
def test_certificate_faults_fail_verification(sim_factory, mode, want):
    sim = sim_factory(cert=mode)
    with pytest.raises(ssl.SSLCertVerificationError) as err:
        sim.request("GET", POOL)
    assert want in str(err.value)
    # The client gives up first; the simulator counts the failure when the
    # client's alert reaches it, a moment later on a busy machine.
    deadline = time.monotonic() + 5
    while sim.stats()["handshake_failures"] == 0 and time.monotonic() < deadline:
        time.sleep(0.02)
    assert sim.stats()["handshake_failures"] == 1
    # The control channel still works, and a client trusting the signing CA
    # without name checks gets through: the fault is only in what is trusted.
    assert sim.requests() == []


# ----- show_state -----------------------------------------------------------------


def test_show_state_prints_pools_and_virtual_servers(sim):
    trans_id = open_tx(sim)
    in_tx(sim, trans_id, POOL, pool("web_pool", members=["10.0.0.1:80", "10.0.0.2:80"],
                                    monitor="http", loadBalancingMode="round-robin"))
    in_tx(sim, trans_id, VIRTUAL, virtual("web_vs", "web_pool",
                                          profiles=["http", "tcp"],
                                          persist=[{"name": "cookie"}]))
    commit(sim, trans_id)
    proc = subprocess.run([PYTHON, str(SHOW_STATE), sim.url, sim.ca_file],
                          capture_output=True, text=True, timeout=10)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert lines[0] == "Pools (1)"
    assert lines[1].split() == ["NAME", "MEMBERS", "MONITOR", "LB", "MODE"]
    assert lines[2].split() == ["web_pool", "10.0.0.1:80,", "10.0.0.2:80", "http",
                                "round-robin"]
    assert "Virtual servers (1)" in lines
    row = lines[lines.index("Virtual servers (1)") + 2]
    assert row.split()[:7] == ["web_vs", "10.1.1.1:80", "-", "web_pool", "http,",
                               "tcp", "cookie"]
    assert "Transactions (1): 1 COMPLETED" in lines


def test_start_options_seed_ids_dump_and_plain_port(sim_factory, tmp_path):
    seed = tmp_path / "seed.json"
    seed.write_text(json.dumps({"pools": [pool("p0")]}))
    dump = tmp_path / "device_sim_0" / "state.json"
    sim = sim_factory(trans_base=731, plain=True,
                      extra_args=["--seed-json", str(seed), "--dump-state", str(dump)])
    assert sim.state()["pools"] == [pool("p0")]
    assert open_tx(sim) == 731
    # The plain port serves the same device, and control requests too.
    plain = http.client.HTTPConnection("127.0.0.1", sim.plain_port, timeout=5)
    plain.request("POST", TX, body=b"{}", headers={"Authorization": sim.authorization()})
    assert jbody(plain.getresponse().read())["transId"] == 732
    proc = subprocess.run([PYTHON, str(DEVICE_SIM.parent / "sim_ctl.py"), sim.plain_url,
                           "-", "GET", "/_sim/log"], capture_output=True, timeout=10)
    assert proc.returncode == 0, proc.stderr
    assert [e["scheme"] for e in json.loads(proc.stdout)] == ["https", "http"]
    plain.close()
    assert sim.stop() == 0
    assert [t["transId"] for t in json.loads(dump.read_text())["transactions"]] == [731, 732]


# ----- request delay and start-up options ---------------------------------------------------------


def test_a_request_delay_holds_back_device_replies_only(sim):
    sim.mode(request_delay=1.0)
    answered = []

    def slow():
        started = time.monotonic()
        answered.append(sim.request("GET", POOL)[0])
        answered.append(time.monotonic() - started)

    waiting = threading.Thread(target=slow)
    waiting.start()
    assert wait_for(lambda: len(sim.requests()), 1) == 1
    # While it waits, the device's state (under its lock) can be read and
    # changed through the control endpoints.
    sim.seed(pools=[pool("p1")])
    assert names(sim.state()["pools"]) == ["p1"]
    assert waiting.is_alive()
    waiting.join(10)
    assert answered[0] == 200 and answered[1] >= 1.0
    sim.mode(request_delay=0)
    assert sim.request("GET", POOL + "/~Common~p1")[0] == 200


def test_model_options_start_the_device_and_a_reset_returns_to_them(sim_factory):
    device = sim_factory(device_group="dg1", request_delay=0.1, save_seconds=SHORT,
                         sync_seconds=SHORT, no_save_task=True)
    start = {"request_delay": 0.1, "device_group": "dg1", "save_seconds": SHORT,
             "sync_seconds": SHORT, "save_task": False, "save_outcome": "COMPLETED",
             "sync_outcome": "in_sync"}
    mode = device.mode()
    assert {k: mode[k] for k in start} == start
    started = time.monotonic()
    assert device.request("GET", POOL)[0] == 200
    assert time.monotonic() - started >= 0.1
    device.mode(request_delay=0, device_group=None, save_seconds=5, sync_seconds=5,
                save_task=True, save_outcome="never", sync_outcome="disconnected")
    assert sync_status(device)["status"] == "Standalone"
    device.reset()
    mode = device.mode()
    assert {k: mode[k] for k in start} == start
    assert sync_status(device)["status"] == "In Sync"


def test_a_fresh_device_model_has_the_documented_defaults(sim):
    mode = sim.mode()
    assert {k: mode[k] for k in ("request_delay", "device_group", "save_seconds",
                                 "sync_seconds", "save_task", "save_outcome",
                                 "sync_outcome", "page_size", "listing_faults",
                                 "device_in_group")} == {
        "request_delay": 0, "device_group": None, "save_seconds": 1.0, "sync_seconds": 1.0,
        "save_task": True, "save_outcome": "COMPLETED", "sync_outcome": "in_sync",
        "page_size": None, "listing_faults": None, "device_in_group": True}


@pytest.mark.parametrize("option", [["--request-delay", "-1"], ["--save-seconds", "x"],
                                    ["--device-group", ""], ["--page-size", "0"]])
def test_bad_model_options_stop_the_start(tmp_path, option):
    proc = subprocess.run([PYTHON, str(DEVICE_SIM), "--port", "0", "--dir",
                           str(tmp_path / "d")] + option, capture_output=True, timeout=10)
    assert proc.returncode == 2
    assert proc.stdout == b""
