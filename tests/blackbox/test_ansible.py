"""The Ansible collection ltm_provision.ltm (ansible/ansible_collections/):
ansible-playbook runs its modules against two simulators, two inventory
hosts on 127.0.0.1, with the commands built next to ltm-provision; then
ansible-doc renders the modules, ansible-galaxy packs the collection, the
example playbook of examples/ansible runs as its README says, and no
process shows the password in its arguments.

Each playbook registers every task's outcome and writes the outcomes to a
file per host, which the test reads; the simulators' state and request
logs show what reached the devices.
"""

import json
import os
import pathlib
import re
import shutil
import subprocess
import tarfile
import types

import pytest

from ansible_fleet import (ANSIBLE_PLAYBOOK, PLAYBOOK_TIMEOUT, Fleet, ProcessWatch,
                           ansible_environment, module_task)
from conftest import HEADER, SOURCE_DIR, companion_path
from device_rows import rewrite, with_members

pytestmark = pytest.mark.skipif(ANSIBLE_PLAYBOOK is None,
                                reason="ansible-playbook is not installed (Debian: ansible-core)")

COLLECTION = SOURCE_DIR / "ansible" / "ansible_collections" / "ltm_provision" / "ltm"
EXAMPLES = SOURCE_DIR / "examples"
COMMANDS = ("ltm-provision-apply", "ltm-provision-verify", "ltm-provision-undo",
            "ltm-provision-save")
# A password no other argument holds: what a process list must never show.
PASSWORD = "Fleet-pw-5e8c1"
GROUP = "dg_web"

# examples/virtual-servers.xlsx: three rows; and its copy with the profile
# typo "htpp" in row 4.
EXAMPLE_ROWS = [(2, "vs_web_443", "pool_web"), (3, "vs_api_443", "pool_api"),
                (4, "vs_dns_53", "pool_dns")]
TYPO_ROW = (4, "vs_blog_80")


def names(sim, kind):
    return sorted(o["name"] for o in sim.state()[kind])


def creation_diff(row):
    """The diff entry of a row whose objects the device lacks: none before,
    the row's columns as the workbook says them after."""
    label = "row %d (%s)" % (row["row"], row["virtual"])
    return {"before": {}, "after": row["columns"], "before_header": label + " on the device",
            "after_header": label + " as the workbook says"}


def change_diff(row, before, after):
    """The diff entry of a row changed in place: the columns that differ."""
    label = "row %d (%s)" % (row["row"], row["virtual"])
    return {"before": before, "after": after, "before_header": label + " on the device",
            "after_header": label + " as the workbook says"}


def open_transactions(sim):
    return [t for t in sim.state()["transactions"] if t["state"] not in ("COMPLETED", "FAILED")]


@pytest.fixture
def fleet(sim_factory, ltm_binary, tmp_path):
    for name in COMMANDS:
        companion_path(ltm_binary, name)
    sims = [sim_factory(password=PASSWORD, device_group=GROUP, save_seconds=0.2,
                        sync_seconds=0.2, extra_args=["--validating"]) for _ in range(2)]
    return Fleet(sims, pathlib.Path(ltm_binary).parent, tmp_path / "ansible", PASSWORD)


