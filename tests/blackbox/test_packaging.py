"""What an operator installs: manual pages, bash completion, `cmake --install` and the .deb,
with the license and the Ansible collection it carries."""
import glob
import gzip
import json
import os
import re
import shutil
import subprocess
import tempfile
import types

import pytest
import yaml

from ansible_fleet import ansible_environment

SOURCE_DIR = os.environ.get("LTM_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("LTM_BUILD_DIR", "")
COMPANIONS = ["ltm-provision-plan", "ltm-provision-check", "ltm-provision-resume",
              "ltm-provision-verify", "ltm-provision-undo", "ltm-provision-save",
              "ltm-provision-apply"]
PAGES = ["ltm-provision"] + COMPANIONS
OPTIONS = ["-a", "-f", "-p", "-s", "-u"]
# Each command's options as completion offers them.
COMMAND_OPTIONS = {
    "ltm-provision": OPTIONS,
    "ltm-provision-plan": OPTIONS,
    "ltm-provision-check": ["-a", "-f", "-json", "-p", "-s", "-u"],
    "ltm-provision-resume": ["-a", "-f", "-p", "-r", "-s", "-u"],
    "ltm-provision-verify": ["-a", "-f", "-json", "-p", "-s", "-u"],
    "ltm-provision-undo": ["-a", "-check", "-f", "-json", "-p", "-r", "-s", "-u"],
    "ltm-provision-save": ["-a", "-check", "-f", "-p", "-s", "-sync", "-u"],
    "ltm-provision-apply": ["-a", "-check", "-f", "-json", "-p", "-s", "-u"],
}
COMPLETION = "share/bash-completion/completions"
# Where the package puts the collection, under the prefix: the last entry of
# ansible-core's default COLLECTIONS_PATHS.
COLLECTIONS = "share/ansible/collections"
COLLECTION = COLLECTIONS + "/ansible_collections/ltm_provision/ltm"
MODULES = ["ltm_provision.ltm.config", "ltm_provision.ltm.workbook",
           "ltm_provision.ltm.workbook_info"]

# The package that ships each shared library the binaries may need.
LIBRARY_PACKAGES = {
    "libc.so.6": "libc6",
    "libstdc++.so.6": "libstdc++6",
    "libcurl.so.4": "libcurl4",
    "libexpat.so.1": "libexpat1",
    "libz.so.1": "zlib1g",
    "libssl.so.3": "libssl3",
    "libcrypto.so.3": "libssl3",
}


@pytest.fixture(autouse=True, scope="module")
def need_dirs():
    if not SOURCE_DIR or not os.path.isdir(os.path.join(SOURCE_DIR, "man")):
        pytest.fail("LTM_SOURCE_DIR must name the source directory")
    if not BUILD_DIR or not os.path.isfile(os.path.join(BUILD_DIR, "CPackConfig.cmake")):
        pytest.fail("LTM_BUILD_DIR must name a configured build directory")
    if not os.path.isfile(os.path.join(BUILD_DIR, "src", "ltm-provision")):
        pytest.fail("the ltm-provision target must be built in LTM_BUILD_DIR")


@pytest.fixture
def scratch():
    """A temporary directory removed after the test, whatever happened."""
    with tempfile.TemporaryDirectory(prefix="ltm-pkg-") as path:
        yield path


@pytest.fixture(scope="module")
def package(need_dirs):
    """The .deb that cpack builds from LTM_BUILD_DIR, built once for the tests
    below: `deb` is its path, `root` the tree `dpkg -x` unpacked it to (so
    `root`/usr is the prefix it installs to)."""
    with tempfile.TemporaryDirectory(prefix="ltm-deb-") as scratch:
        out = os.path.join(scratch, "out")
        os.mkdir(out)
        result = subprocess.run(
            ["cpack", "-G", "DEB", "-B", out,
             "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")],
            capture_output=True, timeout=120, cwd=scratch,
        )
        assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
        debs = glob.glob(os.path.join(out, "*.deb"))
        assert len(debs) == 1, debs
        root = os.path.join(scratch, "root")
        unpacked = subprocess.run(["dpkg", "-x", debs[0], root], capture_output=True, timeout=30)
        assert unpacked.returncode == 0, unpacked.stderr.decode()
        yield types.SimpleNamespace(deb=debs[0], root=root)


