#!/usr/bin/env bash
# Checks the Debian package end to end, as root (CI) or with sudo: builds it (scripts/package.sh),
# runs lintian and the desktop and AppStream validators on it, installs it with apt-get, checks the
# systemd user unit (systemd-analyze verify) and the autostart entry's start, runs
# /usr/bin/vantra-cfd on the virtual two-monitor display against the demo campaign service with
# a private home, and checks that the window is full screen on the secondary monitor, that the
# tray icon is there and that the log file is written. Then it ends the program, purges the
# package and checks that none of its files is left behind.
#
# Environment: VANTRA_CHECK_PORT (the demo service's port, default 8797).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port="${VANTRA_CHECK_PORT:-8797}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantra-package-check.XXXXXX")
say() { echo "package-check: $*" >&2; }
fail() {
    say "FAILED: $*"
    exit 1
}

sudo=()
((EUID == 0)) || sudo=(sudo)

program_pid="" service_pid="" display_started=no installed=no
# shellcheck disable=SC2317 # called through the traps
cleanup() {
    trap - EXIT INT TERM
    # A process ended by the signal makes wait fail; under set -e that would end the script with
    # the signal's status although every check passed.
    for pid in "$program_pid" "$service_pid"; do
        if [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null || true
        fi
    done
    [[ "$display_started" == yes ]] && "$repo/scripts/virtual-display.sh" stop || true
    [[ "$installed" == yes ]] && "${sudo[@]}" apt-get purge -y -qq vantra-cfd >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Polls a check for up to a minute (a loaded machine starts slowly).
wait_until() {
    local what=$1
    shift
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what"
}

deb=$("$repo/scripts/package.sh" | tail -n 1)
build=$(dirname "$deb")
say "package: $deb"

lintian --fail-on error "$deb" || fail "lintian reports errors"
dpkg-deb -x "$deb" "$work/contents"
desktop-file-validate "$work"/contents/usr/share/applications/*.desktop "$work"/contents/etc/xdg/autostart/*.desktop ||
    fail "a desktop entry is not valid"
appstreamcli validate --no-net "$work"/contents/usr/share/metainfo/*.metainfo.xml >&2 ||
    fail "the AppStream metadata is not valid"

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=yes
dpkg-query -L vantra-cfd >"$work/files"
[[ "$(readlink -f /usr/bin/vantra-cfd)" == /usr/lib/vantra-cfd/vantra-cfd ]] ||
    fail "/usr/bin/vantra-cfd does not lead to /usr/lib/vantra-cfd/vantra-cfd"

export VANTRA_XVFB_ENV="$work/xvfb.env"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The systemd user unit as systemd reads it, where systemd-analyze is there: any complaint fails.
unit=/usr/lib/systemd/user/vantra-cfd.service
[[ -f "$unit" ]] || fail "no systemd user unit $unit"
if command -v systemd-analyze >/dev/null; then
    complaints=$(systemd-analyze --user verify "$unit" 2>&1) || fail "systemd-analyze verify: $complaints"
    [[ -z "$complaints" ]] || fail "systemd-analyze verify complains: $complaints"
fi
# The package's own entry: the desktop's packages put theirs beside it.
autostart_entry=$(grep '^/etc/xdg/autostart/.*\.desktop$' "$work/files") || fail "the package has no autostart entry"
autostart_exec=$(sed -n 's/^Exec=//p' "$autostart_entry")
[[ "$autostart_exec" == /usr/lib/vantra-cfd/vantra-cfd-autostart && -x "$autostart_exec" ]] ||
    fail "the autostart entry does not start /usr/lib/vantra-cfd/vantra-cfd-autostart ($autostart_exec)"
"$repo/scripts/virtual-display.sh" start >/dev/null
display_started=yes
set -a
# shellcheck disable=SC1090
source "$VANTRA_XVFB_ENV"
set +a

"$build/tools/demo_service/vantra-demo-service" --port "$port" --pictures 2 </dev/null >"$work/service.log" 2>&1 &
service_pid=$!
wait_until "the demo service did not start (port $port)" grep -q '^Demo campaign service on ' "$work/service.log"

# A private home with the demo service as the campaign service (tenant "127", domain
# "0.0.1:<port>" make the host 127.0.0.1:<port>).
home="$work/home"
mkdir -p "$home/.config/Vantra"
printf '[General]\nscheme=http://\ntenant=127\ndomain=0.0.1:%s\n' "$port" >"$home/.config/Vantra/vantra-cfd.conf"
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u WAYLAND_DISPLAY \
    HOME="$home" QT_QPA_PLATFORM=xcb /usr/bin/vantra-cfd </dev/null >"$work/program.out" 2>&1 &
program_pid=$!

window_on_secondary() {
    local window geometry
    window=$(xdotool search --onlyvisible --name '^Vantra CFD$' 2>/dev/null | head -n 1) || return 1
    [[ -n "$window" ]] || return 1
    geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
        /Width:/{w=$NF} /Height:/{h=$NF} END{print x "," y " " w "x" h}')
    [[ "$geometry" == "1920,0 1280x1024" ]] || return 1
    xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN
}
# trayer embeds each tray icon, a window of the program's class, in one of its own windows.
tray_icon_present() {
    local tray
    for tray in $(xdotool search --class '^trayer$' 2>/dev/null); do
        xwininfo -tree -id "$tray" | grep -q '("vantra-cfd" "vantra-cfd")' && return 0
    done
    return 1
}
log="$home/.local/share/Vantra/vantra-cfd/vantra-cfd.log"
log_written() { grep -q "http://127.0.0.1:$port/" "$log" 2>/dev/null; }

wait_until "the window is not full screen on the secondary monitor (1920,0 1280x1024)" window_on_secondary
wait_until "no tray icon in the system tray" tray_icon_present
wait_until "the log file $log has no list of pictures" log_written
kill -0 "$program_pid" 2>/dev/null || fail "vantra-cfd ended by itself: $(cat "$work/program.out")"
say "running: full screen on the secondary monitor, tray icon present, log written:"
sed 's/^/    /' "$log" >&2

kill -TERM "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vantra-cfd >/dev/null
installed=no
dpkg-query -W vantra-cfd >/dev/null 2>&1 && fail "dpkg still knows vantra-cfd after the purge"
left=()
while IFS= read -r path; do
    [[ -d "$path" && ! -L "$path" ]] && ! dpkg-query -S "$path" >/dev/null 2>&1 && left+=("$path")
    [[ -e "$path" || -L "$path" ]] && [[ ! -d "$path" ]] && left+=("$path")
done <"$work/files"
((${#left[@]} == 0)) || fail "left behind after the purge: ${left[*]}"
say "purged; nothing left behind"
say "passed"
