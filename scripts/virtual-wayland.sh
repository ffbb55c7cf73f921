#!/usr/bin/env bash
# A headless Wayland desktop with two outputs, for the Wayland tests (the X11 ones use
# virtual-display.sh).
#
#   virtual-wayland.sh start sway|kwin|gnome   start it, print WAYLAND_DISPLAY=…
#   virtual-wayland.sh stop                    stop exactly what start started
#
# Each desktop has its own session bus (and GNOME a system bus), started here, and XWayland:
#   sway   sway 1.7 on wlroots' headless back-end: HEADLESS-1 1920x1080 at 0,0 and HEADLESS-2
#          1280x1024 at 1920,0, with swaybar as the tray (a StatusNotifier host). sway refuses
#          to run as root, so started by root it runs as the user "nobody", otherwise as the
#          caller; `virtual-wayland.sh run <command>` runs a command as that user in the
#          session, as a shop's program would. Its outputs cannot be disabled;
#          `swaymsg create_output` adds one.
#   kwin   KWin 5.27 with its virtual back-end: Virtual-0 and Virtual-1, 1920x1080 each side
#          by side, no tray, the screen locker off; `kscreen-doctor output.Virtual-1.disable`
#          takes an output away. Its scripting interface on the session bus tells where a
#          window is. A copy of kwin_wayland runs: the file capability of Debian's binary
#          is refused in a container.
#   gnome  GNOME Shell 43, headless: Meta-0 1920x1080 and Meta-1 1280x1024, with the
#          AppIndicator extension as the tray, and a test extension that turns on the
#          unsafe mode in which org.gnome.Shell.Eval answers.
# The first output is the primary one. Where the desktop is goes to an env file (KEY=VALUE):
#   ${VANTRA_WAYLAND_ENV:-${XDG_RUNTIME_DIR:-/tmp}/vantra-wayland.env}
# with WAYLAND_DISPLAY (a full path, so that clients may keep a runtime folder of their own),
# DISPLAY (its XWayland), DBUS_SESSION_BUS_ADDRESS, VANTRA_DESKTOP, VANTRA_WAYLAND_RUNTIME (the
# desktop's runtime folder), VANTRA_WAYLAND_UID (the user that `run` runs commands as), the
# compositor's log and what stop ends. Clients of any user may connect to the desktop and its
# buses: the tests run as root in CI and as a normal user on a developer's machine, which needs
# no root here.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly repo
readonly env_file="${VANTRA_WAYLAND_ENV:-${XDG_RUNTIME_DIR:-/tmp}/vantra-wayland.env}"
readonly ready_timeout_s=60 # generous: a loaded CI machine starts these slowly
readonly nobody_uid=65534
# sway's user: root may not run it.
if ((EUID == 0)); then sway_uid=$nobody_uid; else sway_uid=$EUID; fi
readonly sway_uid

usage() {
    echo "usage: $(basename "$0") start sway|kwin|gnome | stop | run <command…>" >&2
    exit 2
}

say() { echo "virtual-wayland: $*" >&2; }

is_running() {
    local pid=$1 state
    [[ -n "$pid" && -r "/proc/$pid/stat" ]] || return 1
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
    [[ "$state" != "Z" && "$state" != "X" ]]
}

# Ends the process group a start began (setsid), the compositor with its children.
stop_group() {
    local pid=$1
    is_running "$pid" || return 0
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        is_running "$pid" || return 0
        sleep 0.1
    done
    say "process group $pid did not stop on TERM, killing it"
    kill -KILL -- "-$pid" 2>/dev/null || true
}

# KWin's helper that said where its XWayland is (start_kwin), if it runs.
stop_tell_display() {
    local pid_file=$1/tell-display.pid
    [[ -s "$pid_file" ]] || return 0
    kill -TERM "$(cat "$pid_file")" 2>/dev/null || true
}

