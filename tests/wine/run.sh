#!/usr/bin/env bash
# Runs the Windows-side integration tests of TALVIN2.dll under 32-bit Wine.
#
#   tests/wine/run.sh [PATTERN...]
#
# Expects the cross build in build/win32 (or $TALVIN_WIN32_BUILD); builds
# nothing. One Wine prefix and one Xvfb display serve the whole run (see
# scripts/wine-env.sh); every test gets a fresh empty current folder, since
# the library keeps protokol.dat there. PATTERNs (shell globs) pick tests by
# name; `--list` prints the names. The last line is "N passed, N failed";
# the exit code is non-zero when anything failed.
#
# Tests: exports-table (objdump, no Wine), implicit-host, every scenario of
# talvin_host.exe (the DLL) and of talvin_platform_host.exe (the platform
# layer alone), and those of them that depend on the user's regional
# settings once more under Russian ones (NAME@ru: code page 1251,
# dd.MM.yyyy HH:mm:ss), when localedef can build that locale.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TALVIN_WIN32_BUILD:-$root/build/win32}
bin=$build/tests/wine
dll=$build/TALVIN2.dll
implib=$build/libtalvin2.a
per_test_timeout=${TALVIN_WINE_TIMEOUT:-300}

list_only=0
patterns=()
for a in "$@"; do
  case "$a" in
    --list) list_only=1;;
    *) patterns+=("$a");;
  esac
done

for f in "$dll" "$implib" "$bin/talvin_host.exe" "$bin/talvin_window_helper.exe" \
         "$bin/talvin_msgbox_answer.exe" "$bin/talvin_implicit_host.exe" \
         "$bin/talvin_platform_host.exe" "$bin/talvin_desktop_keeper.exe"; do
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

# shellcheck source=../../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
export TALVIN_WINE_KEEPER="$bin/talvin_desktop_keeper.exe"
suite_start=$(date +%s%N)
talvin_wine_up || { echo "0 passed, 1 failed"; exit 1; }
dll_win=$(talvin_winpath "$dll")
# The implicitly linked host finds the library through the search path.
export WINEPATH
WINEPATH=$(talvin_winpath "$build")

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
  echo "a scenario host listed no scenarios" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# Scenarios whose expectations follow the regional settings.
locale_dependent() {
  case "$1" in
    terminal-closed-*|last-error-*|platform-locale|platform-message-box|platform-text-files) return 0;;
  esac
  return 1
}

tests=(exports-table implicit-host)
for s in "${scenarios[@]}"; do tests+=("host:$s"); done
for s in "${platform_scenarios[@]}"; do tests+=("platform:$s"); done

# A Russian locale built in the run's own folder; the system stays as it is.
ru_env=()
mkdir -p "$TALVIN_WINE_DIR/locale"
if localedef -i ru_RU -f UTF-8 "$TALVIN_WINE_DIR/locale/ru_RU.UTF-8" >/dev/null 2>&1 ||
   [ -d "$TALVIN_WINE_DIR/locale/ru_RU.UTF-8" ]; then
  ru_env=(env "LOCPATH=$TALVIN_WINE_DIR/locale" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)
  for s in "${scenarios[@]}"; do locale_dependent "$s" && tests+=("host:$s@ru"); done
  for s in "${platform_scenarios[@]}"; do locale_dependent "$s" && tests+=("platform:$s@ru"); done
else
  echo "localedef could not build ru_RU.UTF-8: the @ru runs are left out" >&2
fi

if [ "$list_only" = 1 ]; then
  for t in "${tests[@]}"; do printf '%s\n' "${t#*:}"; done
  exit 0
fi

passed=0
failed=0
failed_names=()

# run_test NAME COMMAND...: runs in a fresh folder, output indented.
run_test() {
  local name=$1; shift
  local folder t0 rc ms
  folder=$(mktemp -d "$TALVIN_WINE_DIR/test.XXXXXX")
  t0=$(date +%s%N)
  ( cd "$folder" && timeout -k 5 "$per_test_timeout" "$@" ) >"$folder.out" 2>&1
  rc=$?
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  sed -e 's/\r$//' -e 's/^/    /' "$folder.out"
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    printf 'PASS %s (%d ms)\n' "$name" "$ms"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    [ "$rc" -eq 124 ] && echo "    (timed out after ${per_test_timeout} s)"
    printf 'FAIL %s (exit %d, %d ms)\n' "$name" "$rc" "$ms"
    # Whatever the failed test left running must not meet the next one.
    talvin_wine_reset
  fi
  rm -rf "$folder" "$folder.out"
}

for t in "${tests[@]}"; do
  name=${t#*:}
  wanted "$name" || continue
  scenario=${name%@ru}
  prefix=()
  [ "$scenario" != "$name" ] && prefix=("${ru_env[@]}")
  case "$t" in
    exports-table)
      run_test "$name" python3 "$here/check_exports.py" "$dll" "$implib";;
    implicit-host)
      run_test "$name" wine "$bin/talvin_implicit_host.exe";;
    host:*)
      run_test "$name" "${prefix[@]}" wine "$bin/talvin_host.exe" --dll "$dll_win" "$scenario";;
    platform:*)
      run_test "$name" "${prefix[@]}" wine "$bin/talvin_platform_host.exe" "$scenario";;
  esac
done

talvin_wine_down
echo "suite time $(( ($(date +%s%N) - suite_start) / 1000000 )) ms"
if [ "$failed" -gt 0 ]; then echo "failed: ${failed_names[*]}"; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
