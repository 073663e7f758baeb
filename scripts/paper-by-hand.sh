#!/usr/bin/env bash
# Starts the paper terminal under Wine for trying a host by hand, and says
# what the host needs to reach it.
#
#   scripts/paper-by-hand.sh [OPTIONS] [-- TERMINAL-OPTIONS...]
#
#   --win64         a 64-bit prefix (WINEARCH=win64), for 64-bit hosts: the
#                   32-bit terminal runs in it beside them, and the folder
#                   gets the 64-bit TALVIN2.dll
#   --folder DIR    the host's folder (default ./talvin-host): TALVIN2.dll
#                   and terminal.dat are put there, and the terminal runs
#                   there, so it reads a paper.ini found there
#   --prefix DIR    the Wine prefix (default ~/.cache/talvin-by-hand/win32,
#                   or .../win64): made and booted when it is not there yet
#   --xvfb          a private Xvfb display even when $DISPLAY is set
#   --still         the replay clock stands still (--speed 0): prices that
#                   do not move, as the README's outputs were taken
#   --check         start, run `talvin status` beside the terminal, stop;
#                   exit 0 when the tool found the terminal ready
#   TERMINAL-OPTIONS go to talvin-paper.exe (see papertrade/README.md)
#
# Without --check the terminal runs until Enter (or end of input) or
# Ctrl-C, and is then ended. The library finds a terminal only in its own
# Wine prefix: a host run with another WINEPREFIX (or none, ~/.wine) sees no
# window and gets 999; a 64-bit host in a 32-bit prefix does not start at
# all ("Bad EXE format"). Hence the lines this script prints.
#
# Nothing is built: the programs come from build/win32 (and build/win64 for
# --win64), or $TALVIN_WIN32_BUILD / $TALVIN_WIN64_BUILD.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build32=${TALVIN_WIN32_BUILD:-$root/build/win32}

width=32
folder=$PWD/talvin-host
prefix=""
own_xvfb=0
check=0
paper_args=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --win64) width=64;;
    --folder) folder=$2; shift;;
    --prefix) prefix=$2; shift;;
    --xvfb) own_xvfb=1;;
    --still) paper_args+=(--speed 0);;
    --check) check=1;;
    --) shift; paper_args+=("$@"); break;;
    -h|--help) sed -n '2,/^set -u/p' "${BASH_SOURCE[0]}" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0;;
    *) echo "paper-by-hand: unknown option $1 (see --help)" >&2; exit 2;;
  esac
  shift
done
build64=${TALVIN_WIN64_BUILD:-${build32%win32}win64}
[ "$width" = 64 ] && dll=$build64/bin/TALVIN2.dll || dll=$build32/bin/TALVIN2.dll
paper_exe=$build32/bin/talvin-paper.exe
tool_exe=$build32/bin/talvin.exe
for f in "$dll" "$paper_exe" "$tool_exe"; do
  [ -f "$f" ] || { echo "paper-by-hand: missing $f: build first (scripts/build.sh win32 win64)" >&2; exit 1; }
done

arch=win$width
[ -n "$prefix" ] || prefix=${XDG_CACHE_HOME:-$HOME/.cache}/talvin-by-hand/$arch
mkdir -p "$folder" || exit 1
folder=$(cd "$folder" && pwd)
mkdir -p "$(dirname "$prefix")" || exit 1
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers; no menu entries written into $HOME.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}
if [ -f "$prefix/system.reg" ]; then
  if [ "$width" = 32 ] && [ -d "$prefix/drive_c/windows/syswow64" ]; then
    echo "paper-by-hand: $prefix is a 64-bit prefix; give --win64 or another --prefix" >&2; exit 2
  fi
  if [ "$width" = 64 ] && [ ! -d "$prefix/drive_c/windows/syswow64" ]; then
    echo "paper-by-hand: $prefix is a 32-bit prefix, where a 64-bit host cannot run; give another --prefix" >&2
    exit 2
  fi
fi

