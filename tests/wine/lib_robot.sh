# The Pascal robot's path, the same against every terminal (e2e_pascal.sh
# runs it against the paper terminal, e2e_bridge.sh against TalvinBridge.mq4
# as a terminal). Sourced after lib_e2e.sh, never run:
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib_robot.sh"
#   e2e_compile_robot ...                 # $host/robot.exe
#   e2e_robot_path                        # terminal.dat names the terminal
#
# or its two halves, e2e_robot_steps and e2e_robot_whole, with something
# in between.
#
# The robot runs one step at a time with --exact; after each step the
# terminal's blocks are dumped and tests/hosts/check_report.py compares every
# record the robot read, field by field, with them (e2e_host_step). Then the
# robot runs its whole path in one go, as a user runs it. The terminal's
# clock must stand still.

# robot_step STEP [EXPECTED-RESULT]: one run of the robot, then the blocks,
# then every check of check_report.py over the two.
e2e_robot_n=0
robot_step() {
  e2e_robot_n=$((e2e_robot_n + 1))
  e2e_host_step "$(printf '%s/robot-%02d-%s' "$host" "$e2e_robot_n" "$1")" "robot $1" "${2:-0}" \
    wine robot.exe --exact "$1"
}

e2e_robot_path() {
  e2e_robot_steps
  e2e_robot_whole
}

e2e_robot_steps() {
  robot_step status
  robot_step start
  local s
  for s in status time quote bars account \
           buy positions account buy-limit positions account \
           modify positions part-close positions history account \
           close positions history delete positions history account \
           journal clear-cash positions history; do
    robot_step "$s" "$([ "$s" = journal ] && echo -7 || echo 0)"
  done
  robot_step finish
  robot_step status
}

# The whole path in one process, as the sample runs for a user.
e2e_robot_whole() {
  local rc=0 line
  timeout -k 5 120 wine robot.exe >"$host/whole.out" 2>"$host/whole.err" </dev/null || rc=$?
  tr -d '\r' <"$host/whole.out" >"$host/whole.txt"
  if [ "$rc" -eq 0 ]; then pass "the whole path exits 0"; else
    fail "the whole path exits $rc: $(grep -E 'failed|no ' "$host/whole.txt" | head -5 | tr '\n' '|')"; fi
  for line in 'start: done' 'buy EUR/USD 0.20: done' 'buy limit EUR/USD 0.10 at 1.09000: done' \
              '(3 history records)' 'finish: done'; do
    if grep -qxF -- "$line" "$host/whole.txt"; then pass "the whole path says '$line'"; else
      fail "the whole path never says '$line'"; fi
  done
}
