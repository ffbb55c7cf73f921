#!/usr/bin/env bash
# A virtual X display for the real-display tests and the demo.
#
#   virtual-display.sh start [--single]   start it, print DISPLAY=:N
#   virtual-display.sh stop               stop exactly what start started
#
# start runs Xvfb on a free display number with two monitors side by side:
#   VIRTUAL-1  1920x1080 at 0,0     (primary)
#   VIRTUAL-2  1280x1024 at 1920,0  (the customer-facing secondary monitor)
# (--single: only VIRTUAL-1), then the openbox window manager (full screen needs one) and
# the trayer system tray at the bottom left of the primary monitor, so it never covers the
# secondary one. Qt 6.4 takes a screen's available geometry from _NET_WORKAREA only when
# there is a single screen: with two monitors both report their full geometry; with
# --single the primary's is 1920x1056 (the tray's 24 px strut).
#
# Where the display is, and what to stop, goes to an env file (KEY=VALUE lines):
#   ${VANTRA_XVFB_ENV:-${XDG_RUNTIME_DIR:-/tmp}/vantra-xvfb.env}
# Set VANTRA_XVFB_ENV to run more than one display at once. The programs' output goes to
# the same path with .log instead of .env. Use it with:
#   scripts/virtual-display.sh start && set -a && source <env file> && set +a
set -euo pipefail

readonly env_file="${VANTRA_XVFB_ENV:-${XDG_RUNTIME_DIR:-/tmp}/vantra-xvfb.env}"
readonly log_file="${env_file%.env}.log"
readonly ready_timeout_s=60 # generous: a loaded CI machine starts these slowly

usage() {
    echo "usage: $(basename "$0") start [--single] | stop" >&2
    exit 2
}

say() { echo "virtual-display: $*" >&2; }

# True while the process runs as the named program; a zombie or a reused PID does not count.
is_running() {
    local pid=$1 name=$2 state comm
    [[ -n "$pid" && -r "/proc/$pid/stat" ]] || return 1
    comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
    [[ "$comm" == "$name" ]] || return 1
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
    [[ "$state" != "Z" && "$state" != "X" ]]
}

# By the pid alone, for a child just started: it keeps its pid until reaped, and until its exec
# it still bears the shell's name.
is_alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ -n "$state" && "$state" != "Z" && "$state" != "X" ]]
}

stop_process() {
    local pid=$1 name=$2
    is_running "$pid" "$name" || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        is_running "$pid" "$name" || return 0
        sleep 0.1
    done
    say "$name ($pid) did not stop on TERM, killing it"
    kill -KILL "$pid" 2>/dev/null || true
}

# Polls a command until it succeeds; fails after the timeout or when the watched process died.
wait_for() {
    local what=$1 pid=$2 name=$3
    shift 3
    local deadline=$((SECONDS + ${wait_timeout_s:-$ready_timeout_s}))
    until "$@" >/dev/null 2>&1; do
        if ! is_alive "$pid"; then
            say "$name exited before $what (see $log_file)"
            return 1
        fi
        if ((SECONDS >= deadline)); then
            say "timed out waiting for $what (see $log_file)"
            return 1
        fi
        sleep 0.05
    done
}

root_property() { xprop -root "$1" 2>/dev/null; }

openbox_manages_display() { root_property _OPENBOX_PID | grep -qx "_OPENBOX_PID(CARDINAL) = $1"; }

# trayer's panel counts as ready once openbox has taken its strut off the work area.
tray_reserves_space() {
    local area
    area=$(root_property _NET_WORKAREA) || return 1
    [[ "$area" =~ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+) ]] || return 1
    ((BASH_REMATCH[4] < screen_height))
}

tray_is_managed() {
    local id
    for id in $(xdotool search --classname '^panel$' 2>/dev/null); do
        root_property _NET_CLIENT_LIST | grep -q "$(printf '0x%x' "$id")" && return 0
    done
    return 1
}

