#!/usr/bin/env bash
# Runs the Windows-side integration tests of TALVIN2.dll under 32-bit Wine.
#
#   tests/wine/run.sh [PATTERN...]
#
# Expects the cross build in build/win32 (or $TALVIN_WIN32_BUILD); builds
# nothing. PATTERNs (shell globs) pick tests by name; `--list` prints the
# names. The last line is "N passed, N failed"; the exit code is non-zero
# when anything failed.
#
# Tests: exports-table (objdump, no Wine), implicit-host, every scenario of
# talvin_host.exe (the DLL) and of talvin_platform_host.exe (the platform
# layer alone), and those of them that depend on the user's regional
# settings once more under Russian ones (NAME@ru: code page 1251,
# dd.MM.yyyy HH:mm:ss), when localedef can build that locale. Every
# tests/wine/e2e_NAME.sh is one test more, e2e-NAME: a script that brings up
# a Wine prefix of its own and ends with "N passed, N failed".
#
# The tests are shared out among TALVIN_WINE_JOBS (default: one more than
# the cores, at most 4) workers, each
# with a Wine prefix and Xvfb display of its own (scripts/wine-env.sh), so
# that tests which walk the desktop's windows never see another test's.
# Within a worker every test gets a fresh empty current folder, since the
# library keeps protokol.dat there. Tests that took longest in the last run
# (remembered in the build's tests/wine/last-durations.txt) go first.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TALVIN_WIN32_BUILD:-$root/build/win32}
bin=$build/tests/wine
dll=$build/bin/TALVIN2.dll
implib=$build/bin/libtalvin2.a
per_test_timeout=${TALVIN_WINE_TIMEOUT:-300}
# One worker more than the cores, and four at most: the tests mostly wait
# (the longest sleep through the library's 100-second bounds), so a third
# worker on two cores shortens the run by a third, while a worker's Wine
# boots and compiles nothing in parallel with itself. One core gets one.
cores=$(nproc 2>/dev/null || echo 1)
default_jobs=$(( cores < 2 ? 1 : (cores + 1 < 4 ? cores + 1 : 4) ))
jobs=${TALVIN_WINE_JOBS:-$default_jobs}
durations=$bin/last-durations.txt
# What the tests took on a run here, for a build that has not run them yet
# (a fresh checkout, as CI has): the long ones still go first, so that none
# of them starts last and draws the run out.
typical_durations=$here/typical-durations.txt

list_only=0
patterns=()
for a in "$@"; do
  case "$a" in
    --list) list_only=1;;
    *) patterns+=("$a");;
  esac
done
[ "$list_only" = 1 ] && jobs=1
# A few chosen tests are not worth booting more prefixes for.
[ "${#patterns[@]}" -gt 0 ] && [ -z "${TALVIN_WINE_JOBS:-}" ] && jobs=1
case "$jobs" in ''|*[!0-9]*|0) jobs=1;; esac

for f in "$dll" "$implib" "$bin/talvin_host.exe" "$bin/talvin_window_helper.exe" \
         "$bin/talvin_msgbox_answer.exe" "$bin/talvin_implicit_host.exe" \
         "$bin/talvin_platform_host.exe" "$bin/talvin_desktop_keeper.exe" \
         "$build/bin/talvin-advisor.exe"; do
  if [ ! -f "$f" ]; then
    echo "missing $f: build first, e.g." >&2
    echo "  cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake && cmake --build build/win32 -j" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

wanted() {
  [ "${#patterns[@]}" -eq 0 ] && return 0
  local p
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ "$1" == $p ]] && return 0
  done
  return 1
}

# Scenarios whose expectations follow the regional settings.
locale_dependent() {
  case "$1" in
    terminal-closed-*|last-error-*|platform-locale|platform-message-box|platform-text-files) return 0;;
    # The scripts that read times and numbers the library converts; the
    # others check counts, codes and pixels that no regional setting moves.
    e2e-demo|e2e-pascal|e2e-win64) return 0;;
    market-bars-times|market-quotes-*|channel-advisor-error|trading-cycle-*) return 0;;
    start-warning-boxes|start-warning-yes|start-path-prompt-in-vain) return 0;;
  esac
  return 1
}

# shellcheck source=../../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
export TALVIN_WINE_KEEPER="$bin/talvin_desktop_keeper.exe"
dll_win=$(talvin_winpath "$dll")
# The implicitly linked host finds the library through the search path.
export WINEPATH
WINEPATH=$(talvin_winpath "$build/bin")

# Shared by the workers: the test list (one "kind<TAB>name" a line), the
# queue counter, results, the Russian locale.
run_dir=$(mktemp -d /tmp/talvin-wine-run.XXXXXX)
echo 0 >"$run_dir/next"