def built_companions():
    """The companions the build has made, which are then shipped too."""
    return [
        name for name in COMPANIONS
        if any(os.path.isfile(p) and os.access(p, os.X_OK)
               for p in glob.glob(os.path.join(BUILD_DIR, "**", name), recursive=True))
    ]


def render(page_path):
    """Renders a manual page as `man` does for a reader, with every groff warning on."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
    return subprocess.run(
        ["man", "--warnings=w", "-E", "UTF-8", "-l", page_path],
        capture_output=True, env=env, timeout=30,
    )


def page_text(page_path):
    opener = gzip.open if page_path.endswith(".gz") else open
    with opener(page_path, "rb") as f:
        return f.read().decode()


def usage_text(binary):
    result = subprocess.run([binary, "-h"], capture_output=True, timeout=20)
    assert result.returncode == 0
    assert result.stdout == b""
    return result.stderr.decode()


def check_runs_help(binary):
    usage = usage_text(binary)
    assert usage.startswith("Usage of %s:\n" % binary)
    for option in OPTIONS:
        assert "\n  %s string\n" % option in usage


def check_installed_tree(root, companions):
    """The files of an install under `root` (a prefix), and the binaries run."""
    binary = os.path.join(root, "bin", "ltm-provision")
    assert os.access(binary, os.X_OK)
    check_runs_help(binary)
    pages = ["ltm-provision"] + companions
    for page in pages:
        found = glob.glob(os.path.join(root, "share", "man", "man1", page + ".1*"))
        assert len(found) == 1, found
        result = render(found[0])
        assert result.returncode == 0
        assert result.stderr == b""
        assert b"NAME" in result.stdout
    for command in PAGES:
        completion = os.path.join(root, COMPLETION, command)
        with open(completion) as f:
            assert "complete -F _ltm_provision ltm-provision ltm-provision-plan" in f.read()
    with open(os.path.join(root, "share", "doc", "ltm-provision", "template.xlsx"), "rb") as f:
        assert f.read(2) == b"PK"
    for companion in companions:
        check_runs_help(os.path.join(root, "bin", companion))


# --- manual pages -----------------------------------------------------------


@pytest.mark.parametrize("page", PAGES)
def test_manual_page_renders_without_warnings_in_80_columns(page):
    source = os.path.join(SOURCE_DIR, "man", page + ".1")
    result = render(source)
    assert result.returncode == 0
    assert result.stderr == b""
    text = result.stdout.decode()
    for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO"]:
        assert "\n%s\n" % section in "\n" + text
    wide = [line for line in text.splitlines() if len(line) > 80]
    assert wide == []

    # groff itself, all warnings on, and mandoc's linter where it is installed.
    groff = subprocess.run(
        ["groff", "-man", "-ww", "-z", source], capture_output=True, timeout=30,
        env=dict(os.environ, LC_ALL="C.UTF-8"),
    )
    assert (groff.returncode, groff.stderr) == (0, b"")
    if shutil.which("mandoc"):
        lint = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", source],
                              capture_output=True, timeout=30)
        assert (lint.returncode, lint.stdout, lint.stderr) == (0, b"", b"")


def test_manual_page_states_the_options_and_defaults_of_the_usage_text():
    usage = usage_text(os.path.join(BUILD_DIR, "src", "ltm-provision"))
    defaults = re.findall(r'\(default "([^"]*)"\)', usage)
    assert len(defaults) == 4
    for page in PAGES:
        text = page_text(os.path.join(SOURCE_DIR, "man", page + ".1")).replace("\\-", "-")
        for option in OPTIONS:
            assert re.search(r"^\.(?:BI|OP) %s\b" % option, text, re.M), (page, option)
        # Every built-in default the binary shows is the one the page states
        # (the plan page leaves -a and -u to ltm-provision(1); the save ignores
        # -f and -s).
        wanted = {"ltm-provision-plan": ["/tmp/test.xlsx", "Sheet1"],
                  "ltm-provision-save": ["192.168.1.245", "admin"]}.get(page, defaults)
        for default in wanted:
            assert default in text, (page, default)


def test_manual_page_states_the_exit_statuses_and_the_messages_of_a_run():
    text = page_text(os.path.join(SOURCE_DIR, "man", "ltm-provision.1"))
    status = text.split(".SH EXIT STATUS", 1)[1].split(".SH ", 1)[0]
    assert re.findall(r"^\.B ([0-9])$", status, re.M) == ["0", "1", "2"]
    for message in ["create success.", "is not exist", "SSL_CERT_FILE", "SSL_CERT_DIR",
                    "X\\-F5\\-REST\\-Coordination\\-Id", "{\"state\":\"VALIDATING\"}"]:
        assert message in text, message


# --- bash completion --------------------------------------------------------


def complete(words, cwd=None):
    """COMPREPLY after sourcing the completion, for `words` with the cursor on the last."""
    script = (
        'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));'
        ' _ltm_provision; printf "%s\\n" "${COMPREPLY[@]}"'
    )
    result = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c", script, "bash",
         os.path.join(SOURCE_DIR, "completion", "ltm-provision.bash")] + words,
        capture_output=True, timeout=30, cwd=cwd,
    )
    assert result.returncode == 0
    assert result.stderr == b""
    return [line for line in result.stdout.decode().split("\n") if line]


def test_completion_offers_each_commands_options():
    for command, options in COMMAND_OPTIONS.items():
        assert complete([command, "-"]) == options, command
        assert complete(["/usr/bin/" + command, "-a", "10.0.0.5", "-"]) == options, command
    assert complete(["ltm-provision", "-s"]) == ["-s"]
    assert complete(["ltm-provision", "-j"]) == []
    assert complete(["ltm-provision-check", "-j"]) == ["-json"]
    assert complete(["ltm-provision-save", "-s"]) == ["-s", "-sync"]
    registered = subprocess.run(
        ["bash", "--norc", "-c", 'source "$1"; shift; complete -p "$@"',
         "bash", os.path.join(SOURCE_DIR, "completion", "ltm-provision.bash")] + PAGES,
        capture_output=True, timeout=30,
    )
    assert registered.stdout.decode().splitlines() == [
        "complete -F _ltm_provision " + command for command in PAGES]


def test_completion_knows_that_a_switch_takes_no_value(scratch):
    open(os.path.join(scratch, "servers.xlsx"), "w").close()
    cases = [
        ("value after a switch", ["ltm-provision-check", "-json", "-f", ""], ["servers.xlsx"]),
        ("switch with =", ["ltm-provision-check", "-json=false", "-f", "s"], ["servers.xlsx"]),
        ("option after a switch", ["ltm-provision-check", "-json", "-"],
         COMMAND_OPTIONS["ltm-provision-check"]),
        ("-r completes nothing", ["ltm-provision-resume", "-r", ""], []),
        ("after -r's value", ["ltm-provision-resume", "-r", "4", "-f", "s"], ["servers.xlsx"]),
        ("-sync completes nothing", ["ltm-provision-save", "-sync", ""], []),
        ("-sync's value may look like an option", ["ltm-provision-save", "-sync", "-f", "s"], []),
        ("after -sync's value", ["ltm-provision-save", "-sync", "dg1", "-"],
         COMMAND_OPTIONS["ltm-provision-save"]),
        ("-sync= as one word", ["ltm-provision-save", "-sync=dg1", "-"],
         COMMAND_OPTIONS["ltm-provision-save"]),
        ("verify's switch", ["ltm-provision-verify", "-json", "-f", "s"], ["servers.xlsx"]),
        ("undo's -r takes a value", ["ltm-provision-undo", "-r", "4", "-f", "s"],
         ["servers.xlsx"]),
    ]
    for name, words, want in cases:
        assert sorted(complete(words, cwd=scratch)) == sorted(want), name


def test_completion_of_values(scratch):
    for name in ["servers.xlsx", "OLD.XLSX", "notes.txt", "servers.xlsx.bak"]:
        open(os.path.join(scratch, name), "w").close()
    os.mkdir(os.path.join(scratch, "archive"))
    example = os.path.join(SOURCE_DIR, "examples", "virtual-servers.xlsx")
    cases = [
        ("-f: workbooks and directories", ["ltm-provision", "-f", ""],
         ["OLD.XLSX", "servers.xlsx", "archive"]),
        ("--f with a prefix", ["ltm-provision", "--f", "s"], ["servers.xlsx"]),
        ("-f= split by bash at =", ["ltm-provision", "-f", "=", "s"], ["servers.xlsx"]),
        ("-f= as one word", ["ltm-provision", "-f=s"], ["-f=servers.xlsx"]),
        ("-s: the sheets of -f", ["ltm-provision", "-f", example, "-s", ""], ["Sheet1"]),
        ("-s after -f=", ["ltm-provision", "-f=" + example, "-s", "Sh"], ["Sheet1"]),
        ("-s: no match", ["ltm-provision", "-f", example, "-s", "X"], []),
        ("-s of a missing workbook", ["ltm-provision", "-f", "none.xlsx", "-s", ""], []),
        ("-s of a file that is no workbook", ["ltm-provision", "-f", "notes.txt", "-s", ""], []),
        ("-a completes nothing", ["ltm-provision", "-a", ""], []),
        ("-p completes nothing", ["ltm-provision", "-p", ""], []),
        ("an option's value is not an option", ["ltm-provision", "-u", "-"], []),
        ("after -- nothing", ["ltm-provision", "--", "-"], []),
        ("after a word that ends parsing nothing", ["ltm-provision", "report", "-"], []),
    ]
    for name, words, want in cases:
        got = complete(words, cwd=scratch)
        assert sorted(got) == sorted(want), name


def test_completion_quotes_sheet_names_with_blanks(scratch):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    book.active.title = "Lab Servers"
    book.create_sheet("Prod&Co")
    path = os.path.join(scratch, "book.xlsx")
    book.save(path)
    assert complete(["ltm-provision", "-f", path, "-s", ""]) == ["Lab\\ Servers", "Prod\\&Co"]
    assert complete(["ltm-provision", "-f", path, "-s", "P"]) == ["Prod\\&Co"]


# --- install and package ----------------------------------------------------


def test_cmake_install_puts_binary_pages_completion_and_template_in_place(scratch):
    result = subprocess.run(
        ["cmake", "--install", BUILD_DIR, "--prefix", scratch], capture_output=True, timeout=60
    )
    assert result.returncode == 0, result.stderr.decode()
    check_installed_tree(scratch, built_companions())


def test_deb_package_declares_its_dependencies_and_runs_once_unpacked(package):
    info = subprocess.run(["dpkg-deb", "-I", package.deb], capture_output=True, timeout=30)
    assert info.returncode == 0
    fields = dict(re.findall(r"^ ([A-Za-z-]+): (.*)$", info.stdout.decode(), re.M))
    assert fields["Package"] == "ltm-provision"
    assert fields["Maintainer"]
    assert fields["Description"]
    depends = {d.strip().split(" ")[0] for d in fields["Depends"].split(",")}

    prefix = os.path.join(package.root, "usr")
    check_installed_tree(prefix, built_companions())

    # Every shared library that a shipped binary loads is covered by Depends.
    for binary in glob.glob(os.path.join(prefix, "bin", "*")):
        dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, timeout=30)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic.stdout.decode())
        assert "libc.so.6" in needed
        for library in needed:
            if library in LIBRARY_PACKAGES:
                assert LIBRARY_PACKAGES[library] in depends, (binary, library, depends)


# --- the license and the Ansible collection in the package --------------------


def packaged_entries(deb):
    """(type, path) of every entry of the package's data, as `dpkg-deb -c`
    lists it: the type "-" for a file, "d" for a directory; the path without
    "./" or a trailing "/"."""
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, timeout=30)
    assert listing.returncode == 0, listing.stderr.decode()
    entries = []
    for line in listing.stdout.decode().splitlines():
        words = line.split()
        path = words[-1][2:] if words[-1].startswith("./") else words[-1]
        entries.append((words[0][0], path.rstrip("/")))
    return entries


def control_paragraphs(text):
    """The paragraphs of a file in Debian's control syntax, each a dict of its
    fields; a field's continuation lines follow its first line, one a line,
    without their leading blank."""
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields = {}
        name = None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t"):
                assert name is not None, block
                fields[name] += "\n" + line[1:]
            else:
                name, colon, value = line.partition(":")
                assert colon and name not in fields, line
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def source_collection_files():
    """The files of the collection in the source tree that the package ships:
    its README, manifest, meta/ and plugins/, without Python's caches."""
    top = os.path.join(SOURCE_DIR, "ansible", "ansible_collections", "ltm_provision", "ltm")
    files = ["README.md", "galaxy.yml"]
    for part in ["meta", "plugins"]:
        for directory, subdirectories, names in os.walk(os.path.join(top, part)):
            subdirectories[:] = [d for d in subdirectories if d != "__pycache__"]
            files += [os.path.relpath(os.path.join(directory, name), top)
                      for name in names if not name.endswith(".pyc")]
    return files


