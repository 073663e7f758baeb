#!/usr/bin/env bash
# talvin-bridge.dll alone under Wine, in a process of its own that holds it
# as a terminal does (talvin_bridge_dll_probe.exe): one owner whatever the
# chart, the library's WM_CLOSE passed on, a close with WM_CLOSE queued for
# the window thread that ends within 2 s, an expert whose thread ends
# without closing, and the DLL unloaded with its window thread gone first.
#
#   tests/wine/e2e_bridge_dll.sh        # last line "N passed, N failed"
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin "bridge-dll"

bridge_dll=$build/bin/talvin-bridge.dll
probe_exe=$build/tests/wine/talvin_bridge_dll_probe.exe
e2e_require "$bridge_dll" "$probe_exe"
e2e_wine_up
e2e_host "$bridge_dll" "$probe_exe"

rc=0
timeout -k 5 60 wine talvin_bridge_dll_probe.exe >probe.out 2>probe.err </dev/null || rc=$?
tr -d '\r' <probe.out >probe.txt
while IFS= read -r line; do
  case "$line" in
    "ok "*) pass "${line#ok }";;
    "FAIL "*) fail "${line#FAIL }";;
  esac
done <probe.txt
expect "the probe's exit code" 0 "$rc"
grep -q ' passed, 0 failed$' probe.txt || fail "the probe did not finish: $(tail -c 300 probe.err | tr '\n' '|')"

e2e_summary
[ "$failed" -eq 0 ]