# The end-to-end scripts of tests/readme (README.md's programs and outputs)
# run as those here do.
script_file() {
  local f=$here/${1//-/_}.sh
  [ -f "$f" ] || f=$root/tests/readme/${1//-/_}.sh
  printf '%s\n' "$f"
}
# run_test INDEX KIND NAME: runs one test in a fresh folder of this worker's
# prefix; prints its output and verdict as one block.
run_test() {
  local index=$1 kind=$2 name=$3
  local scenario=${name%@ru} folder t0 rc ms verdict
  # Every run names its regional settings: en_US, or ru_RU for NAME@ru,
  # both built into the run's own folder.
  local prefix=()
  if [ "$scenario" != "$name" ]; then
    prefix=(env "LOCPATH=$run_dir/locale" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)
  elif [ -d "$run_dir/locale/en_US.UTF-8" ]; then
    prefix=(env "LOCPATH=$run_dir/locale" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8)
  fi
  folder=$(mktemp -d "$TALVIN_WINE_DIR/test.XXXXXX")
  t0=$(date +%s%N)
  (
    cd "$folder" || exit 1
    case "$kind" in
      exports) exec timeout -k 5 "$per_test_timeout" python3 "$here/check_exports.py" "$dll" "$implib";;
      implicit) exec timeout -k 5 "$per_test_timeout" wine "$bin/talvin_implicit_host.exe";;
      host) exec "${prefix[@]}" timeout -k 5 "$per_test_timeout" \
              wine "$bin/talvin_host.exe" --dll "$dll_win" "$scenario";;
      platform) exec "${prefix[@]}" timeout -k 5 "$per_test_timeout" \
              wine "$bin/talvin_platform_host.exe" "$scenario";;
      soak) exec "${prefix[@]}" timeout -k 5 "$per_test_timeout" \
              wine "$build/bench/talvin_soak.exe" --calls 2000 --report-every 500 --dll "$dll_win" \
              --advisor "$(talvin_winpath "$build/bin/talvin-advisor.exe")";;
      script) exec "${prefix[@]}" env "TALVIN_WIN32_BUILD=$build" timeout -k 5 "$per_test_timeout" \
              bash "$(script_file "$scenario")";;
    esac
    exit 2
  ) >"$folder.out" 2>&1 &
  # Waited for in the background, so that a signal to the run is handled at
  # once rather than after the test.
  wait "$!"
  rc=$?
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  if [ "$rc" -eq 0 ]; then
    verdict=$(printf 'PASS %s (%d ms)' "$name" "$ms")
  else
    verdict=$(printf 'FAIL %s (exit %d, %d ms)' "$name" "$rc" "$ms")
    [ "$rc" -eq 124 ] && verdict="    (timed out after ${per_test_timeout} s)"$'\n'"$verdict"
  fi
  {
    flock 8
    sed -e 's/\r$//' -e 's/^/    /' "$folder.out"
    printf '%s\n' "$verdict"
  } 8>"$run_dir/print.lock"
  printf '%s %s %s\n' "$rc" "$ms" "$name" >"$run_dir/result.$index"
  rm -rf "$folder" "$folder.out"
  # Whatever a failed test left running must not meet the next one.
  [ "$rc" -eq 0 ] || [ -f "$run_dir/abort" ] || talvin_wine_reset
}

next_index() {
  local n
  {
    flock 9
    n=$(cat "$run_dir/next")
    echo $((n + 1)) >"$run_dir/next"
  } 9>"$run_dir/queue.lock"
  echo "$n"
}

# Takes tests from the queue until none is left.
work() {
  local count index line
  count=$(wc -l <"$run_dir/tests")
  while [ ! -f "$run_dir/abort" ]; do
    index=$(next_index)
    [ "$index" -lt "$count" ] || return 0
    line=$(sed -n "$((index + 1))p" "$run_dir/tests")
    run_test "$index" "${line%%$'\t'*}" "${line#*$'\t'}"
  done
}

# A further worker: boots its own prefix while the first one lists the
# tests, then takes its share. One that cannot boot takes none.
worker() {
  talvin_wine_up || exit 1
  while [ ! -f "$run_dir/tests.ready" ]; do
    [ -f "$run_dir/abort" ] && exit 0
    sleep 0.1
  done
  work
  talvin_wine_down
}

worker_pids=()
for ((k = 2; k <= jobs; k++)); do
  worker &
  worker_pids+=($!)
done

end_run() {
  local p
  touch "$run_dir/abort"
  for p in "${worker_pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${worker_pids[@]}"; do wait "$p" 2>/dev/null; done
  talvin_wine_down
  rm -rf "$run_dir"
}
give_up() {
  echo "$1" >&2
  end_run
  echo "0 passed, 1 failed"
  exit 1
}

suite_start=$(date +%s%N)
# A Russian locale built in the run's own folder while Wine boots; the
# system stays as it is.
mkdir -p "$run_dir/locale"
localedef -i ru_RU -f UTF-8 "$run_dir/locale/ru_RU.UTF-8" >/dev/null 2>&1 &
localedef_pid=$!
localedef -i en_US -f UTF-8 "$run_dir/locale/en_US.UTF-8" >/dev/null 2>&1 &
localedef_en_pid=$!
talvin_wine_up || give_up "the Wine environment did not come up"
trap end_run EXIT
trap 'end_run; trap - INT; kill -INT $$' INT
trap 'end_run; trap - TERM; kill -TERM $$' TERM

