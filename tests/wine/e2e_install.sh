#!/usr/bin/env bash
# The setup program as a trader meets it, in one fresh 32-bit prefix that
# holds two made-up MetaTrader 4 data folders (origin.txt naming the
# terminal's install folder; one with an MQL4 tree and the user's own files
# in it, one without MQL4) and a portable terminal's folder:
#   1. the older package installs silently, for this user, the tool on PATH,
#      the expert into every data folder found and the portable one;
#   2. the current package upgrades it while a program holds the bridge DLL
#      of one data folder loaded, as a running terminal does: that folder
#      is left as it was and named, the others are upgraded;
#   3. run again once the DLL is free, it upgrades that folder too;
#   4. every file is where README.md's "On Windows" says, with its version;
#   5. talvin init in a robot's folder, talvin start and talvin doctor with
#      the installed tool beside the installed paper terminal;
#   6. the uninstaller leaves the prefix as it was before, but for the
#      user's files (kept, and their folders with them);
#   7. a kit folder that cannot be made ends with its summary and exit 1;
#   8. for all users: Program Files, the machine's PATH, and uninstalled.
# No real terminal and no Windows run here; the setup is NSIS's.
#
# The packages come from tests/release/run.sh (build/release-test) or are
# made here by scripts/package.sh when missing.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin install
rel=${TALVIN_RELEASE_TEST_DIR:-$root/build/release-test}
py=/usr/bin/python3
[ -x "$py" ] || py=python3

project_version=$(sed -n 's/^project(talvin2 VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
old_version=$(bash "$root/tests/release/older_version.sh" "$project_version")
new_setup=$rel/dist-a/talvin2-$project_version-setup.exe
old_setup=$rel/dist-old/talvin2-$old_version-setup.exe
if [ ! -f "$new_setup" ]; then
  bash "$root/scripts/package.sh" --out "$rel/dist-a" --build-root "$rel/a" --incremental >/dev/null ||
    e2e_give_up "scripts/package.sh failed"
fi
if [ ! -f "$old_setup" ]; then
  bash "$root/scripts/package.sh" --out "$rel/dist-old" --build-root "$rel/old" --incremental \
       --version-override "$old_version" >/dev/null || e2e_give_up "scripts/package.sh (older) failed"
fi
e2e_require "$new_setup" "$old_setup" "$rel/dist-a/talvin2-$project_version-windows.zip"

e2e_wine_up
run=$TALVIN_WINE_DIR
c=$WINEPREFIX/drive_c
winpath() { talvin_winpath "$1"; }
# A Windows path inside the prefix as the Unix path.
unixpath() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }

appdata=$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
localappdata=$(wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')
[ -n "$appdata" ] && [ -n "$localappdata" ] || e2e_give_up "no APPDATA in the prefix"
terminals=$(unixpath "$appdata")/MetaQuotes/Terminal
kit_win="$localappdata\\Programs\\TALVIN2"
kit=$(unixpath "$kit_win")

# origin.txt as a terminal writes it: UTF-16LE with a byte order mark.
origin() { { printf '\xff\xfe'; printf '%s' "$2" | iconv -f utf-8 -t utf-16le; } >"$1/origin.txt"; }
data_a=$terminals/A1B2C3D4E5F60718293A4B5C6D7E8F90
data_b=$terminals/0F0E0D0C0B0A09080706050403020100
# A data folder that cannot take the DLL (its Libraries is a file): as
# root, Wine lets every folder be written, so this stands for one without
# the rights.
data_c=$terminals/C0C0C0C0C0C0C0C0C0C0C0C0C0C0C0C0
mkdir -p "$data_a/MQL4/Experts" "$data_a/MQL4/Libraries" "$data_a/MQL4/Files" "$data_b" "$data_c/MQL4/Experts"
origin "$data_a" 'C:\Program Files\Demo Broker MetaTrader 4'
origin "$data_b" 'C:\Program Files\Other MetaTrader 4'
origin "$data_c" 'C:\Program Files\Third MetaTrader 4'
printf 'not a folder' >"$data_c/MQL4/Libraries"
printf '// the trader own expert\r\n' >"$data_a/MQL4/Experts/MyOwn.mq4"
portable="$c/MT4 Portable"
mkdir -p "$portable/MQL4/Experts" "$portable/MQL4/Libraries"
printf 'portable' >"$portable/terminal.exe"
data_a_win="$appdata\\MetaQuotes\\Terminal\\$(basename "$data_a")"
data_b_win="$appdata\\MetaQuotes\\Terminal\\$(basename "$data_b")"
data_c_win="$appdata\\MetaQuotes\\Terminal\\$(basename "$data_c")"
portable_win='C:\MT4 Portable'

# What the prefix holds before (Wine's own folder aside), and its registry.
snapshot() { (cd "$c" && find . -path ./windows -prune -o -print | LC_ALL=C sort); }
snapshot >"$run/before.txt"
reg_value() { wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
path_before=$(reg_value 'HKCU\Environment' Path)
reg_value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' Path >"$run/machine-path-before.txt"

# setup EXE NAME ARGS...: one silent run; its exit code in NAME.rc and its
# summary (UTF-16) as UTF-8 in NAME.txt.
setup() {
  local exe=$1 name=$2
  shift 2
  timeout -k 5 120 wine "$exe" /S "/SUMMARY=$(winpath "$run")\\$name.sum" "$@" </dev/null >"$run/$name.log" 2>&1
  echo $? >"$run/$name.rc"
  iconv -f utf-16 -t utf-8 "$run/$name.sum" 2>/dev/null | tr -d '\r' | sed 's/^\xef\xbb\xbf//' >"$run/$name.txt"
  iconv -f utf-16 -t utf-8 "$kit/install.log" 2>/dev/null | tr -d '\r' >"$run/$name.install-log.txt"
}
file_version() {
  "$py" -c 'import pefile, sys
pe = pefile.PE(sys.argv[1], fast_load=False)
for fi in pe.FileInfo[0]:
    if fi.Key == b"StringFileInfo":
        for st in fi.StringTable:
            print(st.entries.get(b"FileVersion", b"").decode())' "$1" 2>/dev/null
}
has_line() { grep -qF -- "$2" "$run/$1.txt"; }

# 1. The older package.
setup "$old_setup" first /CURRENTUSER /PATH "/TERMINALS=found;$portable_win"
expect "first install: exit code (2: the folder without MQL4 skipped)" 2 "$(cat "$run/first.rc")"
expect "first install: expert in the data folder" "$old_version" "$(file_version "$data_a/MQL4/Libraries/talvin-bridge.dll")"
expect "first install: expert in the portable terminal" "$old_version" "$(file_version "$portable/MQL4/Libraries/talvin-bridge.dll")"
has_line first "$data_b_win: no MQL4 folder" && pass "no MQL4: said" || fail "no MQL4 not said: $(cat "$run/first.txt")"
expect "no MQL4: nothing written there" "origin.txt" "$(ls "$data_b")"
has_line first "$data_c_win: cannot write into MQL4\\Libraries" && pass "a folder that cannot be written: said" ||
  fail "a folder that cannot be written is not said: $(cat "$run/first.txt")"
expect "a folder that cannot be written: nothing written there" "Experts Libraries" "$(ls "$data_c/MQL4" | tr '\n' ' ' | sed 's/ $//')"
expect "a folder that cannot be written: its Experts untouched" "" "$(ls "$data_c/MQL4/Experts")"
has_line first "(terminal C:\\Program Files\\Demo Broker MetaTrader 4): wrote" && pass "data folder named by its terminal" ||
  fail "summary does not name the terminal: $(cat "$run/first.txt")"
case "$(reg_value 'HKCU\Environment' Path)" in
  *"$kit_win\\win32") pass "PATH holds the kit's win32";;
  *) fail "PATH: $(reg_value 'HKCU\Environment' Path)";;
