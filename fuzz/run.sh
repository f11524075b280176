#!/bin/sh
# Builds the fuzz targets with clang and runs each for the given seconds.
#   fuzz/run.sh SECONDS [TARGET...]
# The build goes to $BRAVIK_FUZZ_BUILD (default: build-fuzz in the checkout).
# Each target starts from its seeds in fuzz/corpus/<target> and keeps what it
# finds in <build>/fuzz/work/<target>; a crash or a failed invariant is saved
# as <build>/fuzz/artifacts/<target>-crash-..., and the script then fails.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRAVIK_FUZZ_BUILD:-$root/build-fuzz}
targets=${*:-fuzz_chain fuzz_dropfile fuzz_config fuzz_message fuzz_news fuzz_newsedit fuzz_sysoplog fuzz_keys fuzz_telnet}

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DBRAVIK_FUZZ=ON -DBRAVIK_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target bravik_fuzz -j"${JOBS:-2}" >/dev/null

status=0
printf '%-14s %8s %14s %10s %12s %s\n' target seconds executions exec/s corpus result
for t in $targets; do
  work=$build/fuzz/work/$t
  artifacts=$build/fuzz/artifacts
  mkdir -p "$work" "$artifacts"
  rm -f "$artifacts/$t-"*
  log=$build/fuzz/$t.log
  rc=0
  # A single input that runs for 10 s is a hang and counts as a failure.
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$t-" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  # The corpus as libFuzzer holds it at the end: units and their total size.
  units=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\) .*/\1/p' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    result=clean
  else
    result="FAILED (exit $rc, see $log)"
    status=1
  fi
  printf '%-14s %8s %14s %10s %12s %s\n' "$t" "$seconds" "${execs:-?}" "${rate:-?}" "${units:-?}" "$result"
done
if [ "$status" -ne 0 ]; then
  for t in $targets; do
    for f in "$build/fuzz/artifacts/$t-"*; do
      [ -e "$f" ] && echo "failing input: $f"
    done
  done
fi
exit $status