# list_scenarios HOST.exe: the names it registers.
list_scenarios() {
  local name
  while IFS=$'\t' read -r name _; do
    name=${name%$'\r'}
    [ -n "$name" ] && printf '%s\n' "$name"
  done < <(wine "$1" --list 2>/dev/null)
}
mapfile -t scenarios < <(list_scenarios "$bin/talvin_host.exe")
mapfile -t platform_scenarios < <(list_scenarios "$bin/talvin_platform_host.exe")
if [ "${#scenarios[@]}" -eq 0 ] || [ "${#platform_scenarios[@]}" -eq 0 ]; then
  give_up "a scenario host listed no scenarios"
fi

tests=("exports"$'\t'"exports-table" "implicit"$'\t'"implicit-host")
# A short soak of the data exports against the real advisor (bench/soak_win32.cpp;
# bench/soak.sh runs the long one).
[ -f "$build/bench/talvin_soak.exe" ] && tests+=("soak"$'\t'"soak-short")
for s in "${scenarios[@]}"; do tests+=("host"$'\t'"$s"); done
for s in "${platform_scenarios[@]}"; do tests+=("platform"$'\t'"$s"); done
scripts=()
for f in "$here"/e2e_*.sh "$root"/tests/readme/e2e_*.sh; do
  [ -f "$f" ] || continue
  s=$(basename "$f" .sh)
  scripts+=("${s//_/-}")
done
for s in "${scripts[@]}"; do tests+=("script"$'\t'"$s"); done
wait "$localedef_en_pid" || [ -d "$run_dir/locale/en_US.UTF-8" ] ||
  echo "localedef could not build en_US.UTF-8: the default runs take the caller's settings" >&2
wait "$localedef_pid"
localedef_rc=$?
if [ "$localedef_rc" -eq 0 ] || [ -d "$run_dir/locale/ru_RU.UTF-8" ]; then
  for s in "${scenarios[@]}"; do locale_dependent "$s" && tests+=("host"$'\t'"$s@ru"); done
  for s in "${platform_scenarios[@]}"; do locale_dependent "$s" && tests+=("platform"$'\t'"$s@ru"); done
  for s in "${scripts[@]}"; do locale_dependent "$s" && tests+=("script"$'\t'"$s@ru"); done
else
  echo "localedef could not build ru_RU.UTF-8: the @ru runs are left out" >&2
fi

if [ "$list_only" = 1 ]; then
  for t in "${tests[@]}"; do printf '%s\n' "${t#*$'\t'}"; done
  exit 0
fi

# The chosen tests, longest of the last run (or of the typical one) first;
# new ones count as long.
{
  for t in "${tests[@]}"; do
    name=${t#*$'\t'}
    wanted "$name" || continue
    last=$(awk -v n="$name" '$2 == n { print $1 }' "$durations" 2>/dev/null | tail -1)
    [ -n "$last" ] || last=$(awk -v n="$name" '$2 == n { print $1 }' "$typical_durations" 2>/dev/null | tail -1)
    printf '%s\t%s\n' "${last:-999999}" "$t"
  done
} | sort -t$'\t' -k1,1nr -s | cut -f2- >"$run_dir/tests"
touch "$run_dir/tests.ready"
work

for p in "${worker_pids[@]}"; do wait "$p" 2>/dev/null; done
worker_pids=()

passed=0
failed=0
failed_names=()
count=$(wc -l <"$run_dir/tests")
: >"$run_dir/durations"
for ((i = 0; i < count; i++)); do
  line=$(sed -n "$((i + 1))p" "$run_dir/tests")
  name=${line#*$'\t'}
  if [ -f "$run_dir/result.$i" ]; then
    read -r rc ms _ <"$run_dir/result.$i"
    printf '%s %s\n' "$ms" "$name" >>"$run_dir/durations"
  else
    rc=1
    echo "FAIL $name (never ran: its worker stopped)"
  fi
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_names+=("$name")
  fi
done
# Durations of this run, merged over those of tests it did not run.
cp "$run_dir/durations" "$run_dir/durations.all"
if [ -f "$durations" ]; then
  awk 'NR == FNR { seen[$2] = 1; next } !($2 in seen)' "$run_dir/durations" "$durations" \
    >>"$run_dir/durations.all"
fi
cp "$run_dir/durations.all" "$durations" 2>/dev/null || true

trap - EXIT INT TERM
end_run
echo "suite time $(( ($(date +%s%N) - suite_start) / 1000000 )) ms with $jobs worker(s)"
if [ "$failed" -gt 0 ]; then echo "failed: ${failed_names[*]}"; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