def test_a_fleet_of_two_devices_through_the_change_window(fleet, tmp_path):
    book = str(EXAMPLES / "virtual-servers.xlsx")
    typo = str(EXAMPLES / "virtual-servers-typo.xlsx")
    sims = fleet.sims

    # 1. present: every row created on each device.
    outcome = fleet.play([module_task("present", "workbook", path=book)])
    for host, sim in sims.items():
        present = outcome[host]["present"]
        assert present["changed"] is True and not present.get("failed"), present
        assert [(r["row"], r["virtual"], r["pool"], r["result"]) for r in present["rows"]] == [
            (n, vs, pool, "created") for n, vs, pool in EXAMPLE_ROWS]
        assert present["summary"]["created"] == 3 and present["summary"]["changed"] is True
        assert names(sim, "virtuals") == sorted(vs for _, vs, _ in EXAMPLE_ROWS)
        assert names(sim, "pools") == sorted(pool for _, _, pool in EXAMPLE_ROWS)
        assert "-p" not in present["cmd"] and PASSWORD not in " ".join(present["cmd"])

    # 2. present again: nothing changed, nothing but reads sent.
    sent_before = {host: len(sim.requests()) for host, sim in sims.items()}
    outcome = fleet.play([module_task("again", "workbook", path=book)])
    for host, sim in sims.items():
        again = outcome[host]["again"]
        assert again["changed"] is False and not again.get("failed"), again
        assert {r["result"] for r in again["rows"]} == {"in place"}
        methods = {r.method for r in sim.requests()[sent_before[host]:]}
        assert methods == {"GET"}, methods

    # 3. check mode with a typo: the devices refuse row 4 and nothing stays.
    state_before = {host: sim.state() for host, sim in sims.items()}
    outcome = fleet.play([dict(module_task("check", "workbook", path=typo), check_mode=True)])
    for host, sim in sims.items():
        check = outcome[host]["check"]
        assert check["failed"] is True, check
        assert check["msg"].startswith("row %d (%s): " % TYPO_ROW), check["msg"]
        assert "/Common/htpp" in check["msg"], check["msg"]
        refused = [r for r in check["rows"] if r["result"] == "refused"]
        assert [(r["row"], r["virtual"]) for r in refused] == [TYPO_ROW]
        assert "-check" in check["cmd"]
        after = sim.state()
        assert (after["pools"], after["virtuals"]) == (state_before[host]["pools"],
                                                       state_before[host]["virtuals"])
        assert open_transactions(sim) == []

    # 4. check mode with a diff after a change behind the tool's back on
    # bigip1: the change it would make, column by column, and nothing sent
    # that changes the device.
    changed_sim, other_sim = sims["bigip1"], sims["bigip2"]
    rewrite(changed_sim, "vs_web_443", "pool_web", pool=with_members(monitor="https"))
    state_before = changed_sim.state()
    outcome = fleet.play([dict(module_task("diff", "workbook", path=book), diff=True,
                               check_mode=True)])
    differing = outcome["bigip1"]["diff"]
    assert differing["changed"] is True and not differing.get("failed"), differing
    assert differing["rows"][0]["result"] == "would be modified"
    assert differing["diff"] == [change_diff(differing["rows"][0],
                                             {"Pool_Monitor": "/Common/https "},
                                             {"Pool_Monitor": "http"})]
    assert changed_sim.state()["pools"] == state_before["pools"]
    assert names(changed_sim, "virtuals") == names(other_sim, "virtuals")
    unchanged = outcome["bigip2"]["diff"]
    assert unchanged["changed"] is False and not unchanged.get("failed"), unchanged
    assert unchanged["diff"] == []

    # 5. info: the rows as they are, never changed, never failed for them;
    # a workbook that cannot be read is a failure with the command's words.
    missing_book = str(tmp_path / "no-such.xlsx")
    outcome = fleet.play([module_task("info", "workbook_info", path=book),
                          module_task("unreadable", "workbook_info", path=missing_book),
                          module_task("no_command", "workbook_info", path=book,
                                      bin_dir=str(tmp_path))])
    info = outcome["bigip1"]["info"]
    assert info["changed"] is False and not info.get("failed"), info
    assert info["in_place"] is False
    assert [(r["row"], r["result"]) for r in info["rows"]] == [
        (2, "differs"), (3, "in place"), (4, "in place")]
    assert info["rows"][0]["differences"] == [
        {"field": "monitor", "device": "/Common/https ", "workbook": "http"}]
    assert info["summary"] == {"rows": 3, "in_place": 2, "missing": 0, "pool_missing": 0,
                               "virtual_missing": 0, "differ": 1, "duplicates": 0,
                               "first_not_in_place": 2}
    clean = outcome["bigip2"]["info"]
    assert clean["changed"] is False and clean["in_place"] is True
    assert clean["summary"]["first_not_in_place"] is None
    for host in sims:
        unreadable = outcome[host]["unreadable"]
        assert unreadable["failed"] is True and unreadable["changed"] is False
        assert unreadable["msg"] == "open %s: no such file or directory" % missing_book
        assert outcome[host]["no_command"]["msg"] == (
            "ltm-provision-verify is not an executable file in bin_dir %s" % tmp_path)

    # 5b. present converges bigip1: a member changed too behind the tool's
    # back, then the row changed in place, field by field; again, nothing.
    rewrite(changed_sim, "vs_web_443", "pool_web",
            pool=with_members(members=["10.0.0.11:80", "10.0.0.99:80"], monitor="https"))
    outcome = fleet.play([dict(module_task("converge", "workbook", path=book), diff=True)])
    converged = outcome["bigip1"]["converge"]
    assert converged["changed"] is True and not converged.get("failed"), converged
    row = converged["rows"][0]
    assert (row["row"], row["result"]) == (2, "modified")
    assert [c["field"] for c in row["changes"]] == ["members", "monitor"]
    assert converged["diff"] == [change_diff(
        row,
        {"Pool_Member": ["10.0.0.11:80", "10.0.0.99:80"], "Pool_Monitor": "/Common/https "},
        {"Pool_Member": ["10.0.0.11:80", "10.0.0.12:80", "10.0.0.13:80"],
         "Pool_Monitor": "http"})]
    assert outcome["bigip2"]["converge"]["changed"] is False
    sent_before = {host: len(sim.requests()) for host, sim in sims.items()}
    outcome = fleet.play([module_task("converged", "workbook", path=book)])
    for host, sim in sims.items():
        assert outcome[host]["converged"]["changed"] is False, outcome[host]["converged"]
        assert {r.method for r in sim.requests()[sent_before[host]:]} == {"GET"}

    # 6. config: check mode only reads the group and its sync status, and
    # fails where the sync would; then saved and synced.
    sent_before = {host: len(sim.requests()) for host, sim in sims.items()}
    outcome = fleet.play([
        dict(module_task("would_save", "config", sync_group=GROUP), check_mode=True),
        dict(module_task("no_group", "config", sync_group="dg_nope"), check_mode=True),
        dict(module_task("nowhere", "config", provider={"user": "admin"}), check_mode=True)])
    for host, sim in sims.items():
        assert {r.method for r in sim.requests()[sent_before[host]:]} == {"GET"}
    for host, saved in fleet.play([module_task("save", "config", sync_group=GROUP)]).items():
        outcome[host].update(saved)
    for host, sim in sims.items():
        nowhere = outcome[host]["nowhere"]
        assert nowhere["failed"] is True
        assert nowhere["msg"] == "no device: set provider.server or LTM_PROVISION_SERVER"
        would = outcome[host]["would_save"]
        assert would["changed"] is True and would["saved"] is False, would
        assert "-check" in would["cmd"] and not would.get("failed"), would
        assert would["sync_status"].startswith("Changes Pending"), would
        assert would["lines"][1] == (
            "device group %s would be synced: it holds this device (bigip-sim.localdomain)." %
            GROUP)
        no_group = outcome[host]["no_group"]
        assert no_group["failed"] is True, no_group
        assert no_group["msg"] == (
            "cannot config-sync to device group dg_nope: the device has no such group")
        save = outcome[host]["save"]
        assert save["changed"] is True and not save.get("failed"), save
        assert (save["saved"], save["synced"]) == (True, True)
        assert save["lines"] == ["configuration saved.", "device group %s in sync." % GROUP]
        sent = [(r.method, r.target) for r in sim.requests()[sent_before[host]:]]
        assert ("POST", "/mgmt/tm/cm") in sent
        assert sorted(o["name"] for o in sim.saved()["virtuals"]) == names(sim, "virtuals")

    # 7. absent: the last row alone, then the others, the last first;
    # from_row is for absent only.
    outcome = fleet.play([
        module_task("misplaced", "workbook", path=book, from_row=3),
        module_task("tail", "workbook", path=book, state="absent", from_row=4),
        module_task("absent", "workbook", path=book, state="absent")])
    for host, sim in sims.items():
        misplaced = outcome[host]["misplaced"]
        assert misplaced["failed"] is True and "cmd" not in misplaced
        assert misplaced["msg"] == "from_row is for state=absent only"
        tail = outcome[host]["tail"]
        assert tail["changed"] is True and tail["cmd"][-2:] == ["-r", "4"], tail
        assert [(r["row"], r["result"], r["removes"]) for r in tail["rows"]] == [
            (4, "removed", ["virtual", "pool"])]
        absent = outcome[host]["absent"]
        assert absent["changed"] is True and not absent.get("failed"), absent
        assert [(r["row"], r["result"]) for r in absent["rows"]] == [
            (4, "absent"), (3, "removed"), (2, "removed")]
        assert (names(sim, "virtuals"), names(sim, "pools")) == ([], [])

    # 8. absent again: nothing left to remove.
    sent_before = {host: len(sim.requests()) for host, sim in sims.items()}
    outcome = fleet.play([module_task("gone", "workbook", path=book, state="absent")])
    for host, sim in sims.items():
        gone = outcome[host]["gone"]
        assert gone["changed"] is False and not gone.get("failed"), gone
        assert {r["result"] for r in gone["rows"]} == {"absent"}
        assert {r.method for r in sim.requests()[sent_before[host]:]} == {"GET"}