esac
# What MetaEditor would make of the expert: the user's file from now on.
printf 'compiled' >"$data_a/MQL4/Experts/TalvinBridge.ex4"

# 2. The upgrade while a terminal of data folder A has the bridge loaded.
i686-w64-mingw32-gcc -O1 -o "$run/hold_library.exe" "$root/tests/release/hold_library.c" ||
  e2e_give_up "cannot build hold_library.exe"
wine "$run/hold_library.exe" "$data_a_win\\MQL4\\Libraries\\talvin-bridge.dll" "$(winpath "$run")\\release" \
  </dev/null >"$run/hold.out" 2>&1 &
hold_pid=$!
held_or_ended() { grep -q '^held' "$run/hold.out" 2>/dev/null || e2e_ended "$hold_pid"; }
e2e_wait_for "$E2E_EVENT_SECONDS" held_or_ended
grep -q '^held' "$run/hold.out" || e2e_give_up "hold_library did not load the bridge: $(cat "$run/hold.out")"
ls -l --time-style=+%s "$data_a/MQL4/Experts" "$data_a/MQL4/Libraries" >"$run/a-before.txt"
setup "$new_setup" upgrade
expect "upgrade with the bridge loaded: exit code" 2 "$(cat "$run/upgrade.rc")"
has_line upgrade "talvin-bridge.dll is in use: close the terminal C:\\Program Files\\Demo Broker MetaTrader 4" &&
  pass "upgrade names the terminal to close" || fail "upgrade does not name the terminal: $(cat "$run/upgrade.txt")"
ls -l --time-style=+%s "$data_a/MQL4/Experts" "$data_a/MQL4/Libraries" >"$run/a-after.txt"
cmp -s "$run/a-before.txt" "$run/a-after.txt" && pass "the held folder is as it was" ||
  fail "the held folder changed: $(diff "$run/a-before.txt" "$run/a-after.txt")"
expect "the portable terminal upgraded" "$project_version" "$(file_version "$portable/MQL4/Libraries/talvin-bridge.dll")"
expect "the kit upgraded" "$project_version" "$(file_version "$kit/win32/TALVIN2.dll")"
touch "$run/release"
wait "$hold_pid"

# 3. Again, the DLL free: the folder's expert now upgraded as well.
setup "$new_setup" again
expect "upgrade once the terminal is closed: exit code" 0 "$(cat "$run/again.rc")"
expect "the data folder upgraded" "$project_version" "$(file_version "$data_a/MQL4/Libraries/talvin-bridge.dll")"
expect "no temporary copies left" "" "$(find "$c" -name '*.talvin-new' | head -3)"

# 4. The kit's files, as the package lists them, where the README says.
"$py" - "$rel/dist-a/talvin2-$project_version-windows.zip" "$kit" <<'EOF' >"$run/kit.txt" 2>&1
import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
want = sorted(n.split("/", 1)[1] for n in z.namelist() if not n.endswith("/"))
got = []
for base, dirs, files in os.walk(sys.argv[2]):
    for f in files:
        got.append(os.path.relpath(os.path.join(base, f), sys.argv[2]).replace(os.sep, "/"))
got = sorted(g for g in got if g not in ("install.log", "uninstall.exe"))
for n in want:
    if n not in got:
        print("missing " + n)
    elif open(os.path.join(sys.argv[2], n), "rb").read() != z.read(z.namelist()[0].split("/")[0] + "/" + n):
        print("differs " + n)
for n in got:
    if n not in want:
        print("extra " + n)
EOF
expect "the installed kit is the package's" "" "$(cat "$run/kit.txt")"
grep -qF 'AppData\Local\Programs\TALVIN2' "$root/README.md" && pass "README names the kit's folder" ||
  fail "README does not name %LOCALAPPDATA%\\Programs\\TALVIN2"
for f in TalvinBridge.mq4 talvin-bridge.dll; do
  case $f in *.mq4) sub=Experts;; *) sub=Libraries;; esac
  cmp -s "$kit/MQL4/$sub/$f" "$data_a/MQL4/$sub/$f" && pass "data folder: MQL4\\$sub\\$f" || fail "data folder: MQL4\\$sub\\$f"
done
out=$(wine "$kit/win32/talvin.exe" --version </dev/null 2>&1 | tr -d '\r')
expect "talvin --version" "talvin $project_version" "$out"

# 5. A robot's folder: talvin init, Start through the tool, doctor.
robot=$c/robot
mkdir -p "$robot"
cd "$robot" || e2e_give_up "no robot folder"
kit_bin_win="$kit_win\\win32"
# The installed paper terminal stands in for a terminal's terminal.exe;
# --copy-library 64 finds the kit's 64-bit library from the tool's folder.
timeout -k 5 60 wine "$kit/win32/talvin.exe" init "$kit_bin_win\\talvin-paper.exe" --copy-library 64 \
  </dev/null >"$run/init.out" 2>&1
expect "talvin init: exit code" 0 "$?"
first=$(head -n1 terminal.dat 2>/dev/null | tr -d '\r')
expect "terminal.dat names the installed paper terminal" "$kit_bin_win\\talvin-paper.exe" "$first"
cmp -s TALVIN2.dll "$kit/win64/TALVIN2.dll" && pass "talvin init copied the kit's 64-bit TALVIN2.dll" ||
  fail "talvin init --copy-library 64: $(cat "$run/init.out")"
timeout -k 5 90 wine "$kit/win32/talvin.exe" start </dev/null >"$run/start.out" 2>&1
expect "talvin start (Start accepts terminal.dat): exit code" 0 "$?"
timeout -k 5 120 wine "$kit/win32/talvin.exe" doctor </dev/null >"$run/doctor.out" 2>&1
doctor_rc=$?
expect "talvin doctor beside the installed paper terminal: exit code" 0 "$doctor_rc"
[ "$doctor_rc" = 0 ] || sed 's/^/       /' "$run/doctor.out" | head -40
timeout -k 5 90 wine "$kit/win32/talvin.exe" report --out report.html </dev/null >"$run/report.out" 2>&1
grep -q "<p id=\"version\">TALVIN2 $project_version</p>" report.html 2>/dev/null && pass "the report page names TALVIN2 $project_version" ||
  fail "the report page does not name the version: $(head -c 300 "$run/report.out")"
timeout -k 5 90 wine "$kit/win32/talvin.exe" finish </dev/null >"$run/finish.out" 2>&1
expect "talvin finish: exit code" 0 "$?"
cd "$run" || exit 1

# 6. The uninstaller, as Windows runs it (it copies itself away and exits;
# its copy does the work): wait for its summary.
timeout -k 5 60 wine "$kit/uninstall.exe" /S "/SUMMARY=$(winpath "$run")\\uninstall.sum" </dev/null >"$run/uninstall.log" 2>&1
# summary_done FILE: the uninstaller's summary (UTF-16) has its "done" line.
summary_done() { iconv -f utf-16 -t utf-8 "$1" 2>/dev/null | grep -q '^done'; }
uninstaller_gone() { [ ! -f "$kit/uninstall.exe" ]; }
e2e_wait_for "$E2E_EVENT_SECONDS" uninstaller_gone
e2e_wait_for "$E2E_EVENT_SECONDS" summary_done "$run/uninstall.sum"
iconv -f utf-16 -t utf-8 "$run/uninstall.sum" 2>/dev/null | tr -d '\r' >"$run/uninstall.txt"
grep -q '^done' "$run/uninstall.txt" && pass "uninstall: done" || fail "uninstall: $(cat "$run/uninstall.txt")"
# NSIS's uninstaller runs from a copy in the temporary folder, which it
# leaves to Windows to remove at the next restart.
pending=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
          </dev/null 2>/dev/null | tr -d '\r')
case "$pending" in
  *'\Temp\~nsu'*) pass "uninstall: its copy in the temporary folder is marked for removal at restart";;
  *) [ -z "$(find "$c/users" -path '*/Temp/~nsu*')" ] && pass "uninstall: no copy left in the temporary folder" ||
       fail "uninstall: its copy in the temporary folder stays for good";;
