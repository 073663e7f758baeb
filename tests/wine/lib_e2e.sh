# The plumbing every tests/wine/e2e_*.sh shares: the build's folders, the
# count of checks and the last line run.sh reads, the Wine environment,
# and the host's folder. Sourced, never run:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
#   e2e_begin "overlap"                       # sets root, build, verbose
#   e2e_require "$build/bin/TALVIN2.dll" ...  # or the test ends failed
#   e2e_wine_up [win64]                       # or the test ends failed
#   e2e_host "$build/bin/TALVIN2.dll" ...     # $host, the files copied, cd there
#   e2e_terminal_dat talvin-paper.exe         # terminal.dat names a program of $host
#   expect "what" EXPECTED ACTUAL; pass "what"; fail "what: why"
#   e2e_summary; [ "$failed" -eq 0 ]
#
# For the scripts that drive hosts step by step against the paper terminal
# (e2e_pascal.sh, e2e_win64.sh): e2e_paper_market, e2e_compile_robot,
# e2e_host_step.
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

# e2e_wine_up [win32|win64]: a prefix (32-bit unless told) and X display
# of the run's own, with the desktop keeper when it was built.
e2e_wine_up() {
  # shellcheck source=../../scripts/wine-env.sh
  source "$root/scripts/wine-env.sh"
  local keeper=$build/tests/wine/talvin_desktop_keeper.exe
  [ -f "$keeper" ] && export TALVIN_WINE_KEEPER="$keeper"
  talvin_wine_up "${1:-win32}" || e2e_give_up "the ${1:-win32} Wine environment did not come up"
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

# e2e_terminal_dat PROGRAM: terminal.dat in the host's folder names PROGRAM
# of that folder, as a user writes it: a Windows path and CR LF.
e2e_terminal_dat() {
  printf '%s\r\n' "$(talvin_winpath "$host/$1")" >terminal.dat
}

# e2e_paper_host: the library, the tool and the paper terminal of the
# build copied into the host's folder of a fresh win32 prefix, and
# terminal.dat naming the paper terminal there.
e2e_paper_host() {
  local dll=$build/bin/TALVIN2.dll tool=$build/bin/talvin.exe paper=$build/bin/talvin-paper.exe
  e2e_require "$dll" "$tool" "$paper"
  e2e_wine_up
  e2e_host "$dll" "$tool" "$paper"
  e2e_terminal_dat talvin-paper.exe
}

# e2e_step ok|fail WHAT: one check by its verdict.
e2e_step() { if [ "$1" = ok ]; then pass "$2"; else fail "$2"; fi; }

# e2e_talvin NAME ARGS...: one run of the tool in the host's folder, a check
# that it exited 0; its output in NAME.out without CRs, its errors in
# NAME.err (files, never a pipe: a terminal the library starts would
# inherit it).
e2e_talvin() {
  local name=$1
  shift
  timeout -k 5 60 wine talvin.exe "$@" >"$name.raw" 2>"$name.err" </dev/null
  local rc=$?
  tr -d '\r' <"$name.raw" >"$name.out"
  rm -f "$name.raw"
  if [ "$rc" = 0 ]; then e2e_step ok "talvin $*"; else e2e_step fail "talvin $* exited with $rc: $(head -c 300 "$name.err")"; fi
  return "$rc"
}

# The bound of a wait for an event (a process's end, a block gone, a
# state reached), in seconds of wall time: far beyond what it takes on a
# loaded 2-core machine, where a program of Wine's may take seconds to
# start or end; a fast machine goes on the moment the event is there.
E2E_EVENT_SECONDS=${E2E_EVENT_SECONDS:-90}

# e2e_wait_for SECONDS COMMAND [ARGS...]: runs COMMAND every 0.1 s until it
# succeeds (true) or SECONDS of wall time have passed since the first try
# (false). Counted in time, not tries: a try that itself runs a program
# (a block dump) takes longer on a slow machine.
e2e_wait_for() {
  local bound=$1
  shift
  local until=$((SECONDS + bound))
  while :; do
    "$@" && return 0
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# e2e_ended PID: true once the process has ended.
e2e_ended() { ! kill -0 "$1" 2>/dev/null; }

# e2e_start_paper: the paper terminal of the host's folder started beside
# the script (its output in paper.out, its process in paper_pid); true once
# it says "ready", false when it ends first or does not say so within
# E2E_EVENT_SECONDS.
e2e_start_paper() {
  wine talvin-paper.exe >paper.out 2>&1 </dev/null &
  paper_pid=$!
  paper_ready_or_ended() { grep -q '^ready' paper.out 2>/dev/null || e2e_ended "$paper_pid"; }
  e2e_wait_for "$E2E_EVENT_SECONDS" paper_ready_or_ended
  grep -q '^ready' paper.out 2>/dev/null
}

# e2e_paper_market: the host's folder set up for the paper terminal that
# Start launches: terminal.dat naming it, and paper.ini with the market the
# robots' paths are written for (its clock standing still, four symbols, an
# account of 10 000).
e2e_paper_market() {
  e2e_terminal_dat talvin-paper.exe
  printf '[terminal]\nspeed = 0\nsymbols = EURUSD, GBPUSD, USDJPY, USDCHF\nseed = 1\n[account]\nbalance = 10000\nleverage = 100\n' >paper.ini
}

# e2e_compile_robot WHAT COMPILER UNITS FPC-OPTION...: the sample robot of
# examples/pascal and the binding as a user has them (nothing test-only
# compiled in) into $host/robot.exe, its log $host/fpc.log; one check that
# it compiles and one that Free Pascal does not warn, both named with WHAT
# (e.g. "for win32"). Returns non-zero when it did not compile.
e2e_compile_robot() {
  local what=$1 compiler=$2 units=$3
  shift 3
  mkdir -p "$host/units"
  local rc=0
  if "$compiler" -n "$@" -O2 -Xs -vew -Fu"$units" -Fu"$root/bindings/pascal" \
       -FU"$host/units" -FE"$host" "$root/examples/pascal/robot.dpr" >"$host/fpc.log" 2>&1 &&
     [ -f "$host/robot.exe" ]; then
    pass "robot.dpr and Talvin2.pas compile $what"
  else
    fail "robot.dpr does not compile $what: $(grep -iE 'error|fatal|warning' "$host/fpc.log" | head -5 | tr '\n' '|')"
    rc=1
  fi
  if grep -qi 'warning' "$host/fpc.log"; then
    fail "Free Pascal warns $what: $(grep -i 'warning' "$host/fpc.log" | head -5 | tr '\n' '|')"
  else
    pass "no compiler warnings $what"
  fi
  return "$rc"
}

# e2e_host_step BASE WHAT EXPECTED-RESULT COMMAND...: one run of a host in
# the host's folder (output into BASE.out and BASE.err, never a pipe: the
# terminal that Start launches inherits the host's standard handles), then
# the blocks read by talvin_block_dump.exe of that folder (BASE.blocks),
# then every check of tests/hosts/check_report.py over the two (BASE.check)
# with the floating-point state of Delphi (exceptions unmasked) that each
# call must hand back. WHAT names the run in the checks; check_report's
# lines are shown with $e2e_step_label before them when it is set.
e2e_host_step() {
  local base=$1 what=$2 result=$3 rc=0 counts
  shift 3
  timeout -k 5 60 "$@" >"$base.out" 2>"$base.err" </dev/null || rc=$?
  if [ "$rc" -eq 0 ]; then pass "$what exits 0"; else
    fail "$what exits $rc: $(tr -d '\r' <"$base.out" | grep -v '^= ' | head -5 | tr '\n' '|')"; fi
  timeout -k 5 30 wine talvin_block_dump.exe </dev/null >"$base.blocks" 2>&1
  python3 "$root/tests/hosts/check_report.py" "$base.out" "$base.blocks" --journal protokol.dat \
    --fpu "1372 1900" --expect-result "$result" $([ "$verbose" = 1 ] && echo --verbose) >"$base.check" 2>&1
  grep -v '^[0-9]* passed, [0-9]* failed$' "$base.check" | sed "s/^/${e2e_step_label:-}/"
  counts=$(tail -1 "$base.check")
  case "$counts" in
    *" passed, "*" failed")
      passed=$((passed + ${counts%% passed*}))
      counts=${counts#* passed, }
      failed=$((failed + ${counts%% failed*}));;
    *) fail "check_report.py for $what gave no result: $(tail -3 "$base.check" | tr '\n' '|')";;
  esac
}
