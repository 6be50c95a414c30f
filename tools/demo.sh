#!/bin/sh
# Installs what the project needs, builds the tool and shows it working.
set -eu
cd "$(dirname "$0")/.."
./tools/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ltm-provision
./build/src/ltm-provision -h || true
