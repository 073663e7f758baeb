#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for a given time:
#
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
#   JOBS=8 fuzz/run.sh fuzz_bars 3600        # 8 processes on one corpus
#
# TARGET is one of fuzz_bars fuzz_positions fuzz_account fuzz_quote
# fuzz_control fuzz_journal fuzz_advisor fuzz_bridge (or "all": each in
# turn, SECONDS each). The
# clang build lives in build/fuzz (configured here on first use). New
# inputs go to build/fuzz/corpus/TARGET, findings to
# build/fuzz/artifacts/TARGET/, the log to build/fuzz/logs/TARGET.log; the
# seeds in fuzz/corpus/TARGET are read, never written. The last line says
# how many inputs ran and how fast.
#
# MERGE=1 merges the run's new inputs into fuzz/corpus/TARGET afterwards
# (libFuzzer -merge=1: only inputs that add coverage are kept).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
targets=(fuzz_bars fuzz_positions fuzz_account fuzz_quote fuzz_control fuzz_journal fuzz_advisor fuzz_bridge)

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]  (TARGET: ${targets[*]} or all)" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ "$target" = all ]; then
  for t in "${targets[@]}"; do "$0" "$t" "$seconds" "$@"; done
  exit 0
fi
case " ${targets[*]} " in
  *" $target "*) ;;
  *) echo "unknown target $target (${targets[*]})" >&2; exit 2 ;;
esac

build="$root/build/fuzz"
# The advisor's core and the bridge's session come with their components.
components="advisor;mt4;fuzz"
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -qx "TALVIN_COMPONENTS:STRING=$components" "$build/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTALVIN_FUZZ=ON -DTALVIN_COMPONENTS="$components" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target "$target" -j"$(nproc)" >/dev/null

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
logs="$build/logs"
mkdir -p "$corpus" "$artifacts" "$logs"
log="$logs/$target.log"

jobs=${JOBS:-1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
options=(-max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/")

set +e
if [ "$jobs" -gt 1 ]; then
  # Independent processes on one corpus folder, each reloading what the
  # others found; each writes fuzz-<n>.log in the folder it starts in.
  work="$logs/$target.jobs"
  rm -rf "$work"
  mkdir -p "$work"
  # (The parent's log repeats each job's log as the job ends.)
  (cd "$work" && "$build/fuzz/$target" -jobs="$jobs" -workers="$jobs" "${options[@]}" "$@" \
     "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1)
  rc=$?
  stats=("$work"/fuzz-*.log)
else
  "$build/fuzz/$target" "${options[@]}" "$@" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1
  rc=$?
  stats=("$log")
fi
set -e
# The runs' own totals, once per process; a job that stopped on a finding
# still counts.
inputs=$(cat "${stats[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
rate=$(( inputs / (seconds > 0 ? seconds : 1) ))
grep -q 'ERROR: libFuzzer\|SUMMARY: .*Sanitizer\|fuzz check failed' "$log" && [ "$rc" -eq 0 ] && rc=1

if [ "${MERGE:-0}" = 1 ]; then
  "$build/fuzz/$target" -merge=1 -max_len=8192 "$root/fuzz/corpus/$target" "$corpus" >>"$log" 2>&1
fi

findings=$(find "$artifacts" -type f | wc -l)
echo "$target: $inputs inputs in ${seconds}s ($rate exec/s over $jobs job(s)), exit $rc, $findings finding(s) in $artifacts; log $log"
exit $rc
