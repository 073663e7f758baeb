# The plumbing every tests/wine/e2e_*.sh shares: the build's folders, the
# count of checks and the last line run.sh reads, the Wine environment,
# and the host's folder. Sourced, never run:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
#   e2e_begin "overlap"                       # sets root, build, verbose
#   e2e_require "$build/bin/TALVIN2.dll" ...  # or the test ends failed
#   e2e_wine_up                               # or the test ends failed
#   e2e_host "$build/bin/TALVIN2.dll" ...     # $host, the files copied, cd there
#   expect "what" EXPECTED ACTUAL; pass "what"; fail "what: why"
#   e2e_summary; [ "$failed" -eq 0 ]
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD; nothing is built.
# TALVIN_E2E_VERBOSE=1 prints the checks that passed as well;
# TALVIN_WINE_KEEP=1 keeps the run's folder (scripts/wine-env.sh).

e2e_begin() {
  e2e_name=$1
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  build=${TALVIN_WIN32_BUILD:-$root/build/win32}
  verbose=${TALVIN_E2E_VERBOSE:-0}
  e2e_t0=$(date +%s%N)
  passed=0
  failed=0
}

# The last line is the one run.sh reads.
e2e_summary() {
  echo "e2e $e2e_name in $(( ($(date +%s%N) - e2e_t0) / 1000000 )) ms"
  echo "$passed passed, $failed failed"
}

# e2e_give_up WHY: the test cannot run at all.
e2e_give_up() {
  echo "$1" >&2
  echo "0 passed, 1 failed"
  exit 1
}

# e2e_require [--hint TEXT] FILE...
e2e_require() {
  local hint="build the cross tree first" f
  if [ "${1:-}" = --hint ]; then hint=$2; shift 2; fi
  for f in "$@"; do
    [ -f "$f" ] || e2e_give_up "missing $f: $hint"
  done
}

pass() {
  passed=$((passed + 1))
  [ "$verbose" = 1 ] && echo "     ok   $*"
  return 0
}
fail() {
  failed=$((failed + 1))
  echo "     FAIL $*"
  return 0
}
# expect WHAT EXPECTED ACTUAL
expect() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

# A 32-bit prefix and X display of the run's own, with the desktop keeper
# when it was built.
e2e_wine_up() {
  # shellcheck source=../../scripts/wine-env.sh
  source "$root/scripts/wine-env.sh"
  local keeper=$build/tests/wine/talvin_desktop_keeper.exe
  [ -f "$keeper" ] && export TALVIN_WINE_KEEPER="$keeper"
  talvin_wine_up || e2e_give_up "the Wine environment did not come up"
}

# e2e_host FILE...: the host's folder inside the run's folder (so that
# talvin_wine_down removes it), with the files copied in; the script works
# there from now on.
e2e_host() {
  host=$TALVIN_WINE_DIR/host
  mkdir -p "$host"
  [ "$#" -gt 0 ] && cp "$@" "$host/"
  cd "$host" || e2e_give_up "cannot work in $host"
}
