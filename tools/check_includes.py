#!/usr/bin/python3
"""Checks that every include of the sources points down the layers that
docs/ARCHITECTURE.md draws, and that each outside library is included by
its one wrapper file.

    tools/check_includes.py [SRC]

SRC is the source folder (default: src/ next to this script's folder). Prints
one line per include that breaks a rule and exits 1, or exits 0 silently.
A folder added under src/ must be given its line in LAYERS below (and in the
architecture's diagram) before its files may include anything."""
import pathlib
import re
import sys

# Each folder (a library) and the folders its files may include. A folder
# may always include its own files. "mains" are the entries src/*main.cpp;
# "ltm" is the record's header ltm/ltm.h.
LAYERS = {
    "mains": {"ltm", "ltm/command", "ltm/run", "ltm/check", "ltm/verify", "ltm/undo", "ltm/apply",
              "ltm/save", "device", "base"},
    "ltm/apply": {"ltm", "ltm/verify", "ltm/check", "ltm/run", "ltm/write", "ltm/row",
                  "ltm/command", "device", "base"},
    "ltm/check": {"ltm", "ltm/write", "ltm/row", "ltm/command", "device", "base"},
    "ltm/undo": {"ltm", "ltm/verify", "ltm/write", "ltm/row", "ltm/command", "device", "base"},
    "ltm/verify": {"ltm", "ltm/row", "ltm/command", "device", "base"},
    "ltm/run": {"ltm", "ltm/write", "ltm/row", "ltm/command", "device", "base"},
    "ltm/write": {"ltm", "ltm/row", "ltm/command", "device", "base"},
    "ltm/save": {"ltm/command", "device", "base"},
    "ltm/row": {"ltm", "ltm/command", "sheet", "device", "base"},
    "ltm/command": {"device", "base"},
    "ltm": {"base"},
    "sheet": {"xlsx", "base"},
    "xlsx": {"xlsx/package", "xlsx/crypt", "xlsx/numfmt", "xlsx/xml", "base"},
    "xlsx/package": {"xlsx/xml", "xlsx/binary", "codec", "base"},
    "xlsx/crypt": {"xlsx/xml", "xlsx/binary", "base"},
    "xlsx/xml": {"base"},
    "xlsx/numfmt": {"base"},
    "xlsx/binary": set(),
    "device": {"codec", "base"},
    "codec": {"base"},
    "base": set(),
}

# Outside libraries by the include that names them, and the one file of ours
# that may include each.
WRAPPERS = [
    (re.compile(r"^curl/"), {"device/curl_transport.cpp"}),
    (re.compile(r"^nlohmann/"), {"device/json_decode.cpp"}),
    (re.compile(r"^zlib\.h$"), {"codec/inflate.cpp"}),
    (re.compile(r"^expat"), {"xlsx/xml/xml_stream.cpp"}),
    (re.compile(r"^openssl/"), {"xlsx/crypt/crypto.cpp", "device/tls_names.cpp"}),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def folder_of(relative):
    """The folder (library) of a path relative to src/, as LAYERS names it."""
    parts = relative.split("/")
    if len(parts) == 1:
        return "mains" if parts[0].endswith("main.cpp") else parts[0]
    if parts[0] in ("ltm", "xlsx") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def problems(src):
    found = []
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        relative = path.relative_to(src).as_posix()
        folder = folder_of(relative)
        if folder not in LAYERS:
            found.append("%s: the folder %s has no line in the layers" % (relative, folder))
            continue
        for kind, name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if kind == '"':
                if not (src / name).is_file():
                    continue  # the tests' own headers, say: not a layer of src/
                target = folder_of(name)
                if target != folder and target not in LAYERS[folder]:
                    found.append("%s: includes %s, but %s may not include %s" % (
                        relative, name, folder, target))
                continue
            for library, owners in WRAPPERS:
                if library.search(name) and relative not in owners:
                    found.append("%s: includes <%s>, which only %s may include" % (
                        relative, name, " or ".join(sorted(owners))))
    return found


def main(argv):
    src = pathlib.Path(argv[1] if len(argv) > 1 else
                       pathlib.Path(__file__).resolve().parents[1] / "src")
    found = problems(src)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
