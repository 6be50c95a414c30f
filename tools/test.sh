#!/bin/sh
# Installs what the project needs, then builds and runs every test twice:
# the Release build that is shipped, with warnings as errors (GCC's
# optimiser finds warnings there that lower levels do not), and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (unit and black-box tests
# alike). Set LTM_SKIP_SANITIZE=1 to run the first only.
set -eu
cd "$(dirname "$0")/.."
./tools/setup-debian.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLTM_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${LTM_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLTM_SANITIZE=ON -DLTM_WERROR=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi
