#!/usr/bin/env bash
# Builds Vantra CFD with its tests into build/ and runs all of them. The real-display tests
# (label "display") run on a virtual two-monitor X display started here and stopped on exit;
# the widget tests use Qt's offscreen platform by themselves; the Wayland tests (label "wayland")
# run afterwards on headless sway, KWin and GNOME Shell in turn. Exits with ctest's status.
# Installs first only the Debian packages that are missing (scripts/install-deps.sh, which needs
# root or sudo then); with every one there it runs as a normal user.
#
#   scripts/test.sh [--sanitize] [-j N | --jobs N] [other ctest arguments, e.g. -R test_settings]
#
# --sanitize (or VANTRA_SANITIZE=1) builds with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ instead, runs the libFuzzer target on the campaign reply for a bounded time
# (when clang is there to build it), then every test; the first sanitizer report fails the run.
#
# Environment: VANTRA_TEST_JOBS (parallel tests, default 2, 1 with --sanitize), VANTRA_TEST_TIMEOUT
# (seconds per test, default 300, 600 with --sanitize), VANTRA_BUILD_DIR (default build/ or
# build-asan/), VANTRA_FUZZ_SECONDS (length of the fuzz run, default 60; 0 skips it),
# VANTRA_WAYLAND_DESKTOPS (the Wayland desktops, default "sway kwin gnome", none with --sanitize;
# empty skips them).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize="${VANTRA_SANITIZE:-0}"
for argument in "$@"; do
    [[ "$argument" == --sanitize ]] && sanitize=1
done
if [[ "$sanitize" == 1 ]]; then
    build="${VANTRA_BUILD_DIR:-$repo/build-asan}"
    timeout="${VANTRA_TEST_TIMEOUT:-600}"
    # Sanitized tests run several times slower; one at a time, a display test is not starved of
    # the CPU while it waits for the window manager, whose answers it waits for only so long.
    jobs="${VANTRA_TEST_JOBS:-1}"
else
    build="${VANTRA_BUILD_DIR:-$repo/build}"
    timeout="${VANTRA_TEST_TIMEOUT:-300}"
    jobs="${VANTRA_TEST_JOBS:-2}"
fi
fuzz_seconds="${VANTRA_FUZZ_SECONDS:-60}"
# The sanitizer run leaves them out: they test the desktops, not memory, and cost CI time.
default_desktops="sway kwin gnome"
[[ "$sanitize" == 1 ]] && default_desktops=""
wayland_desktops="${VANTRA_WAYLAND_DESKTOPS-$default_desktops}"

ctest_args=()
while (($# > 0)); do
    case "$1" in
    --sanitize) shift ;;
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
sanitizer_options=(-DVANTRA_SANITIZE=OFF -DVANTRA_FUZZ=OFF)
[[ "$sanitize" == 1 ]] && sanitizer_options=(-DVANTRA_SANITIZE=ON -DVANTRA_FUZZ=ON)
cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    "${sanitizer_options[@]}"
cmake --build "$build" -j "$(nproc)"

status=0
if [[ "$sanitize" == 1 ]]; then
    # Any report stops the process with a failure. Leaks are checked, less those that Qt's and
    # the system libraries' own start-up leaves at exit (scripts/sanitizer/lsan.supp).
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export LSAN_OPTIONS="suppressions=$repo/scripts/sanitizer/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

    fuzzer="$build/fuzz/fuzz_campaign_reply"
    if [[ "$fuzz_seconds" == 0 ]]; then
        echo "test.sh: fuzzing skipped (VANTRA_FUZZ_SECONDS=0)"
    elif [[ -x "$fuzzer" ]]; then
        # New inputs go to a corpus in the build tree; fuzz/corpus is only read.
        mkdir -p "$build/fuzz-corpus" "$build/fuzz-findings"
        echo "test.sh: fuzzing the campaign reply for $fuzz_seconds s (log: $build/fuzz.log)"
        if "$fuzzer" -max_total_time="$fuzz_seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -dict="$repo/fuzz/campaign_reply.dict" -artifact_prefix="$build/fuzz-findings/" \
            "$build/fuzz-corpus" "$repo/fuzz/corpus" >"$build/fuzz.log" 2>&1; then
            echo "test.sh: fuzzing found nothing ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz.log" | grep -o '[0-9]*$') runs)"
        else
            status=1
            tail -n 60 "$build/fuzz.log"
            echo "test.sh: fuzzing found a failure; the input is in $build/fuzz-findings/" >&2
        fi
    else
        echo "test.sh: no fuzz target built (clang++ missing), fuzzing skipped"
    fi
fi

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
# The display tests fail, not skip, when this display turns out unusable.
export VANTRA_VIRTUAL_DISPLAY=1
echo "test.sh: display tests run on the virtual display $DISPLAY"

ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout "$timeout" -LE wayland \
    "${ctest_args[@]}" || status=$?

# On a full run the placement test runs once more on a desktop with a single monitor.
if ((${#ctest_args[@]} == 0)); then
    "$repo/scripts/virtual-display.sh" stop >/dev/null
    "$repo/scripts/virtual-display.sh" start --single >/dev/null
    set -a
    # shellcheck disable=SC1090
    source "$display_env"
    set +a
    echo "test.sh: the placement test again on a single monitor ($DISPLAY)"
    ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout "$timeout" -R '^test_display_placement$' ||
        status=$?
fi

# The Wayland tests, on each headless Wayland desktop in turn (scripts/virtual-wayland.sh).
wayland_env="$build/vantra-test-wayland.env"
no_tests=error
((${#ctest_args[@]} == 0)) || no_tests=ignore
for desktop in $wayland_desktops; do
    started=$SECONDS
    if ! VANTRA_WAYLAND_ENV="$wayland_env" "$repo/scripts/virtual-wayland.sh" start "$desktop" >/dev/null; then
        echo "test.sh: the $desktop desktop did not start" >&2
        status=1
        continue
    fi
    echo "test.sh: the Wayland tests on $desktop"
    (
        set -a
        # shellcheck disable=SC1090
        source "$wayland_env"
        set +a
        export VANTRA_WAYLAND_PROMISED=1
        ctest --test-dir "$build" --output-on-failure --no-tests="$no_tests" --timeout "$timeout" -L wayland \
            "${ctest_args[@]}"
    ) || status=1
    VANTRA_WAYLAND_ENV="$wayland_env" "$repo/scripts/virtual-wayland.sh" stop >/dev/null || true
    echo "test.sh: the Wayland tests on $desktop took $((SECONDS - started)) s"
done
exit "$status"
