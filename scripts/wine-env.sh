# Sourceable: a private 32-bit Wine prefix and X display for one run.
#
#   source scripts/wine-env.sh
#   talvin_wine_up            # prefix, Xvfb, persistent wineserver; sets a trap
#   talvin_wine_up win64      # the same with a 64-bit prefix (WINEARCH=win64)
#   wine some.exe ...         # as often as needed, fast (server stays up)
#   talvin_wine_down          # optional: the EXIT trap does it too
#
# Everything it starts or makes is remembered and only that is removed:
# its own Xvfb by pid, its own prefix's wineserver (wineserver -k), the
# prefix folder, and the X lock / wine socket folders it caused.
#
# Environment read:
#   TALVIN_WINE_KEEPER=PATH  a Windows program (tests/wine's
#       talvin_desktop_keeper.exe) started right after boot and kept running:
#       Wine closes a desktop about 1 s after its last user process ends, and
#       the next program that touches a window then waits up to 10 s for a
#       new one. run.sh sets it; set it for any run of several programs.
#   TALVIN_WINE_KEEP=1  keeps the prefix folder for a look afterwards.

talvin_wine__log() { printf 'wine-env: %s\n' "$*" >&2; }

talvin_wine_up() {
  if [ -n "${TALVIN_WINE_UP:-}" ]; then return 0; fi
  local t0 arch=${1:-win32}
  case "$arch" in
    win32|win64) ;;
    *) talvin_wine__log "unknown prefix architecture '$arch' (win32 or win64)"; return 1;;
  esac
  t0=$(date +%s%N)

  TALVIN_WINE_DIR=$(mktemp -d /tmp/talvin-wine.XXXXXX) || return 1
  export WINEPREFIX="$TALVIN_WINE_DIR/prefix"
  export WINEARCH=$arch
  export WINEDEBUG=-all
  # No Mono or Gecko installers; no menu entries written into $HOME.
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
  unset WINELOADERNOEXEC WINESERVER 2>/dev/null || true

  # The X display first: a desktop that Wine once started without one stays
  # broken until its server restarts.
  local lockbefore
  lockbefore=$(ls -1 /tmp/.X*-lock 2>/dev/null | tr '\n' ' ')
  Xvfb -displayfd 9 -nolisten tcp -screen 0 1280x1024x24 \
       9>"$TALVIN_WINE_DIR/display" >"$TALVIN_WINE_DIR/xvfb.log" 2>&1 &
  TALVIN_XVFB_PID=$!
  local i display=""
  for i in $(seq 1 500); do
    display=$(head -n1 "$TALVIN_WINE_DIR/display" 2>/dev/null)
    [ -n "$display" ] && break
    kill -0 "$TALVIN_XVFB_PID" 2>/dev/null || break
    sleep 0.01
  done
  if [ -z "$display" ]; then
    talvin_wine__log "Xvfb did not start: $(cat "$TALVIN_WINE_DIR/xvfb.log" 2>/dev/null)"
    talvin_wine_down
    return 1
  fi
  export DISPLAY=":$display"
  TALVIN_XLOCK="/tmp/.X${display}-lock"
  TALVIN_XSOCKET="/tmp/.X11-unix/X${display}"
  case " $lockbefore " in *" $TALVIN_XLOCK "*) TALVIN_XLOCK="";; esac

  trap talvin_wine_down EXIT
  trap 'talvin_wine_down; trap - INT; kill -INT $BASHPID' INT
  trap 'talvin_wine_down; trap - TERM; kill -TERM $BASHPID' TERM
  TALVIN_WINE_UP=1

  mkdir -p "$WINEPREFIX"
  TALVIN_WINE_SOCKDIR=""

  # A persistent server: without it every wine start pays ~0.3 s and the
  # server's exit races the next start.
  wineserver -p || { talvin_wine__log "wineserver -p failed"; return 1; }
  # Debian's server makes a fresh /tmp/wine-XXXXXX for its socket and names
  # it in the prefix; that folder is this run's to remove.
  local sockname=""
  for i in $(seq 1 200); do
    sockname=$(cat "$WINEPREFIX/wineserver" 2>/dev/null)
    [ -n "$sockname" ] && break
    sleep 0.01
  done
  case "$sockname" in
    wine-?*) TALVIN_WINE_SOCKDIR="/tmp/$sockname";;
    *) talvin_wine__log "socket folder unknown; it stays in /tmp";;
  esac
  if ! wineboot -i >"$TALVIN_WINE_DIR/wineboot.log" 2>&1; then
    talvin_wine__log "wineboot -i failed: $(tail -5 "$TALVIN_WINE_DIR/wineboot.log")"
    return 1
  fi
  # Without a window manager, hiding or closing a visible window costs 2 s
  # per window unless Wine manages no windows itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 ||
    talvin_wine__log "could not set X11 Driver Managed=N"

  talvin_wine__start_keeper

  talvin_wine__log "prefix $WINEPREFIX display $DISPLAY ready in $(( ($(date +%s%N) - t0) / 1000000 )) ms"
}

