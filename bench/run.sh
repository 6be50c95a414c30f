#!/bin/sh
# Reruns every benchmark: builds the drivers in build-bench (Release), writes
# the workbooks into bench/out if they are missing, runs everything and prints
# one table of ratios (also kept in bench/out/results.md). Arguments go to
# run.py, e.g.  bench/run.sh --only read --sizes 10k 100k
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LTM_BENCH_BUILD:-$root/build-bench}

# Release, as shipped. Warnings are not errors here: -O3 brings false
# positives that the tests' build (-O2) does not see.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLTM_BENCH=ON -DLTM_TESTS=OFF \
  -DLTM_WERROR=OFF >/dev/null
cmake --build "$build" -j2 --target ltm-provision ltm-provision-plan read_bench curl_baseline \
  noop_linked >/dev/null

/usr/bin/python3 "$root/bench/make_workbooks.py" --out "$root/bench/out"
exec /usr/bin/python3 "$root/bench/run.py" --build "$build" --out "$root/bench/out" "$@"