wait_for() {
    local what=$1 pid=$2
    shift 2
    local deadline=$((SECONDS + ready_timeout_s))
    until "$@" >/dev/null 2>&1; do
        if ! is_running "$pid"; then
            say "the desktop exited before $what (see $log_file)"
            return 1
        fi
        if ((SECONDS >= deadline)); then
            say "timed out waiting for $what (see $log_file)"
            return 1
        fi
        sleep 0.1
    done
}

# A bus of the desktop's own that every user may use: the tests may run as root, sway's clients
# as "nobody". Its address goes to bus_address.
start_bus() {
    local type=$1 name=$2
    cat >"$state/$name.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$state/$name.socket</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
    setsid dbus-daemon --config-file="$state/$name.conf" --nofork </dev/null >>"$log_file" 2>&1 &
    bus_pids+=("$!")
    wait_for "the $name bus" "$!" test -S "$state/$name.socket"
    chmod 666 "$state/$name.socket"
    bus_address="unix:path=$state/$name.socket"
}

# The command that runs the rest of a command line as the desktop's user: nothing when that is
# the caller (only root may change its user).
desktop_user_prefix() {
    if [[ "$desktop_uid" == "$EUID" ]]; then
        as_desktop=()
    else
        as_desktop=(setpriv --reuid="$desktop_uid" --regid="$desktop_uid" --clear-groups)
    fi
}

as_desktop_user() {
    desktop_user_prefix
    "${as_desktop[@]}" "$@"
}

# sway's and KWin's XWayland say where they are to a program they start.
display_from_child() { [[ -s "$state/display" ]]; }

start_sway() {
    desktop_uid=$sway_uid
    desktop_user_prefix
    cat >"$state/sway.config" <<EOF
output HEADLESS-1 resolution 1920x1080 position 0 0
output HEADLESS-2 resolution 1280x1024 position 1920 0
focus output HEADLESS-1
bar {
    position top
    status_command true
}
exec sh -c 'echo "\$DISPLAY" > $state/display'
EOF
    chown -R "$desktop_uid" "$runtime"
    chmod 666 "$state/sway.config"
    touch "$state/display" && chown "$desktop_uid" "$state/display"
    setsid env -i HOME="$runtime" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" \
        DBUS_SESSION_BUS_ADDRESS="$session_bus" WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        "${as_desktop[@]}" sway -c "$state/sway.config" </dev/null >>"$log_file" 2>&1 &
    desktop_pid=$!
    socket="$runtime/wayland-1"
    wait_for "sway's socket" "$desktop_pid" test -S "$socket"
    sway_socket() { compgen -G "$runtime/sway-ipc.*.sock"; }
    wait_for "sway's IPC" "$desktop_pid" sway_socket
    extra_env="SWAYSOCK=$(sway_socket)"
    wait_for "the two outputs" "$desktop_pid" \
        bash -c "SWAYSOCK='$(sway_socket)' swaymsg -t get_outputs | grep -c '\"name\": \"HEADLESS' | grep -qx 2"
    wait_for "swaybar's tray" "$desktop_pid" env DBUS_SESSION_BUS_ADDRESS="$session_bus" \
        dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered
    wait_for "XWayland's display" "$desktop_pid" display_from_child
    # XWayland runs as "nobody" too when root started it; the tests' X11 clients run as root.
    if [[ "$desktop_uid" != "$EUID" ]]; then
        env DISPLAY="$(cat "$state/display")" "${as_desktop[@]}" \
            xhost +si:localuser:root >>"$log_file" 2>&1
    fi
}