def test_failures_name_the_row_or_carry_the_commands_line(fleet):
    typo = str(EXAMPLES / "virtual-servers-typo.xlsx")
    first, second = fleet.sims["bigip1"], fleet.sims["bigip2"]
    refusal = "01020036:3: The requested profile (/Common/htpp) was not found."

    # A device without validate-only transactions cannot judge a check: the
    # command's own line, nothing created.
    second.mode(validate_only=False)
    outcome = fleet.play([dict(module_task("check", "workbook", path=typo), check_mode=True)])
    judged, unjudged = outcome["bigip1"]["check"], outcome["bigip2"]["check"]
    assert judged["msg"] == "row %d (%s): transaction failed:%s" % (TYPO_ROW + (refusal,))
    assert [r["result"] for r in judged["rows"]] == [
        "would be created", "would be created", "refused", "would be created"]
    assert judged["changed"] is True  # the other rows would be created
    assert unjudged["failed"] is True and unjudged["rc"] == 3, unjudged
    assert unjudged["msg"] == ('the device offers no validate-only transactions (its '
                               'transaction has no "validateOnly" member): nothing was validated')
    assert names(second, "virtuals") == []
    second.mode(validate_only=True)

    # A row the device refuses in a run: the rows above it were created.
    outcome = fleet.play([module_task("present", "workbook", path=typo)])
    for host, sim in fleet.sims.items():
        present = outcome[host]["present"]
        assert present["failed"] is True and present["changed"] is True, present
        assert present["msg"] == ("row %d (%s): cannot commit transaction: transaction failed:"
                                  "%s (code: 400)" % (TYPO_ROW + (refusal,)))
        assert [r["result"] for r in present["rows"]] == [
            "created", "created", "failed", "not created"]
        assert names(sim, "virtuals") == ["vs_mail_25", "vs_shop_443"]

    # Backing out with a diff: a row changed behind the tool's back stops
    # it on bigip1, with the difference; bigip2 shows what it removed.
    rewrite(first, "vs_shop_443", "pool_shop", pool=with_members(monitor="https"))
    outcome = fleet.play([dict(module_task("absent", "workbook", path=typo, state="absent"),
                               diff=True)])
    refused = outcome["bigip1"]["absent"]
    assert refused["failed"] is True and refused["changed"] is False, refused
    assert refused["msg"] == "nothing was removed: row 2 differs from the workbook"
    assert refused["diff"] == [change_diff(refused["rows"][0], {"Pool_Monitor": "/Common/https "},
                                           {"Pool_Monitor": "http"})]
    assert names(first, "virtuals") == ["vs_mail_25", "vs_shop_443"]
    removed = outcome["bigip2"]["absent"]
    assert removed["changed"] is True and not removed.get("failed"), removed
    assert [(r["row"], r["result"]) for r in removed["rows"]] == [
        (5, "absent"), (4, "absent"), (3, "removed"), (2, "removed")]
    assert removed["diff"] == [
        {"before": {"Virtual_Name": vs, "Pool_Name": pool}, "after": {},
         "before_header": "row %d (%s) on the device" % (row, vs),
         "after_header": "row %d (%s) removed" % (row, vs)}
        for row, vs, pool in [(3, "vs_mail_25", "pool_mail"), (2, "vs_shop_443", "pool_shop")]]
    assert names(second, "virtuals") == []

    # A row that differs and lacks an object is changed in place in one
    # transaction: its missing virtual server created, its pool's monitor
    # changed; the diff has the monitor and the virtual server's columns as
    # the workbook says them. The run then stops at the typo's row, naming
    # the row and the device's message.
    status, _, _ = first.request("DELETE", "/mgmt/tm/ltm/virtual/~Common~vs_shop_443")
    assert status == 200
    outcome = fleet.play([dict(module_task("half", "workbook", path=typo), diff=True)])
    half = outcome["bigip1"]["half"]
    assert half["failed"] is True and half["changed"] is True, half
    assert half["msg"] == ("row %d (%s): cannot commit transaction: transaction failed:"
                           "%s (code: 400)" % (TYPO_ROW + (refusal,)))
    changed = half["rows"][0]
    assert (changed["result"], changed["missing"]) == ("modified", "virtual")
    assert [r["result"] for r in half["rows"]] == ["modified", "in place", "failed",
                                                   "not created"]
    virtual_columns = dict((k, changed["columns"][k]) for k in (
        "Virtual_Name", "Vs_Destination", "Vs_IP_Protocol", "Profiles", "Translate_Address",
        "Translate_Port", "Snat_Type", "Persistence", "Pool_Name"))
    assert half["diff"][0] == change_diff(changed, {"Pool_Monitor": "/Common/https "},
                                          dict(virtual_columns, Pool_Monitor="http"))
    assert half["diff"][1] == creation_diff(half["rows"][2])
    assert len(half["diff"]) == 2
    assert names(first, "virtuals") == ["vs_mail_25", "vs_shop_443"]
    created = outcome["bigip2"]["half"]
    assert created["changed"] is True and created["failed"] is True
    assert created["diff"] == [creation_diff(row) for row in created["rows"][:3]]
    assert [r["result"] for r in created["rows"][:2]] == ["created", "created"]
    assert set(created["rows"][0]["columns"]) == {
        "Virtual_Name", "Vs_Destination", "Vs_IP_Protocol", "Profiles", "Translate_Address",
        "Translate_Port", "Snat_Type", "Persistence", "Pool_Name", "Pool_Member",
        "Pool_Monitor", "Pool_Lbmode"}

    # A worksheet the workbook lacks fails every module that reads rows,
    # naming the sheet, before anything is sent: never a green report about
    # nothing.
    sent_before = {host: len(sim.requests()) for host, sim in fleet.sims.items()}
    outcome = fleet.play([
        module_task("nosheet_info", "workbook_info", path=typo, sheet="Nope"),
        module_task("nosheet", "workbook", path=typo, sheet="Nope"),
        dict(module_task("nosheet_check", "workbook", path=typo, sheet="Nope"), check_mode=True),
        module_task("nosheet_absent", "workbook", path=typo, sheet="Nope", state="absent")])
    for host, sim in fleet.sims.items():
        for task in ("nosheet_info", "nosheet", "nosheet_check", "nosheet_absent"):
            read = outcome[host][task]
            assert read["failed"] is True and read["changed"] is False, read
            assert read["msg"] == 'sheet "Nope" is not in the workbook; its sheets: "Sheet1"', read
            assert read["rows"] == [] and read.get("summary") is None, read
        assert sim.requests()[sent_before[host]:] == []