def test_deb_package_carries_the_license_and_the_collection_without_caches(package):
    entries = packaged_entries(package.deb)
    assert not [p for _, p in entries if "__pycache__" in p or p.endswith(".pyc")]
    files = [p for kind, p in entries if kind == "-"]

    # Debian's machine-readable copyright file, uncompressed, pointing to the
    # system's copy of the license.
    assert "usr/share/doc/ltm-provision/copyright" in files
    with open(os.path.join(package.root, "usr/share/doc/ltm-provision/copyright")) as f:
        header, paragraph, license = control_paragraphs(f.read())
    assert header == {
        "Format": "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
        "Upstream-Name": "ltm-provision",
    }
    assert paragraph == {"Files": "*", "Copyright": "ltm-provision developers",
                         "License": "Apache-2.0"}
    name, _, text = license.pop("License").partition("\n")
    assert (name, license) == ("Apache-2.0", {})
    assert 'Licensed under the Apache License, Version 2.0 (the "License");' in text
    assert 'can be found in "/usr/share/common-licenses/Apache-2.0".' in text

    # The collection, as in the source tree, with the project's license.
    shipped = sorted(f[len("usr/" + COLLECTION) + 1:] for f in files
                     if f.startswith("usr/" + COLLECTION + "/"))
    assert shipped == sorted(source_collection_files() + ["LICENSE"])
    assert {"plugins/modules/workbook.py", "plugins/module_utils/runner.py",
            "plugins/doc_fragments/provider.py", "meta/runtime.yml"} <= set(shipped)
    collection = os.path.join(package.root, "usr", COLLECTION)
    with open(os.path.join(collection, "galaxy.yml")) as f:
        manifest = yaml.safe_load(f)
    assert manifest["license"] == ["Apache-2.0"]
    assert "license_file" not in manifest
    with open(os.path.join(collection, "LICENSE"), "rb") as f:
        shipped_license = f.read()
    with open(os.path.join(SOURCE_DIR, "LICENSE"), "rb") as f:
        assert shipped_license == f.read()
    assert b"Apache License\n                           Version 2.0, January 2004" in shipped_license
    # The standard text, as Debian ships it.
    if os.path.isfile("/usr/share/common-licenses/Apache-2.0"):
        with open("/usr/share/common-licenses/Apache-2.0", "rb") as f:
            assert shipped_license == f.read()