start_kwin() {
    desktop_uid=$EUID
    mkdir -p "$runtime/home/.config"
    printf '[Daemon]\nAutolock=false\nLockOnResume=false\nTimeout=0\n' >"$runtime/home/.config/kscreenlockerrc"
    cp /usr/bin/kwin_wayland "$state/kwin_wayland"
    # shellcheck disable=SC2016 # the DISPLAY that KWin gives the script
    # KWin starts it in a session of its own, which the end of KWin's group leaves running: stop
    # ends it by the PID it leaves.
    printf '#!/bin/sh\necho $$ > %s/tell-display.pid\necho "$DISPLAY" > %s/display\nexec sleep infinity\n' \
        "$state" "$state" >"$state/tell-display"
    chmod +x "$state/tell-display"
    setsid env -i HOME="$runtime/home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" \
        DBUS_SESSION_BUS_ADDRESS="$session_bus" QT_QPA_PLATFORM=offscreen \
        "$state/kwin_wayland" --virtual --output-count 2 --width 1920 --height 1080 --xwayland \
        --socket wayland-kwin "$state/tell-display" \
        </dev/null >>"$log_file" 2>&1 &
    desktop_pid=$!
    socket="$runtime/wayland-kwin"
    wait_for "KWin's socket" "$desktop_pid" test -S "$socket"
    wait_for "KWin on the session bus" "$desktop_pid" env DBUS_SESSION_BUS_ADDRESS="$session_bus" \
        dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.freedesktop.DBus.Peer.Ping
    wait_for "XWayland's display" "$desktop_pid" display_from_child
}

gnome_eval() {
    env DBUS_SESSION_BUS_ADDRESS="$session_bus" gdbus call --session --dest org.gnome.Shell \
        --object-path /org/gnome/Shell --method org.gnome.Shell.Eval "$1"
}

start_gnome() {
    desktop_uid=$EUID
    local home="$runtime/home" extension="$runtime/home/.local/share/gnome-shell/extensions/vantra-test@vantra"
    mkdir -p "$home/.config/glib-2.0/settings" "$extension"
    cp "$repo/scripts/wayland/gnome-test-extension/"* "$extension/"
    # The keyfile back-end: settings without a dconf service.
    printf '%s\n' "[org/gnome/shell]" \
        "enabled-extensions=['ubuntu-appindicators@ubuntu.com', 'vantra-test@vantra']" \
        "disable-user-extensions=false" >"$home/.config/glib-2.0/settings/keyfile"
    start_bus system system-bus
    local system_bus=$bus_address
    setsid env -i HOME="$home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" GSETTINGS_BACKEND=keyfile \
        DBUS_SESSION_BUS_ADDRESS="$session_bus" DBUS_SYSTEM_BUS_ADDRESS="$system_bus" XDG_SESSION_TYPE=wayland \
        gnome-shell --headless --wayland --wayland-display wayland-gnome \
        --virtual-monitor 1920x1080 --virtual-monitor 1280x1024 </dev/null >>"$log_file" 2>&1 &
    desktop_pid=$!
    socket="$runtime/wayland-gnome"
    wait_for "GNOME Shell's socket" "$desktop_pid" test -S "$socket"
    wait_for "two monitors and the unsafe mode" "$desktop_pid" \
        bash -c "$(declare -f gnome_eval); session_bus='$session_bus'; \
            gnome_eval 'global.context.unsafe_mode && global.display.get_n_monitors()' | grep -q \"'2'\""
    wait_for "the AppIndicator tray" "$desktop_pid" env DBUS_SESSION_BUS_ADDRESS="$session_bus" \
        dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered
    # Mutter starts XWayland at the first X client; it says where, and with which key.
    gnome_eval 'imports.gi.GLib.getenv("DISPLAY")' | sed -n "s/.*'\"\(:[0-9]*\)\"'.*/\1/p" >"$state/display"
    local xauthority
    xauthority=$(gnome_eval 'imports.gi.GLib.getenv("XAUTHORITY")' | sed -n "s/.*'\"\([^\"]*\)\"'.*/\1/p")
    extra_env="DBUS_SYSTEM_BUS_ADDRESS=$system_bus
XAUTHORITY=$xauthority"
}