esac
snapshot | grep -Ev '^\./users/[^/]+/(AppData/Local/)?Temp/~nsu[^/]*\.tmp(/|$)' >"$run/after.txt"
# What the user made is kept, with the folders it lies in.
user_files='^\./robot(/|$)|/MQL4/Experts/TalvinBridge\.ex4$'
extra=$(comm -13 "$run/before.txt" "$run/after.txt" | grep -Ev "$user_files")
lost=$(comm -23 "$run/before.txt" "$run/after.txt")
expect "uninstall: nothing of the kit left in the prefix" "" "$extra"
expect "uninstall: nothing of the user's lost" "" "$lost"
[ -f "$data_a/MQL4/Experts/TalvinBridge.ex4" ] && [ -f "$robot/terminal.dat" ] && pass "the user's files kept" ||
  fail "the user's files are gone"
expect "uninstall: PATH as before" "$path_before" "$(reg_value 'HKCU\Environment' Path)"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TALVIN2' </dev/null >/dev/null 2>&1 &&
  fail "uninstall: the Uninstall entry is still there" || pass "uninstall: no Uninstall entry"
wine reg query 'HKCU\Software\TALVIN2' </dev/null >/dev/null 2>&1 &&
  fail "uninstall: HKCU\\Software\\TALVIN2 is still there" || pass "uninstall: no Software\\TALVIN2 key"

# 7. A kit folder that cannot be made (a file is in the way): nothing
# installed, said, exit code 1.
setup "$new_setup" blocked '/D=C:\robot\terminal.dat'
expect "kit folder blocked: exit code" 1 "$(cat "$run/blocked.rc")"
has_line blocked 'cannot write to C:\robot\terminal.dat: nothing installed' && pass "kit folder blocked: said" ||
  fail "kit folder blocked: $(cat "$run/blocked.txt")"
wine reg query 'HKCU\Software\TALVIN2' </dev/null >/dev/null 2>&1 &&
  fail "kit folder blocked: a Software\\TALVIN2 key was written" || pass "kit folder blocked: nothing in the registry"

# 8. For all users (Wine's user is an administrator): Program Files, the
# machine's PATH and Uninstall entry; and gone again.
setup "$new_setup" allusers /ALLUSERS /PATH
expect "all users: exit code" 0 "$(cat "$run/allusers.rc")"
all_kit=$c/Program\ Files/TALVIN2
[ -f "$all_kit/win32/talvin.exe" ] && pass "all users: the kit in Program Files" || fail "all users: $(cat "$run/allusers.txt")"
machine_env='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
case "$(reg_value "$machine_env" Path)" in
  *'C:\Program Files\TALVIN2\win32') pass "all users: the machine's PATH holds the kit";;
  *) fail "all users: machine PATH $(reg_value "$machine_env" Path)";;
esac
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TALVIN2' </dev/null >/dev/null 2>&1 &&
  pass "all users: the machine's Uninstall entry" || fail "all users: no Uninstall entry in HKLM"
machine_path_before=$(cat "$run/machine-path-before.txt")
timeout -k 5 60 wine "$all_kit/uninstall.exe" /S "/SUMMARY=$(winpath "$run")\\uninstall-all.sum" </dev/null >/dev/null 2>&1
e2e_wait_for "$E2E_EVENT_SECONDS" summary_done "$run/uninstall-all.sum"
[ ! -e "$all_kit" ] && pass "all users: uninstalled" || fail "all users: $(iconv -f utf-16 -t utf-8 "$run/uninstall-all.sum" 2>&1)"
expect "all users: the machine's PATH as before" "$machine_path_before" "$(reg_value "$machine_env" Path)"
wine reg query 'HKLM\Software\TALVIN2' </dev/null >/dev/null 2>&1 &&
  fail "all users: HKLM\\Software\\TALVIN2 is still there" || pass "all users: no Software\\TALVIN2 key"

e2e_summary
[ "$failed" -eq 0 ]
