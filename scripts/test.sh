#!/usr/bin/env bash
# Builds Vantra CFD with its tests into build/ and runs all of them. The real-display tests
# (label "display") run on a virtual two-monitor X display started here and stopped on exit;
# the widget tests use Qt's offscreen platform by themselves. Exits with ctest's status.
#
#   scripts/test.sh [-j N | --jobs N] [other ctest arguments, e.g. -R test_settings]
#
# Environment: VANTRA_TEST_JOBS (parallel tests, default 2), VANTRA_TEST_TIMEOUT (seconds
# per test, default 300), VANTRA_BUILD_DIR (default build/).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VANTRA_BUILD_DIR:-$repo/build}"
jobs="${VANTRA_TEST_JOBS:-2}"
timeout="${VANTRA_TEST_TIMEOUT:-300}"

ctest_args=()
while (($# > 0)); do
    case "$1" in
    -j | --jobs)
        (($# >= 2)) || { echo "test.sh: $1 needs a number" >&2; exit 2; }
        jobs=$2
        shift 2
        ;;
    -j*) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    *) ctest_args+=("$1"); shift ;;
    esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: the number of jobs must be a positive number, not '$jobs'" >&2; exit 2; }

display_started=no
private_runtime_dir=""
# shellcheck disable=SC2317 # called through the traps
cleanup() {
    if [[ "$display_started" == yes ]]; then
        "$repo/scripts/virtual-display.sh" stop || true
    fi
    if [[ -n "$private_runtime_dir" ]]; then
        rm -rf "$private_runtime_dir"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$repo/scripts/install-deps.sh"

generator=()
[[ -f "$build/CMakeCache.txt" ]] || generator=(-G Ninja)
cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$build" -j "$(nproc)"

# Qt wants a private runtime directory; CI and root shells often have none.
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    private_runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/vantra-test-runtime.XXXXXX")
    export XDG_RUNTIME_DIR="$private_runtime_dir"
fi

# Always the virtual display, even on a desktop: the display tests expect its two monitors.
display_env="$build/vantra-test-xvfb.env"
export VANTRA_XVFB_ENV="$display_env"
"$repo/scripts/virtual-display.sh" start >/dev/null
display_started=yes
set -a
# shellcheck disable=SC1090
source "$display_env"
set +a
unset WAYLAND_DISPLAY
echo "test.sh: display tests run on the virtual display $DISPLAY"

status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout "$timeout" "${ctest_args[@]}" || status=$?
exit "$status"
