"""Running Ansible for the black-box tests of the collection
(test_ansible.py): an environment that keeps Ansible off the real home,
two simulators as inventory hosts with a way to run a play on both and read
each task's outcome, and a watch over the argument lists of a process's
descendants."""

import json
import os
import pathlib
import shutil
import subprocess
import threading
import time

from conftest import SOURCE_DIR

ANSIBLE_PLAYBOOK = shutil.which("ansible-playbook")
PLAYBOOK_TIMEOUT = 180


def ansible_environment(directory, **extra):
    """The environment of an Ansible command: its home, temporary files and
    configuration (an empty file) in `directory`, so that nothing is read
    from or written to the real home; the collection from the checkout; a
    UTF-8 locale, which Ansible requires; no variable of Ansible's, of the
    modules' or of the trust store from the test's own environment. Then
    `extra`."""
    directory = pathlib.Path(directory)
    (directory / "home").mkdir(parents=True, exist_ok=True)
    config = directory / "ansible.cfg"
    config.write_text("")
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith(("ANSIBLE_", "LTM_PROVISION_"))
                   and k not in ("SSL_CERT_FILE", "SSL_CERT_DIR")}
    environment.update({
        "HOME": str(directory / "home"),
        "ANSIBLE_CONFIG": str(config),
        "ANSIBLE_COLLECTIONS_PATH": str(SOURCE_DIR / "ansible"),
        "ANSIBLE_LOCAL_TEMP": str(directory / "local_tmp"),
        "ANSIBLE_REMOTE_TEMP": str(directory / "remote_tmp"),
        "ANSIBLE_NOCOLOR": "1",
        "ANSIBLE_RETRY_FILES_ENABLED": "0",
        "LC_ALL": "C.UTF-8",
    })
    environment.update(extra)
    return environment


class Fleet:
    """Two simulators as the inventory hosts bigip1 and bigip2, and a way to
    run playbooks against them with ansible-playbook."""

    def __init__(self, sims, bin_dir, directory, password):
        self.sims = dict(zip(("bigip1", "bigip2"), sims))
        self.password = password
        self.bin_dir = pathlib.Path(bin_dir)
        self.dir = pathlib.Path(directory)
        self.dir.mkdir(parents=True)
        self.runs = 0

    def environment(self, **extra):
        """ansible-playbook's environment, with the password for the modules'
        environment fallback."""
        return ansible_environment(self.dir, LTM_PROVISION_PASSWORD=self.password, **extra)

    def inventory(self, host_vars=None):
        hosts = {}
        for host, sim in self.sims.items():
            hosts[host] = {
                "ansible_connection": "local",
                "ansible_python_interpreter": "/usr/bin/python3",
                "provider": {"server": sim.host},
                "ca_file": str(sim.ca_file),
                "bin_dir": str(self.bin_dir),
            }
            hosts[host].update((host_vars or {}).get(host, {}))
        return {"all": {"hosts": hosts}}

    def play(self, tasks, host_vars=None, environment=None, watch=None):
        """Runs one play of `tasks` on both hosts, each task a dict of a
        module's name and arguments plus "name" and task keywords; returns
        {host: {task name: its registered outcome}} and the finished
        process. `watch(pid)` is called once ansible-playbook started."""
        self.runs += 1
        run_dir = self.dir / ("run%d" % self.runs)
        results = run_dir / "results"
        results.mkdir(parents=True)
        play_tasks = []
        for task in tasks:
            play_tasks.append(dict(task, register=task["name"], ignore_errors=True))
        outcomes = ", ".join("'%s': %s" % (t["name"], t["name"]) for t in tasks)
        play_tasks.append({
            "name": "keep_outcomes",
            "ansible.builtin.copy": {
                "content": "{{ {%s} | to_json }}" % outcomes,
                "dest": "%s/{{ inventory_hostname }}.json" % results,
            },
            "check_mode": False,
            "diff": False,
        })
        playbook = run_dir / "playbook.yml"
        inventory = run_dir / "inventory.yml"
        # JSON is YAML: both files are written as JSON.
        playbook.write_text(json.dumps([{"hosts": "all", "gather_facts": False,
                                         "tasks": play_tasks}], indent=1))
        inventory.write_text(json.dumps(self.inventory(host_vars), indent=1))
        proc = subprocess.Popen(
            [ANSIBLE_PLAYBOOK, "-f", "2", "-i", str(inventory), str(playbook)],
            cwd=str(run_dir), env=environment or self.environment(),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if watch:
            watch(proc.pid)
        try:
            output, _ = proc.communicate(timeout=PLAYBOOK_TIMEOUT)
        finally:
            proc.kill()
        text = output.decode("utf-8", "replace")
        outcome = {}
        for host in self.sims:
            path = results / (host + ".json")
            assert path.is_file(), "no outcome of %s:\n%s" % (host, text)
            outcome[host] = json.loads(path.read_text())
        assert proc.returncode == 0, text
        return outcome


def module_task(name, module, **arguments):
    """A task of the collection's module with the host's device options
    (an option given as None is left out)."""
    arguments.setdefault("provider", "{{ provider }}")
    arguments.setdefault("ca_file", "{{ ca_file }}")
    arguments.setdefault("bin_dir", "{{ bin_dir }}")
    arguments = {k: v for k, v in arguments.items() if v is not None}
    return {"name": name, "ltm_provision.ltm." + module: arguments}


class ProcessWatch:
    """Reads the argument lists of every descendant of a process, over and
    over, from /proc, until stopped."""

    def __init__(self):
        self.seen = set()
        self.stopped = threading.Event()
        self.thread = None

    def start(self, pid):
        self.thread = threading.Thread(target=self._watch, args=(pid,), daemon=True)
        self.thread.start()

    def stop(self):
        self.stopped.set()
        if self.thread:
            self.thread.join(10)

    def _watch(self, root):
        while not self.stopped.is_set():
            parents = {}
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open("/proc/%s/stat" % entry, "rb") as f:
                        stat = f.read()
                except OSError:
                    continue
                # The fields after the command name, which may hold blanks.
                parents[int(entry)] = int(stat.rsplit(b")", 1)[1].split()[1])
            family = {root}
            grew = True
            while grew:
                grew = False
                for pid, parent in parents.items():
                    if parent in family and pid not in family:
                        family.add(pid)
                        grew = True
            for pid in family:
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        self.seen.add(f.read())
                except OSError:
                    pass
            time.sleep(0.005)
