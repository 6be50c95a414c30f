#!/bin/sh
# Builds the libFuzzer harnesses (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, seeds their corpora, runs each for
# a bounded time and reports executions, corpus size, coverage and crashes.
#
#   tools/fuzz.sh [SECONDS] [HARNESS...]
#
# SECONDS per harness, default 60. HARNESS among zip cfb parts worksheet
# inflate numfmt json flags (default: all, one after the other; LTM_FUZZ_PARALLEL=2
# runs two at a time). Corpora grow in build-fuzz/corpus/<harness> from run
# to run; crashing inputs land in build-fuzz/artifacts/<harness>/, to be
# kept under tests/fuzz_regressions/<harness>/ once fixed. Exit status 1 when
# a harness found something.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
harnesses=${*:-zip cfb parts worksheet inflate numfmt json flags}
parallel=${LTM_FUZZ_PARALLEL:-1}
build=$root/build-fuzz

./tools/setup-debian.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLTM_FUZZ=ON -DLTM_TESTS=OFF >/dev/null
targets=""
for h in $harnesses; do targets="$targets fuzz_$h"; done
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $targets

rm -rf "$build/seeds"
/usr/bin/python3 fuzz/make_seeds.py "$build/seeds"

# The longest input worth trying, and the dictionary, of each harness.
max_len() {
  case $1 in
    zip | cfb | inflate) echo 65536 ;;
    worksheet) echo 32768 ;;
    parts) echo 16384 ;;
    json) echo 4096 ;;
    flags) echo 1024 ;;
    numfmt) echo 512 ;;
  esac
}
# The dictionary's option, if the harness has one (deflate data has none).
dict() {
  case $1 in
    parts | worksheet) echo "-dict=$root/fuzz/dicts/xml.dict" ;;
    inflate) ;;
    *) echo "-dict=$root/fuzz/dicts/$1.dict" ;;
  esac
}

run_one() {
  h=$1
  corpus=$build/corpus/$h
  mkdir -p "$corpus" "$build/artifacts/$h" "$build/logs"
  seeds="$build/seeds/$h"
  [ -d "tests/fuzz_regressions/$h" ] && seeds="$seeds $root/tests/fuzz_regressions/$h"
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -max_len="$(max_len "$h")" \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 $(dict "$h") \
    -artifact_prefix="$build/artifacts/$h/" "$corpus" $seeds >"$build/logs/$h.log" 2>&1 || true
}

running=0
for h in $harnesses; do
  echo "fuzzing $h for ${seconds}s ..."
  run_one "$h" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait
    running=0
  fi
done
wait

status=0
printf '%-10s %12s %8s %7s %8s %s\n' harness executions corpus cov crashes log
for h in $harnesses; do
  log=$build/logs/$h.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "$build/corpus/$h" -type f | wc -l)
  crashes=$(find "$build/artifacts/$h" -type f | wc -l)
  printf '%-10s %12s %8s %7s %8s %s\n' "$h" "${execs:--}" "$corpus" "${cov:--}" "$crashes" "$log"
  [ "$crashes" -eq 0 ] || status=1
done
exit $status
