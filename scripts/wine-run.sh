#!/usr/bin/env bash
# Runs one command inside a private 32-bit Wine prefix with its own Xvfb
# display, then removes both (see wine-env.sh):
#
#   scripts/wine-run.sh wine build/win32/tests/wine/talvin_host.exe --list
#   scripts/wine-run.sh bash -c 'wine a.exe & wine b.exe; wait'
#
# The command's exit code is passed on.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-env.sh"
talvin_wine_up || exit 1
"$@"
rc=$?
talvin_wine_down
exit "$rc"
