#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a Wine prefix made for this run (the Windows
# profile, registry and %LOCALAPPDATA% of the tests), on a virtual display of its own
# (scripts/virtual-display.sh), where the real-display tests show their windows through Wine; the
# others run offscreen. Run scripts/windows-build.sh first.
#
#   scripts/windows-test.sh [ctest arguments, e.g. -R test_settings]
#
# The test videos are made here first, with ffmpeg, by the Linux build's vantra-test-videos (built
# into VANTRA_BUILD_DIR, default build/, when missing or out of date), and handed to the tests in
# VANTRA_TEST_VIDEOS: Wine has no ffmpeg to run. Wine's video renderer takes no frame of Wine's own
# decoders, so the run switches Qt's Windows Media Foundation back-end to its software video sink
# (WINEQT_WMF_SOFTWARE_VIDEO_SINK=1: Wine hands a Windows program QT_X only as WINEQT_X); the
# program never has it on by itself.
#
# Environment: VANTRA_WINDOWS_BUILD_DIR (default build-windows/), VANTRA_TEST_JOBS (parallel tests,
# default 2), VANTRA_TEST_TIMEOUT (seconds per test, default 300). Exits with ctest's status.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VANTRA_WINDOWS_BUILD_DIR:-$repo/build-windows}"
linux_build="${VANTRA_BUILD_DIR:-$repo/build}"
say() { echo "windows-test: $*" >&2; }
[[ -f "$build/CTestTestfile.cmake" ]] || { say "no Windows build in $build (scripts/windows-build.sh)"; exit 1; }

generator=()
[[ -f "$linux_build/CMakeCache.txt" ]] || generator=(-G Ninja)
if [[ -n "${generator[*]}" ]]; then
    say "configuring the Linux build in $linux_build for the test videos"
    cmake -S "$repo" -B "$linux_build" "${generator[@]}" >/dev/null
fi
cmake --build "$linux_build" --target vantra-test-videos >/dev/null
videos="$build/test-videos"
rm -rf "$videos"
"$linux_build/tests/vantra-test-videos" "$videos" >&2
export VANTRA_TEST_VIDEOS="Z:${videos//\//\\}"
export WINEQT_WMF_SOFTWARE_VIDEO_SINK=1

export VANTRA_XVFB_ENV="$build/wine-tests-display.env"
prefix="$build/wine-tests"
session="$build/wine-tests-session"
display_started=no
# shellcheck disable=SC2317 # called through the traps
cleanup() {
    trap - EXIT INT TERM
    exec 8>&- || true
    if [[ -d "$prefix" ]]; then
        WINEPREFIX="$prefix" wineserver --kill 2>/dev/null || true
    fi
    rm -f "$session"
    if [[ "$display_started" == yes ]]; then
        "$repo/scripts/virtual-display.sh" stop || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$repo/scripts/virtual-display.sh" start >/dev/null
display_started=yes
set -a
# shellcheck disable=SC1090
source "$VANTRA_XVFB_ENV"
set +a
# A display that the real-display tests then miss is their failure, not a skip.
export VANTRA_VIRTUAL_DISPLAY=1

# The prefix that tests/CMakeLists.txt names (scripts/wine-run.sh), made afresh, with a session held
# in it for the whole run: Wine's own processes (its services, the desktop's explorer.exe) start
# with the session, not with a test, whose output CTest would otherwise wait for until they end with
# the run, the test's job slot taken meanwhile.
rm -rf "$prefix" "$prefix.lock" "$session"
"$repo/scripts/wine-prefix.sh" "$prefix"
mkfifo "$session"
WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine cmd <"$session" >/dev/null 2>&1 &
exec 8>"$session"
status=0
env -u WAYLAND_DISPLAY ctest --test-dir "$build" --output-on-failure --no-tests=error \
    -j "${VANTRA_TEST_JOBS:-2}" --timeout "${VANTRA_TEST_TIMEOUT:-300}" "$@" || status=$?
exit "$status"
