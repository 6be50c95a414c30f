#!/bin/sh
# Installs what the project needs, builds the tool, and runs its main job on
# the example workbook against the device simulator on 127.0.0.1: first the
# plan of what will be sent, then the run, then what the device now holds.
# LTM_DEMO_SKIP_BUILD=1 uses the tools already built in build/.
set -eu
cd "$(dirname "$0")/.."
if [ "${LTM_DEMO_SKIP_BUILD:-0}" != 1 ]; then
  ./tools/setup-debian.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target ltm-provision ltm-provision-plan >/dev/null
fi

BOOK=examples/virtual-servers.xlsx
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
  --user admin --password secret --trans-base 1000 >"$WORK/ready" 2>"$WORK/sim.log" &
SIM_PID=$!
read -r READY <"$WORK/ready"
PORT=$(printf '%s' "$READY" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["port"])')
CA="$WORK/sim/ca.pem"

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "The workbook: $BOOK (header row, then one virtual server per row)"
step "What ltm-provision will send (ltm-provision-plan, nothing is sent)"
./build/src/ltm-provision-plan -f "$BOOK" -s Sheet1

step "Provisioning on the simulated device at 127.0.0.1:$PORT"
echo "\$ SSL_CERT_FILE=$CA ltm-provision -a 127.0.0.1:$PORT -u admin -p ****** -f $BOOK -s Sheet1"
status=0
SSL_CERT_FILE="$CA" ./build/src/ltm-provision -a "127.0.0.1:$PORT" -u admin -p secret \
  -f "$BOOK" -s Sheet1 || status=$?
echo "(exit status $status)"

step "What the device now holds"
/usr/bin/python3 tools/device_sim/show_state.py "https://127.0.0.1:$PORT" "$CA"

step "Running the same workbook again: the device refuses the duplicate, the run stops"
status=0
SSL_CERT_FILE="$CA" ./build/src/ltm-provision -a "127.0.0.1:$PORT" -u admin -p secret \
  -f "$BOOK" -s Sheet1 || status=$?
echo "(exit status $status)"
