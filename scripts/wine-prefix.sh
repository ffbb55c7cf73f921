#!/usr/bin/env bash
# Makes a fresh Wine prefix for running Vantra CFD's Windows build: the Windows tests
# (scripts/wine-run.sh) and the installed program's check (scripts/windows-check-installed.sh).
#
#   scripts/wine-prefix.sh DIRECTORY
#
# Whatever is in DIRECTORY goes. Wine then sees the two monitors of the virtual display
# (scripts/virtual-display.sh) and a crashing program ends instead of waiting in a dialog.
set -euo pipefail

(($# == 1)) || { echo "usage: $(basename "$0") DIRECTORY" >&2; exit 2; }
command -v wine >/dev/null || { echo "wine-prefix: wine is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

export WINEPREFIX
WINEPREFIX=$(realpath -m "$1")
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono and no Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineboot --init >/dev/null 2>&1 || { echo "wine-prefix: wineboot could not make $WINEPREFIX" >&2; exit 1; }
# With RandR Wine sees only the X screen's one output; through Xinerama it sees both monitors of
# the virtual display, the first defined (the left one) as the primary.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /t REG_SZ /d N /f >/dev/null
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
# The registry reaches the disk only when the prefix's server ends.
wineserver --wait