start_desktop() {
    local desktop=$1
    if [[ -f "$env_file" ]]; then
        local VANTRA_WAYLAND_PID=""
        # shellcheck disable=SC1090
        source "$env_file"
        if is_running "$VANTRA_WAYLAND_PID"; then
            say "already running ($env_file); stop it first"
            exit 1
        fi
        rm -f "$env_file"
    fi
    # XWayland's sockets go there; made by a compositor that runs as another user, it would
    # keep root's X servers out. Only its owner (root, as a rule) may set its mode.
    mkdir -p /tmp/.X11-unix
    if [[ -O /tmp/.X11-unix ]]; then chmod 1777 /tmp/.X11-unix; fi

    state=$(mktemp -d "${TMPDIR:-/tmp}/vantra-wayland.XXXXXX")
    chmod 755 "$state"
    runtime="$state/runtime"
    mkdir -m 700 "$runtime"
    log_file="$state/desktop.log"
    : >"$log_file"
    bus_pids=() desktop_pid="" extra_env=""
    # shellcheck disable=SC2317 # called through the trap
    cleanup_failed_start() {
        stop_group "$desktop_pid"
        local pid
        for pid in "${bus_pids[@]}"; do stop_group "$pid"; done
        stop_tell_display "$state"
        [[ -n "${KEEP_LOG:-}" ]] || rm -rf "$state"
        rm -f "$env_file"
    }
    trap cleanup_failed_start EXIT

    start_bus session session-bus
    session_bus=$bus_address
    case "$desktop" in
    sway) start_sway ;;
    kwin) start_kwin ;;
    gnome) start_gnome ;;
    *) usage ;;
    esac

    mkdir -p "$(dirname "$env_file")"
    cat >"$env_file" <<EOF
VANTRA_DESKTOP=$desktop
WAYLAND_DISPLAY=$socket
DISPLAY=$(cat "$state/display")
DBUS_SESSION_BUS_ADDRESS=$session_bus
VANTRA_WAYLAND_RUNTIME=$runtime
VANTRA_WAYLAND_UID=$desktop_uid
VANTRA_WAYLAND_LOG=$log_file
VANTRA_WAYLAND_PID=$desktop_pid
VANTRA_WAYLAND_BUS_PIDS="${bus_pids[*]}"
VANTRA_WAYLAND_STATE=$state
$extra_env
EOF
    trap - EXIT
    say "$desktop ready, env file $env_file"
    echo "WAYLAND_DISPLAY=$socket"
}

stop_desktop() {
    if [[ ! -f "$env_file" ]]; then
        say "nothing to stop ($env_file does not exist)"
        return 0
    fi
    local VANTRA_WAYLAND_PID="" VANTRA_WAYLAND_BUS_PIDS="" VANTRA_WAYLAND_STATE="" VANTRA_DESKTOP=""
    # shellcheck disable=SC1090
    source "$env_file"
    stop_group "$VANTRA_WAYLAND_PID"
    local pid
    for pid in $VANTRA_WAYLAND_BUS_PIDS; do stop_group "$pid"; done
    stop_tell_display "$VANTRA_WAYLAND_STATE"
    [[ "$VANTRA_WAYLAND_STATE" == */vantra-wayland.* ]] && rm -rf "$VANTRA_WAYLAND_STATE"
    rm -f "$env_file"
    say "stopped $VANTRA_DESKTOP"
}

# Runs a command in the desktop's session, as the user its clients run as.
run_in_desktop() {
    [[ -f "$env_file" ]] || { say "no desktop runs ($env_file does not exist)"; exit 1; }
    set -a
    # shellcheck disable=SC1090
    source "$env_file"
    set +a
    unset VANTRA_WAYLAND_PID VANTRA_WAYLAND_BUS_PIDS
    export XDG_RUNTIME_DIR=$VANTRA_WAYLAND_RUNTIME
    # shellcheck disable=SC2153 # from the env file
    desktop_uid=$VANTRA_WAYLAND_UID
    as_desktop_user "$@"
}

(($# >= 1)) || usage
case "$1" in
start)
    (($# == 2)) || usage
    start_desktop "$2"
    ;;
stop)
    (($# == 1)) || usage
    stop_desktop
    ;;
run)
    shift
    (($# >= 1)) || usage
    run_in_desktop "$@"
    ;;
*) usage ;;
esac
