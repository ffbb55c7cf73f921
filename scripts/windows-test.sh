#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a Wine prefix made for this run (the Windows
# profile, registry and %LOCALAPPDATA% of the tests). Run scripts/windows-build.sh first.
#
#   scripts/windows-test.sh [ctest arguments, e.g. -R test_settings]
#
# Environment: VANTRA_WINDOWS_BUILD_DIR (default build-windows/), VANTRA_TEST_JOBS (parallel tests,
# default 2), VANTRA_TEST_TIMEOUT (seconds per test, default 300). Exits with ctest's status.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VANTRA_WINDOWS_BUILD_DIR:-$repo/build-windows}"
[[ -f "$build/CTestTestfile.cmake" ]] || { echo "windows-test: no Windows build in $build (scripts/windows-build.sh)" >&2; exit 1; }

# The prefix that tests/CMakeLists.txt names, made afresh by the first test (scripts/wine-run.sh).
rm -rf "$build/wine-tests" "$build/wine-tests.lock"
# Offscreen, the tests need no display; without one Wine's own windows stay off any.
env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$build" --output-on-failure --no-tests=error \
    -j "${VANTRA_TEST_JOBS:-2}" --timeout "${VANTRA_TEST_TIMEOUT:-300}" "$@"