def test_the_password_is_in_no_argument_list(fleet, ltm_binary, tmp_path, make_workbook):
    # Wrappers that record their arguments and run the real commands.
    wrappers = tmp_path / "wrappers"
    records = tmp_path / "argv"
    wrappers.mkdir()
    records.mkdir()
    for name in COMMANDS:
        wrapper = wrappers / name
        wrapper.write_text('#!/bin/sh\nprintf "%%s\\0" "$0" "$@" > "%s/%s.$$"\nexec "%s" "$@"\n'
                           % (records, name, companion_path(ltm_binary, name)))
        wrapper.chmod(0o755)
    fleet.bin_dir = wrappers
    book = make_workbook([HEADER,
                          ["vs_a", "10.2.0.1:80", "tcp", "http", "enabled", "enabled", "automap",
                           "cookie", "pool_a", "10.0.2.1:80", "http", "round-robin"]])
    # The password given as the module's option this time (a task's
    # environment keyword would put it on the command line of the shell that
    # starts the module), and for the verify, the device from the module's
    # environment; each device's first request held back, so that the
    # commands live long enough to be seen.
    for sim in fleet.sims.values():
        sim.script({"delay_head": 0.3})
    host_vars = {host: {"provider": {"server": sim.host, "password": PASSWORD}}
                 for host, sim in fleet.sims.items()}
    environment = fleet.environment()
    del environment["LTM_PROVISION_PASSWORD"]
    watch = ProcessWatch()
    try:
        outcome = fleet.play([module_task("present", "workbook", path=str(book)),
                              dict(module_task("info", "workbook_info", path=str(book),
                                               provider={"password": "{{ provider.password }}"}),
                                   environment={"LTM_PROVISION_SERVER": "{{ provider.server }}"}),
                              module_task("save", "config")],
                             host_vars=host_vars, environment=environment, watch=watch.start)
    finally:
        watch.stop()

    for host, sim in fleet.sims.items():
        assert outcome[host]["present"]["changed"] is True, outcome[host]["present"]
        assert outcome[host]["info"]["in_place"] is True, outcome[host]["info"]
        assert outcome[host]["save"]["saved"] is True, outcome[host]["save"]
        assert names(sim, "virtuals") == ["vs_a"]
    recorded = [path.read_bytes().split(b"\0")[:-1] for path in records.iterdir()]
    commands = sorted(pathlib.Path(argv[0].decode()).name for argv in recorded)
    assert commands == sorted(["ltm-provision-apply", "ltm-provision-verify",
                               "ltm-provision-save"] * 2)
    for argv in recorded:
        assert b"-p" not in argv and not any(PASSWORD.encode() in a for a in argv), argv
    watched = b"\n".join(watch.seen)
    assert b"ltm-provision-apply" in watched  # the watch saw the commands run
    assert PASSWORD.encode() not in watched


