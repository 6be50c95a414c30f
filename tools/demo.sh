#!/bin/sh
# Installs what the project needs, builds the tool, and runs its main job on
# the example workbook against the device simulator on 127.0.0.1, which judges
# values as a fresh device does: the plan of what will be sent, the check
# (every row ok), the run, what the device now holds, the verify (every row
# in place), the save, the check again (every row exists), the apply (every
# row in place already: it changes nothing); then a second workbook with a
# typo, which the check refuses before anything is sent, a run that stops at
# it, and the resume after the fix; and a third whose row 3 repeats row 2's
# destination, which the check names before anything is sent. LTM_DEMO_SKIP_BUILD=1 uses the tools already built in build/.
set -eu
cd "$(dirname "$0")/.."
if [ "${LTM_DEMO_SKIP_BUILD:-0}" != 1 ]; then
  ./tools/setup-debian.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc)" --target ltm-provision ltm-provision-plan \
    ltm-provision-check ltm-provision-resume ltm-provision-verify ltm-provision-save \
    ltm-provision-undo ltm-provision-apply >/dev/null
fi

BOOK=examples/virtual-servers.xlsx
TYPO=examples/virtual-servers-typo.xlsx
REPEATED=examples/virtual-servers-repeated.xlsx
WORK=$(mktemp -d)
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
# Ctrl-C or TERM ends the demo there and then; the EXIT trap cleans up.
trap 'exit 130' INT TERM

# The simulator makes a throwaway CA and prints one JSON line when ready.
mkfifo "$WORK/ready"
/usr/bin/python3 tools/device_sim/device_sim.py --port 0 --dir "$WORK/sim" \
  --user admin --password secret --trans-base 1000 --validating >"$WORK/ready" 2>"$WORK/sim.log" &
SIM_PID=$!
read -r READY <"$WORK/ready"
PORT=$(printf '%s' "$READY" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["port"])')
CA="$WORK/sim/ca.pem"

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "The workbook: $BOOK (header row, then one virtual server per row)"
step "What ltm-provision will send (ltm-provision-plan, nothing is sent)"
./build/src/ltm-provision-plan -f "$BOOK" -s Sheet1

# Runs one of the tools against the simulator, shows the command (password
# hidden) and its exit status: run TOOL WORKBOOK [OPTION...]
run() {
  tool=$1 book=$2
  shift 2
  echo "\$ $tool -a 127.0.0.1:$PORT -u admin -p ****** -f $book -s Sheet1${1:+ $*}"
  status=0
  SSL_CERT_FILE="$CA" "./build/src/$tool" -a "127.0.0.1:$PORT" -u admin -p secret \
    -f "$book" -s Sheet1 "$@" || status=$?
  echo "(exit status $status)"
}

step "Before the change window: the device judges every row (ltm-provision-check, nothing changes)"
run ltm-provision-check "$BOOK"

step "Provisioning on the simulated device at 127.0.0.1:$PORT"
run ltm-provision "$BOOK"

step "What the device now holds"
/usr/bin/python3 tools/device_sim/show_state.py "https://127.0.0.1:$PORT" "$CA"

step "After the change: the device holds every row as the workbook says (ltm-provision-verify)"
run ltm-provision-verify "$BOOK"

step "Saved, so that the work survives a reboot of the device (ltm-provision-save)"
echo "\$ ltm-provision-save -a 127.0.0.1:$PORT -u admin -p ******"
status=0
SSL_CERT_FILE="$CA" ./build/src/ltm-provision-save -a "127.0.0.1:$PORT" -u admin -p secret || status=$?
echo "(exit status $status)"

step "The check again: every row exists, so a second run would stop at row 2"
run ltm-provision-check "$BOOK"

step "Apply brings the device to the workbook; every row is in place, so it only reads (ltm-provision-apply)"
run ltm-provision-apply "$BOOK"

step "A second workbook, $TYPO: the check refuses the typo in row 4 before anything is sent"
run ltm-provision-check "$TYPO"

step "Provisioned anyway, the run stops at row 4; rows 2 and 3 stay created"
run ltm-provision "$TYPO"

step "Fix the typo (htpp -> http in D4), check, and resume from row 4"
FIXED="$WORK/virtual-servers-fixed.xlsx"
/usr/bin/python3 -c 'import openpyxl, sys
book = openpyxl.load_workbook(sys.argv[1])
book.active["D4"] = "http"
book.save(sys.argv[2])' "$TYPO" "$FIXED"
run ltm-provision-check "$FIXED"
run ltm-provision-resume "$FIXED" -r 4

step "What the device now holds"
/usr/bin/python3 tools/device_sim/show_state.py "https://127.0.0.1:$PORT" "$CA"

step "A third workbook, $REPEATED: B3 is empty, so row 3 repeats row 2's destination"
echo "Each row alone is fine; the check judges row 3 with row 2 in place, as a run meets it:"
run ltm-provision-check "$REPEATED"
