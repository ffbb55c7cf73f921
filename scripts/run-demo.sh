#!/usr/bin/env bash
# Builds Vantra CFD and shows it with a demo campaign served on this machine. Installs first only
# the Debian packages that are missing (scripts/install-deps.sh, which needs root or sudo then);
# with every one there it runs as a normal user.
#
# With a display ($DISPLAY or $WAYLAND_DISPLAY set) the program runs in the foreground until
# it is closed or Ctrl+C is pressed. Without one it runs on a virtual two-monitor display
# for a few seconds and leaves screenshots in demo-output/.
#
# The program runs with its own demo profile under build/demo-profile/ (home, settings and
# picture cache), so an operator's real settings and cache are never read or touched.
#
# Arguments are passed on to vantra-cfd.
# Environment: VANTRA_DEMO_PORT (default 8787), VANTRA_DEMO_SECONDS (headless run time,
# default 12), VANTRA_DEMO_PICTURES (default 4), VANTRA_BUILD_DIR (default build/; the
# demo profile lives in it).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VANTRA_BUILD_DIR:-$repo/build}"
profile="$build/demo-profile"
output="$repo/demo-output"
port="${VANTRA_DEMO_PORT:-8787}"
run_seconds="${VANTRA_DEMO_SECONDS:-12}"
picture_count="${VANTRA_DEMO_PICTURES:-4}"

say() { echo "run-demo: $*" >&2; }

is_alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ "$state" != "Z" && "$state" != "X" ]]
}

stop_child() {
    local pid=$1
    [[ -n "$pid" ]] || return 0
    if is_alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            is_alive "$pid" || break
            sleep 0.1
        done
        is_alive "$pid" && kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null || true
}

program_pid=""
service_pid=""
display_started=no
private_runtime_dir=""
# shellcheck disable=SC2317 # called through the traps
cleanup() {
    trap - EXIT INT TERM
    stop_child "$program_pid"
    stop_child "$service_pid"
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
cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vantra-cfd vantra-demo-service -j "$(nproc)"

if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    private_runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/vantra-demo-runtime.XXXXXX")
    export XDG_RUNTIME_DIR="$private_runtime_dir"
fi
mkdir -p "$output"

# A fresh demo profile each run: no stale settings or cached pictures from an earlier demo.
rm -rf "$profile"
mkdir -p "$profile/.config/Vantra" "$profile/.cache" "$profile/.local/share"
# The program asks scheme + tenant + "." + domain + "/api/campaigns/current". Splitting the
# loopback address as tenant "127" and domain "0.0.1:<port>" makes that host 127.0.0.1:<port>,
# the demo service, without any name resolution.
cat >"$profile/.config/Vantra/vantra-cfd.conf" <<EOF
[General]
scheme=http://
tenant=127
domain=0.0.1:$port
EOF

service_log="$output/demo-service.log"
"$build/tools/demo_service/vantra-demo-service" --port "$port" --pictures "$picture_count" \
    </dev/null > >(tee "$service_log") 2>&1 &
service_pid=$!
for _ in $(seq 200); do
    grep -q '^Demo campaign service on ' "$service_log" 2>/dev/null && break
    if ! is_alive "$service_pid"; then
        say "the demo service did not start (see $service_log); if port $port is taken, set VANTRA_DEMO_PORT"
        exit 1
    fi
    sleep 0.05
done
grep -q '^Demo campaign service on ' "$service_log" || { say "the demo service did not get ready"; exit 1; }

# Keep the X authority of a real desktop reachable once HOME points into the demo profile.
if [[ -z "${XAUTHORITY:-}" && -f "$HOME/.Xauthority" ]]; then
    export XAUTHORITY="$HOME/.Xauthority"
fi
# Always started in the background: exec makes the job's PID the program's own, so that
# stopping the job stops the program.
run_program() {
    HOME="$profile" XDG_CONFIG_HOME="$profile/.config" XDG_CACHE_HOME="$profile/.cache" \
        XDG_DATA_HOME="$profile/.local/share" exec "$build/src/vantra-cfd" "$@"
}

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    say "starting Vantra CFD on your display; close it or press Ctrl+C to stop the demo"
    run_program "$@" &
    program_pid=$!
    status=0
    wait "$program_pid" || status=$?
    program_pid=""
    exit "$status"
fi

display_env="$build/vantra-demo-xvfb.env"
export VANTRA_XVFB_ENV="$display_env"
"$repo/scripts/virtual-display.sh" start >/dev/null
display_started=yes
set -a
# shellcheck disable=SC1090
source "$display_env"
set +a
say "no display: running on the virtual display $DISPLAY for $run_seconds s"

program_log="$output/vantra-cfd.log"
QT_QPA_PLATFORM=xcb run_program "$@" </dev/null >"$program_log" 2>&1 &
program_pid=$!
deadline=$((SECONDS + run_seconds))
while ((SECONDS < deadline)); do
    if ! is_alive "$program_pid"; then
        say "vantra-cfd exited early; its output:"
        cat "$program_log" >&2
        exit 1
    fi
    sleep 0.2
done

import -window root "$output/screenshot.png"
# Debian's ImageMagick by its path: another "convert" may come first in PATH.
/usr/bin/convert "$output/screenshot.png" -crop 1280x1024+1920+0 +repage "$output/secondary.png"
cleanup

echo "Screenshots of the demo:"
echo "  whole screen:      $output/screenshot.png"
echo "  secondary monitor: $output/secondary.png"
echo "Logs: $program_log, $service_log"