run_dir=$(mktemp -d /tmp/talvin-by-hand.XXXXXX)
xvfb_pid=""
xlock=""
display=""
paper_pid=""
stop() {
  trap - EXIT INT TERM
  if [ -n "$paper_pid" ] && kill -0 "$paper_pid" 2>/dev/null; then
    # The library's own way to close a terminal: WM_CLOSE to its window.
    (cd "$folder" && timeout -k 2 20 wine "$tool_exe" finish >/dev/null 2>&1 </dev/null)
    kill "$paper_pid" 2>/dev/null
    wait "$paper_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    # Nothing of this prefix outlives its display.
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    if [ -n "$xlock" ] && [ -f "$xlock" ] && [ "$(tr -d ' \n' <"$xlock" 2>/dev/null)" = "$xvfb_pid" ]; then
      rm -f "$xlock" "/tmp/.X11-unix/X$display"
    fi
  fi
  rm -rf "$run_dir"
}
trap stop EXIT
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM

# The display first: a Wine desktop once started without one stays broken
# until its server restarts.
headless=0
if [ "$own_xvfb" = 1 ] || [ -z "${DISPLAY:-}" ]; then
  headless=1
  Xvfb -displayfd 9 -nolisten tcp -screen 0 1280x1024x24 9>"$run_dir/display" >"$run_dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 500); do
    display=$(head -n1 "$run_dir/display" 2>/dev/null)
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.01
  done
  [ -n "$display" ] || { echo "paper-by-hand: Xvfb did not start: $(cat "$run_dir/xvfb.log")" >&2; exit 1; }
  export DISPLAY=":$display"
  # Removed at the end only if this Xvfb made it (a killed one may leave it).
  xlock=/tmp/.X${display}-lock
fi

if [ ! -f "$prefix/system.reg" ]; then
  echo "paper-by-hand: making the $width-bit prefix $prefix (once; about half a minute)" >&2
  wineboot -i >"$run_dir/wineboot.log" 2>&1 ||
    { echo "paper-by-hand: wineboot failed: $(tail -5 "$run_dir/wineboot.log")" >&2; exit 1; }
fi
if [ "$headless" = 1 ]; then
  # No window manager on a private display: Wine then draws and closes its
  # windows without waiting for one.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
fi

cp "$dll" "$folder/TALVIN2.dll" || exit 1
terminal_line=$(printf 'Z:%s' "$(readlink -f "$paper_exe")" | tr '/' '\\')
printf '%s\r\n' "$terminal_line" >"$folder/terminal.dat"

# Started as a user starts it: a normal window, in the host's folder.
(cd "$folder" && exec wine "$paper_exe" "${paper_args[@]}" >"$run_dir/paper.out" 2>&1 </dev/null) &
paper_pid=$!
for _ in $(seq 1 600); do
  grep -q '^ready' "$run_dir/paper.out" 2>/dev/null && break
  kill -0 "$paper_pid" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q '^ready' "$run_dir/paper.out" 2>/dev/null; then
  echo "paper-by-hand: the paper terminal did not come up:" >&2
  tr -d '\r' <"$run_dir/paper.out" | tail -5 >&2
  exit 1
fi

other=$([ "$width" = 64 ] && echo 32 || echo 64)
cat <<EOF
The paper terminal runs (Wine prefix $WINEPREFIX, $width-bit; display $DISPLAY$([ "$headless" = 1 ] && echo ", a private Xvfb: nothing to see, everything to call")).

  host folder   $folder
  TALVIN2.dll   $width-bit, copied from $dll
  terminal.dat  $terminal_line

A host reaches it only from the same prefix. In another shell:

  export WINEPREFIX=$WINEPREFIX WINEARCH=$WINEARCH DISPLAY=$DISPLAY
  cd $folder
  wine $tool_exe status
  wine your-host.exe          # a $width-bit host, beside TALVIN2.dll and terminal.dat
EOF
if [ "$width" = 64 ]; then
  cat <<EOF
  # a 32-bit host runs in this prefix as well, with the 32-bit library beside it:
  #   a folder of its own with $build32/bin/TALVIN2.dll and this terminal.dat
EOF
else
  cat <<EOF
  # a 64-bit host cannot run in a 32-bit prefix ("Bad EXE format"): use --win64
EOF
fi
echo

if [ "$check" = 1 ]; then
  rc=0
  (cd "$folder" && timeout -k 5 60 wine "$tool_exe" status >"$run_dir/status.out" 2>&1 </dev/null) || rc=$?
  tr -d '\r' <"$run_dir/status.out" | sed 's/^/check: talvin status: /'
  [ "$rc" -eq 0 ] && echo "check: the terminal is ready for a host in this prefix" ||
    echo "check: talvin status exited $rc"
  exit "$rc"
fi

echo "Press Enter (or Ctrl-C) to end the terminal."
read -r _ || true