def packaged_ansible_environment(package, scratch, **extra):
    """Ansible's environment with the unpacked package's collections
    directory as the only place to look for collections; nothing is written
    outside `scratch`, no bytecode into the unpacked tree."""
    return ansible_environment(
        scratch,
        ANSIBLE_COLLECTIONS_PATH=os.path.join(package.root, "usr", COLLECTIONS),
        ANSIBLE_COLLECTIONS_SCAN_SYS_PATH="False",
        PYTHONDONTWRITEBYTECODE="1",
        **extra)


@pytest.mark.skipif(shutil.which("ansible-doc") is None,
                    reason="ansible-doc is not installed (Debian: ansible-core)")
def test_ansible_doc_finds_the_collection_in_the_unpacked_package(package, scratch):
    environment = packaged_ansible_environment(package, scratch)
    collection = os.path.join(package.root, "usr", COLLECTION)

    doc = subprocess.run(["ansible-doc", "ltm_provision.ltm.workbook"], env=environment,
                         cwd=scratch, capture_output=True, text=True, timeout=120)
    assert (doc.returncode, doc.stderr) == (0, ""), doc.stderr
    first = doc.stdout.split("\n", 1)[0]
    assert first.startswith("> LTM_PROVISION.LTM.WORKBOOK ")
    assert "(%s/plugins/modules/workbook.py)" % collection in first
    # The module's own options, and the device's from the shipped doc fragment.
    listed = re.findall(r"^\s*[-=] (\w+)$", doc.stdout, flags=re.M)
    assert {"path", "state", "provider", "server", "server_port", "bin_dir"} <= set(listed)

    described = subprocess.run(["ansible-doc", "-j", "ltm_provision.ltm.workbook"],
                               env=environment, cwd=scratch, capture_output=True, text=True,
                               timeout=120)
    assert described.returncode == 0, described.stderr
    module = json.loads(described.stdout)["ltm_provision.ltm.workbook"]["doc"]
    assert module["short_description"] == (
        "Bring a BIG-IP device to one worksheet of an XLSX workbook, or back it out")

    listed = subprocess.run(["ansible-doc", "-l", "ltm_provision.ltm"], env=environment,
                            cwd=scratch, capture_output=True, text=True, timeout=120)
    assert (listed.returncode, listed.stderr) == (0, ""), listed.stderr
    assert sorted(line.split()[0] for line in listed.stdout.splitlines()) == MODULES