# Every module's options for the device and the commands, with provider's
# suboptions.
DEVICE_OPTIONS = ["provider", "server", "server_port", "user", "password", "ca_file", "bin_dir"]


@pytest.mark.parametrize("module, options", [
    ("workbook", ["path", "sheet", "state", "from_row"]),
    ("workbook_info", ["path", "sheet"]),
    ("config", ["sync_group"]),
])
def test_ansible_doc_renders_each_module(tmp_path, module, options):
    environment = ansible_environment(tmp_path)
    doc = subprocess.run(["ansible-doc", "-t", "module", "ltm_provision.ltm." + module],
                         env=environment, capture_output=True, text=True, timeout=120)
    assert (doc.returncode, doc.stderr) == (0, ""), doc.stderr
    assert doc.stdout.startswith("> LTM_PROVISION.LTM.%s " % module.upper())
    options_part = doc.stdout.split("OPTIONS (= is mandatory):", 1)[1].split("ATTRIBUTES:")[0]
    listed = re.findall(r"^\s*[-=] (\w+)$", options_part, flags=re.M)
    assert sorted(listed) == sorted(options + DEVICE_OPTIONS)
    for section in ("EXAMPLES:", "RETURN VALUES:", "NOTES:"):
        assert section in doc.stdout


def load_runner():
    """The collection's runner as a module, compiled from its source so that
    no bytecode cache is written into the collection."""
    path = COLLECTION / "plugins" / "module_utils" / "runner.py"
    runner = types.ModuleType("runner")
    exec(compile(path.read_text(), str(path), "exec"), runner.__dict__)
    return runner