start_display() {
    local single=$1

    if [[ -f "$env_file" ]]; then
        local DISPLAY="" VANTRA_XVFB_PID=""
        # shellcheck disable=SC1090
        source "$env_file"
        if is_running "$VANTRA_XVFB_PID" Xvfb; then
            say "already running on DISPLAY=$DISPLAY ($env_file); stop it first"
            exit 1
        fi
        rm -f "$env_file"
    fi
    mkdir -p "$(dirname "$env_file")"
    : >"$log_file"

    # Globals, not locals: the EXIT trap may run after this function has unwound.
    xvfb_pid="" openbox_pid="" trayer_pid=""
    display_fd_file=$(mktemp "${TMPDIR:-/tmp}/vantra-xvfb-display.XXXXXX")
    # shellcheck disable=SC2317 # called through the trap
    cleanup_failed_start() {
        stop_process "$trayer_pid" trayer
        stop_process "$openbox_pid" openbox
        stop_process "$xvfb_pid" Xvfb
        rm -f "$display_fd_file" "$env_file"
    }
    trap cleanup_failed_start EXIT

    local screen_size=3200x1080
    [[ "$single" == yes ]] && screen_size=1920x1080
    screen_height=1080

    # -noreset: without it the server resets when its last client leaves, and the monitors
    # set below vanish. -displayfd picks a free display number without racing anyone.
    setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${screen_size}x24" -dpi 96 \
        3>"$display_fd_file" </dev/null >>"$log_file" 2>&1 &
    xvfb_pid=$!
    wait_for "the X server" "$xvfb_pid" Xvfb grep -q '^[0-9][0-9]*$' "$display_fd_file"
    DISPLAY=":$(head -n1 "$display_fd_file")"
    export DISPLAY
    rm -f "$display_fd_file"
    wait_for "the X server to answer" "$xvfb_pid" Xvfb xdpyinfo

    # Xvfb has one RandR output, "screen". The primary monitor owns it (so --primary on the
    # output makes that monitor Qt's primary screen); the secondary monitor has no output.
    # Qt 6 reads RandR monitors, so it sees exactly these two screens, named as here.
    xrandr --setmonitor VIRTUAL-1 1920/508x1080/286+0+0 screen >/dev/null
    if [[ "$single" != yes ]]; then
        xrandr --setmonitor VIRTUAL-2 1280/339x1024/271+1920+0 none >/dev/null
    fi
    xrandr --output screen --primary
    local expected_monitors=2
    [[ "$single" == yes ]] && expected_monitors=1
    wait_for "the monitors" "$xvfb_pid" Xvfb \
        bash -c "xrandr --listmonitors | grep -qx 'Monitors: $expected_monitors'"

    setsid openbox --sm-disable </dev/null >>"$log_file" 2>&1 &
    openbox_pid=$!
    wait_for "openbox" "$openbox_pid" openbox openbox_manages_display "$openbox_pid"

    # Bottom left of the primary monitor, as wide as its icons: the secondary monitor ends
    # at y=1024, above the panel, so its work area stays whole.
    # Now and then (seen on loaded machines, about once in some dozens of starts) trayer runs
    # but its panel is never managed: what the display shows then goes to the log, and another
    # trayer takes its place, three in all.
    local attempt
    for attempt in 1 2 3; do
        setsid trayer --edge bottom --align left --widthtype request --height 24 --monitor primary \
            --SetDockType true --SetPartialStrut true --expand true --transparent false \
            </dev/null >>"$log_file" 2>&1 &
        trayer_pid=$!
        if wait_timeout_s=20 wait_for "the trayer panel" "$trayer_pid" trayer tray_is_managed; then
            break
        fi
        echo "virtual-display: trayer's panel not managed (start $attempt of 3): panels" \
            "$(xdotool search --classname '^panel$' 2>&1 | tr '\n' ' ')," \
            "$(root_property _NET_CLIENT_LIST 2>&1)" >>"$log_file"
        stop_process "$trayer_pid" trayer
        trayer_pid=""
        ((attempt < 3)) || return 1
        say "starting trayer again"
    done
    wait_for "the tray's strut" "$trayer_pid" trayer tray_reserves_space

    cat >"$env_file" <<EOF
DISPLAY=$DISPLAY
VANTRA_XVFB_PID=$xvfb_pid
VANTRA_OPENBOX_PID=$openbox_pid
VANTRA_TRAYER_PID=$trayer_pid
VANTRA_XVFB_LOG=$log_file
EOF
    trap - EXIT
    say "ready, env file $env_file"
    echo "DISPLAY=$DISPLAY"
}

stop_display() {
    if [[ ! -f "$env_file" ]]; then
        say "nothing to stop ($env_file does not exist)"
        return 0
    fi
    local DISPLAY="" VANTRA_XVFB_PID="" VANTRA_OPENBOX_PID="" VANTRA_TRAYER_PID=""
    # shellcheck disable=SC1090
    source "$env_file"
    stop_process "$VANTRA_TRAYER_PID" trayer
    stop_process "$VANTRA_OPENBOX_PID" openbox
    stop_process "$VANTRA_XVFB_PID" Xvfb
    rm -f "$env_file"
    say "stopped DISPLAY=$DISPLAY"
}

(($# >= 1)) || usage
case "$1" in
start)
    single=no
    shift
    for arg in "$@"; do
        case "$arg" in
        --single) single=yes ;;
        *) usage ;;
        esac
    done
    start_display "$single"
    ;;
stop)
    (($# == 1)) || usage
    stop_display
    ;;
*) usage ;;
esac