@pytest.mark.skipif(shutil.which("ansible") is None,
                    reason="ansible is not installed (Debian: ansible-core)")
def test_a_module_of_the_unpacked_package_runs_the_packaged_command_from_path(
        package, scratch, sim):
    """As an operator has it after installing the package: the collection
    where Ansible looks, the commands on PATH and no bin_dir given."""
    bin_dir = os.path.join(package.root, "usr", "bin")
    environment = packaged_ansible_environment(
        package, scratch, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
        LTM_PROVISION_PASSWORD=sim.password)
    tree = os.path.join(scratch, "tree")
    arguments = {"provider": {"server": sim.host}, "ca_file": sim.ca_file}
    run = subprocess.run(
        ["ansible", "localhost", "-i", "localhost,", "-c", "local",
         "-e", "ansible_python_interpreter=/usr/bin/python3", "-t", tree,
         "-m", "ltm_provision.ltm.config", "-a", json.dumps(arguments)],
        env=environment, cwd=scratch, capture_output=True, text=True, timeout=180)
    assert run.returncode == 0, run.stdout + run.stderr
    with open(os.path.join(tree, "localhost")) as f:
        result = json.load(f)
    assert result["cmd"] == [os.path.join(bin_dir, "ltm-provision-save"), "-a", sim.host]
    assert (result["rc"], result["saved"], result["changed"]) == (0, True, True)
    assert [r.request_line for r in sim.requests()
            if r.request_line.startswith("POST /mgmt/tm/task/sys/config")]