talvin_wine__start_keeper() {
  TALVIN_KEEPER_PID=""
  [ -n "${TALVIN_WINE_KEEPER:-}" ] || return 0
  local i
  : >"$TALVIN_WINE_DIR/keeper.out"
  wine "$TALVIN_WINE_KEEPER" >"$TALVIN_WINE_DIR/keeper.out" 2>&1 &
  TALVIN_KEEPER_PID=$!
  for i in $(seq 1 1500); do
    grep -q '^ready' "$TALVIN_WINE_DIR/keeper.out" 2>/dev/null && return 0
    kill -0 "$TALVIN_KEEPER_PID" 2>/dev/null || break
    sleep 0.01
  done
  talvin_wine__log "desktop keeper did not start: $(cat "$TALVIN_WINE_DIR/keeper.out")"
}

# Ends every Windows process of the prefix and starts its server (and the
# desktop keeper) afresh: for after a test that may have left programs or
# windows behind. About 1 s.
talvin_wine_reset() {
  [ -n "${TALVIN_WINE_UP:-}" ] || return 1
  if [ -n "${TALVIN_KEEPER_PID:-}" ]; then
    kill "$TALVIN_KEEPER_PID" 2>/dev/null || true
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  [ -n "${TALVIN_KEEPER_PID:-}" ] && wait "$TALVIN_KEEPER_PID" 2>/dev/null
  wineserver -p || { talvin_wine__log "wineserver -p failed"; return 1; }
  talvin_wine__start_keeper
}

talvin_wine_down() {
  [ -n "${TALVIN_WINE_DIR:-}" ] || return 0
  trap - EXIT
  if [ -n "${TALVIN_KEEPER_PID:-}" ]; then
    kill "$TALVIN_KEEPER_PID" 2>/dev/null || true
    wait "$TALVIN_KEEPER_PID" 2>/dev/null || true
  fi
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -n "${TALVIN_XVFB_PID:-}" ]; then
    kill "$TALVIN_XVFB_PID" 2>/dev/null || true
    wait "$TALVIN_XVFB_PID" 2>/dev/null || true
    # Xvfb removes its lock and socket on a clean exit; a killed one may not.
    if [ -n "${TALVIN_XLOCK:-}" ] && [ -f "$TALVIN_XLOCK" ] &&
       [ "$(tr -d ' \n' <"$TALVIN_XLOCK" 2>/dev/null)" = "$TALVIN_XVFB_PID" ]; then
      rm -f "$TALVIN_XLOCK" "$TALVIN_XSOCKET"
    fi
  fi
  if [ -n "${TALVIN_WINE_SOCKDIR:-}" ] && [ -d "$TALVIN_WINE_SOCKDIR" ]; then
    rm -rf "$TALVIN_WINE_SOCKDIR"
  fi
  if [ "${TALVIN_WINE_KEEP:-0}" = 1 ]; then
    talvin_wine__log "kept $TALVIN_WINE_DIR"
  else
    rm -rf "$TALVIN_WINE_DIR"
  fi
  unset TALVIN_WINE_DIR TALVIN_WINE_UP TALVIN_XVFB_PID TALVIN_KEEPER_PID TALVIN_XLOCK TALVIN_XSOCKET \
        TALVIN_WINE_SOCKDIR
}

# A Windows path for a Unix path, by Wine's drive Z: (the file system root).
talvin_winpath() {
  local p
  p=$(readlink -f "$1" 2>/dev/null || printf '%s' "$1")
  printf 'Z:%s' "$p" | tr '/' '\\'
}