class ModuleFailed(Exception):
    pass


class FakeModule:
    def __init__(self, **provider):
        self.params = {"provider": provider}

    def fail_json(self, msg):
        raise ModuleFailed(msg)


@pytest.mark.parametrize("server, port, address", [
    ("bigip1.example.net", None, "bigip1.example.net"),
    ("bigip1.example.net", 8443, "bigip1.example.net:8443"),
    ("192.0.2.10:8443", None, "192.0.2.10:8443"),
    ("fd00::10", None, "[fd00::10]"),
    ("fd00::10", 8443, "[fd00::10]:8443"),
    ("[fd00::10]", 8443, "[fd00::10]:8443"),
    ("[fd00::10]:8443", None, "[fd00::10]:8443"),
    ("192.0.2.10:8443", 443,
     "provider.server 192.0.2.10:8443 already names a port; leave out server_port"),
    ("[fd00::10]:8443", 443,
     "provider.server [fd00::10]:8443 already names a port; leave out server_port"),
    (None, 443, "no device: set provider.server or LTM_PROVISION_SERVER"),
])
def test_the_device_address_from_server_and_port(server, port, address):
    runner = load_runner()
    module = FakeModule(server=server, server_port=port)
    try:
        given = runner.device_address(module)
    except ModuleFailed as failed:
        given = str(failed)
    assert given == address


def test_ansible_galaxy_builds_the_collection(tmp_path):
    environment = ansible_environment(tmp_path / "ansible")
    built = subprocess.run(["ansible-galaxy", "collection", "build", str(COLLECTION),
                            "--output-path", str(tmp_path)],
                           env=environment, capture_output=True, text=True, timeout=120)
    assert built.returncode == 0, built.stdout + built.stderr
    archive = tmp_path / "ltm_provision-ltm-0.1.0.tar.gz"
    with tarfile.open(archive) as packed:
        members = set(packed.getnames())
        manifest = json.load(packed.extractfile("MANIFEST.json"))
    assert {"plugins/modules/workbook.py", "plugins/modules/workbook_info.py",
            "plugins/modules/config.py", "plugins/module_utils/runner.py",
            "plugins/doc_fragments/provider.py", "meta/runtime.yml", "README.md"} <= members
    assert not [m for m in members if "__pycache__" in m or m.endswith(".pyc")]
    info = manifest["collection_info"]
    assert (info["namespace"], info["name"], info["version"]) == ("ltm_provision", "ltm", "0.1.0")


def test_the_example_playbook_runs_twice_and_the_second_run_changes_nothing(
        sim_factory, ltm_binary, tmp_path):
    for name in COMMANDS:
        companion_path(ltm_binary, name)
    sims = [sim_factory(device_group=GROUP, save_seconds=0.2, sync_seconds=0.2,
                        extra_args=["--validating"]) for _ in range(2)]
    example = tmp_path / "ansible"
    shutil.copytree(EXAMPLES / "ansible", example)
    shutil.copy(EXAMPLES / "virtual-servers.xlsx", tmp_path / "virtual-servers.xlsx")
    # The example's devices listen on 8443 and 8444; these on free ports.
    inventory = example / "inventory.yml"
    text = inventory.read_text()
    assert "127.0.0.1:8443" in text and "127.0.0.1:8444" in text
    text = text.replace("127.0.0.1:8443", sims[0].host).replace("127.0.0.1:8444", sims[1].host)
    inventory.write_text(text)
    bundle = tmp_path / "ca.pem"
    bundle.write_text("".join(pathlib.Path(s.ca_file).read_text() for s in sims))
    environment = ansible_environment(
        tmp_path / "ansible_home",
        PATH="%s:%s" % (pathlib.Path(ltm_binary).parent, os.environ.get("PATH", "")),
        LTM_PROVISION_CA_FILE=str(bundle), LTM_PROVISION_PASSWORD="secret")
    recaps = []
    for _ in range(2):
        run = subprocess.run([ANSIBLE_PLAYBOOK, "-i", str(inventory), str(example / "fleet.yml")],
                             cwd=str(tmp_path), env=environment, capture_output=True, text=True,
                             timeout=PLAYBOOK_TIMEOUT)
        assert run.returncode == 0, run.stdout + run.stderr
        recaps.append(dict(re.findall(r"^(bigip\d)\s+: ok=\d+\s+changed=(\d+)", run.stdout,
                                      flags=re.M)))
    # The check (would create), the apply and the save changed; the verify not.
    assert recaps[0] == {"bigip1": "3", "bigip2": "3"}
    assert recaps[1] == {"bigip1": "0", "bigip2": "0"}
    for sim in sims:
        assert names(sim, "virtuals") == sorted(vs for _, vs, _ in EXAMPLE_ROWS)
        assert sorted(o["name"] for o in sim.saved()["virtuals"]) == names(sim, "virtuals")
