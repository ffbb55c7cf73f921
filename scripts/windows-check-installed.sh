#!/usr/bin/env bash
# Checks the Windows installer and the installed program end to end, under Wine on the virtual
# two-monitor display (scripts/virtual-display.sh), in a Wine prefix made for the check:
#  - "setup.exe /S /TENANT=... /DOMAIN=... /SCHEME=..." installs silently: the program in
#    C:\Program Files\Vantra CFD, the Start-menu shortcut, the autostart entry in the machine's Run
#    key, the entry in Apps & features, the connection settings and a display id for all users in
#    HKLM\Software\Vantra\vantra-cfd;
#  - with only those machine-wide settings (none of the user's own) and the demo campaign service (tools/demo_service, built
#    natively, on 127.0.0.1), vantra-cfd.exe goes full screen on the secondary monitor and shows a
#    served picture (the screen's pixels), then plays the served MP4 there (the monitor's centre
#    green, then blue, at the times the video has them), its window carries the program's icon, its
#    icon is in the system tray (trayer), the screen saver is held off (SetThreadExecutionState, as
#    far as Wine reports it);
#  - on the chain's broker (Debian's mosquitto on 127.0.0.1 with TLS, a password file and the ACL
#    of docs/monitoring.md, set up by scripts/windows-check-broker.sh) and with its settings given
#    machine-wide, the program publishes its retained availability "online" and its status with a
#    verdict, which an office subscriber reads; after the program's end the availability is "offline";
#  - "Settings" (the tray menu's command, from a second start with --settings) brings the page to
#    the primary monitor, releases the hold, and "Save Settings" writes to the registry;
#  - a second start and the autostart entry (a logon, which Wine's wineboot stands for) hand over
#    to the running program over its named pipe: they end with status 0 and its minimised window
#    comes back, in front;
#  - the end of the session (WM_ENDSESSION) ends the program with status 0 and no partial file;
#  - the uninstaller removes every file and key the installer made.
# Exits non-zero at the first check that fails, saying which. Wine's video renderer takes no frame
# of Wine's own decoders: the program runs with Qt's software video sink switched on
# (WINEQT_WMF_SOFTWARE_VIDEO_SINK=1, which Wine hands it as QT_WMF_SOFTWARE_VIDEO_SINK), as the
# installed program never has it by itself.
#
#   scripts/windows-check-installed.sh [INSTALLER]   (default: what scripts/windows-build.sh made)
#
# Environment: VANTRA_CHECK_PORT (the demo service's port, default 8798), VANTRA_XVFB_ENV (the
# virtual display's env file, default a private one), VANTRA_BUILD_DIR (the Linux build with the
# demo service, default build/; the service is built there when missing), VANTRA_WINDOWS_BUILD_DIR.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
windows_build="${VANTRA_WINDOWS_BUILD_DIR:-$repo/build-windows}"
linux_build="${VANTRA_BUILD_DIR:-$repo/build}"
port="${VANTRA_CHECK_PORT:-8798}"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantra-windows-check.XXXXXX")
say() { echo "windows-check-installed: $*" >&2; }
fail() {
    say "FAILED: $*"
    if [[ -n "${DISPLAY:-}" ]] && timeout 10 import -window root "$windows_build/windows-check-failure.png" 2>/dev/null; then
        say "the screen then: $windows_build/windows-check-failure.png"
    fi
    if [[ -s "$work/program.out" ]]; then
        say "the program's last console lines:"
        tail -n 20 "$work/program.out" >&2
    fi
    exit 1
}
# shellcheck source=scripts/windows-check-broker.sh
source "$repo/scripts/windows-check-broker.sh"

installer=${1:-}
if [[ -z "$installer" ]]; then
    installers=("$windows_build"/vantra-cfd-*-setup.exe)
    installer=${installers[0]}
fi
[[ -f "$installer" ]] || fail "no installer at $installer (scripts/windows-build.sh makes it)"

service="$linux_build/tools/demo_service/vantra-demo-service"
if [[ ! -x "$service" ]]; then
    say "building the demo campaign service into $linux_build"
    generator=()
    [[ -f "$linux_build/CMakeCache.txt" ]] || generator=(-G Ninja)
    cmake -S "$repo" -B "$linux_build" "${generator[@]}" >/dev/null
    cmake --build "$linux_build" --target vantra-demo-service >/dev/null
fi

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VANTRA_XVFB_ENV="${VANTRA_XVFB_ENV:-$work/xvfb.env}"
program_pid="" service_pid="" display_started=no
# shellcheck disable=SC2317 # called through the traps
cleanup() {
    trap - EXIT INT TERM
    if [[ -d "$WINEPREFIX" ]]; then
        wineserver --kill 2>/dev/null || true
    fi
    broker_stop
    for pid in "$program_pid" "$service_pid"; do
        if [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null || true
        fi
    done
    if [[ "$display_started" == yes ]]; then
        "$repo/scripts/virtual-display.sh" stop || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Polls a check for up to a minute (a loaded machine starts slowly).
poll() {
    local deadline=$((SECONDS + 60))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}
wait_until() {
    local what=$1
    shift
    poll "$@" || fail "$what"
}

"$repo/scripts/virtual-display.sh" start >/dev/null
display_started=yes
set -a
# shellcheck disable=SC1090
source "$VANTRA_XVFB_ENV"
set +a
"$repo/scripts/wine-prefix.sh" "$WINEPREFIX"
# A session, as after a logon: Windows' shell runs throughout, and so does Wine's desktop process
# (explorer.exe, which shows the tray icons) while a program waits here for input that never comes.
# Without one it ends and starts again between programs, and an icon handed to one on its way out
# is lost.
mkfifo "$work/session"
wine cmd <"$work/session" >/dev/null 2>&1 &
exec 8>"$work/session"

# The video: 3 s green, then 3 s blue (H.264 in MP4, made here: Wine has no ffmpeg).
video_stretch_s=3
ffmpeg -hide_banner -loglevel error -f lavfi -i "color=c=0x00ff00:s=320x240:d=$video_stretch_s:r=25" \
    -f lavfi -i "color=c=0x0000ff:s=320x240:d=$video_stretch_s:r=25" -filter_complex '[0][1]concat=n=2' \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$work/green-blue.mp4" || fail "ffmpeg could not make the video"
"$service" --port "$port" --pictures 2 --video "$work/green-blue.mp4" </dev/null >"$work/service.log" 2>&1 &
service_pid=$!
wait_until "the demo service did not start (port $port)" grep -q '^Demo campaign service on ' "$work/service.log"

# What the prefix holds before the installation, less the user's own files, which stay.
drive_files() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./users -prune -o -print | sort)
}
drive_files >"$work/files-before"

# --- installation, with the settings for all users of the PC
wine "$installer" /S /TENANT=127 "/DOMAIN=0.0.1:$port" /SCHEME=http:// || fail "the installer ended with status $?"
program_dir="$WINEPREFIX/drive_c/Program Files/Vantra CFD"
for file in vantra-cfd.exe uninstall.exe Qt6Core.dll libstdc++-6.dll libwinpthread-1.dll platforms/qwindows.dll \
    imageformats/qjpeg.dll imageformats/qwebp.dll imageformats/qsvg.dll tls/qschannelbackend.dll \
    Qt6Multimedia.dll multimedia/windowsmediaplugin.dll swscale-6.dll avutil-57.dll libjpeg-62.dll \
    libmosquitto.dll libssl-3-x64.dll libcrypto-3-x64.dll \
    data/app_assets/assets/icon/icon.ico; do
    [[ -f "$program_dir/$file" ]] || fail "not installed: C:\\Program Files\\Vantra CFD\\${file//\//\\}"
done
[[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vantra CFD.lnk" ]] ||
    fail "no Start-menu shortcut"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantra CFD'
wine reg query "$run_key" /v 'Vantra CFD' 2>/dev/null | grep -qF '"C:\Program Files\Vantra CFD\vantra-cfd.exe"' ||
    fail "no autostart entry in $run_key"
wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no $uninstall_key"
machine_key='HKLM\Software\Vantra\vantra-cfd'
for setting in scheme=http:// tenant=127 domain="0.0.1:$port"; do
    wine reg query "$machine_key" /v "${setting%%=*}" 2>/dev/null | tr -d '\r' |
        grep -qE "REG_SZ +${setting#*=}\$" || fail "the installer did not store ${setting} in $machine_key"
done
wine reg query "$machine_key" /v displayId 2>/dev/null | grep -qE 'REG_SZ +\{[0-9A-Fa-f-]{36}\}' ||
    fail "the installer gave the PC no display id in $machine_key"
say "installed silently: program, shortcut, autostart entry, uninstall entry, settings for all users"
# The program goes by the installer's display id as a plain lower-case UUID, without the braces of the
# registry's GUID: its topics, and so its login in the ACL, use that.
display_id=$(wine reg query "$machine_key" /v displayId 2>/dev/null | tr -d '\r{}' | awk '$2 == "REG_SZ" { print tolower($3) }')
broker_start 127 "$display_id"
broker_provision 127 "$display_id" "$machine_key"

# --- the running program, with the machine-wide settings only
settings_key='HKCU\Software\Vantra\vantra-cfd'
wine reg query "$settings_key" >/dev/null 2>&1 && fail "the user has settings of their own before the first run"
local_app_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
log="$local_app_data/Vantra/vantra-cfd/vantra-cfd.log"
cache="$local_app_data/Vantra/vantra-cfd/cache/pictures"

tray_icons() {
    local tray
    for tray in $(xdotool search --class '^trayer$' 2>/dev/null); do
        xwininfo -tree -id "$tray" | awk '/"explorer.exe" "explorer.exe"/ { print $1 }'
    done
}
[[ -z "$(tray_icons)" ]] || fail "the system tray holds an icon before the program runs"

# Wine's warnings of the ntdll channel include the thread execution state set.
WINEDEBUG=-all,warn+ntdll WINEQT_WMF_SOFTWARE_VIDEO_SINK=1 wine 'C:\Program Files\Vantra CFD\vantra-cfd.exe' \
    >"$work/program.out" 2>"$work/program.err" &
program_pid=$!

main_window() {
    local window
    for window in $(xdotool search --onlyvisible --name '^Vantra CFD$' 2>/dev/null); do
        if xprop -id "$window" WM_CLASS | grep -qF '"vantra-cfd.exe"'; then
            echo "$window"
            return
        fi
    done
}
geometry_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
        /Width:/{w=$NF} /Height:/{h=$NF} END{print x "," y " " w "x" h}'
}
window_on_secondary() {
    local window
    window=$(main_window)
    [[ -n "$window" && "$(geometry_of "$window")" == "1920,0 1280x1024" ]] &&
        xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN
}
wait_until "the window is not full screen on the secondary monitor (1920,0 1280x1024)" window_on_secondary

# A served picture fills the secondary monitor: the screen matches one of them, scaled to cover it.
curl -fsS "http://127.0.0.1:$port/api/campaigns/current" | grep -o 'http://[^"]*\.jpg' >"$work/pictures"
picture=0
while read -r url; do
    picture=$((picture + 1))
    curl -fsS "$url" -o "$work/picture-$picture.jpg"
    /usr/bin/convert "$work/picture-$picture.jpg" -resize '1280x1024^' -gravity center -extent 1280x1024 \
        "$work/expected-$picture.png"
done <"$work/pictures"
((picture > 0)) || fail "the demo service lists no pictures"
picture_shown() {
    local expected difference
    timeout 10 import -window root -crop 1280x1024+1920+0 +repage "$work/secondary.png" 2>/dev/null || return 1
    for expected in "$work"/expected-*.png; do
        difference=$(compare -metric RMSE "$work/secondary.png" "$expected" null: 2>&1 | sed -n 's/.*(\(.*\))/\1/p')
        [[ -n "$difference" ]] && awk -v d="$difference" 'BEGIN { exit !(d < 0.06) }' && return 0
    done
    return 1
}
wait_until "the secondary monitor does not show a served picture (last screen: $work/secondary.png)" picture_shown

# The office sees the display on the chain's broker.
poll broker_availability_is online ||
    fail "the office sees no retained availability \"online\" on $broker_topics/availability (it reads \"$(broker_retained availability)\"; the broker's last lines: $(tail -n 5 "$broker_dir/mosquitto.log" | tr '\n' ' '); the program's about the broker: $(grep -i broker "$log" | tail -n 5 | tr '\n' ' '))"
poll broker_status_has_verdict ||
    fail "the office sees no retained status with a verdict on $broker_topics/status: \"$(broker_retained status)\""
say "broker: the office sees $broker_topics online over TLS, its status $(broker_retained status | python3 -c 'import json, sys; print(json.load(sys.stdin)["state"])')"

# The served video follows the pictures: at the secondary monitor's centre its green, then its blue,
# each for about the length it has in the video, then a picture again.
centre_colour() {
    local r g b
    read -r r g b < <(timeout 10 import -window root -crop 1x1+2560+512 +repage -depth 8 rgb:- 2>/dev/null |
        od -An -tu1) || return 1
    if ((r < 60 && g > 195 && b < 60)); then
        echo green
    elif ((r < 60 && g < 60 && b > 195)); then
        echo blue
    else
        echo other
    fi
}
centre_is() { [[ "$(centre_colour)" == "$1" ]]; }
centre_is_not() { [[ "$(centre_colour)" != "$1" ]]; }
wait_until "the secondary monitor's centre never turns the video's green" centre_is green
green_at=$EPOCHREALTIME
wait_until "the secondary monitor's centre does not turn from the video's green to its blue" centre_is_not green
blue_at=$EPOCHREALTIME
centre_is blue || fail "after the video's green the secondary monitor's centre is not its blue"
wait_until "the video's blue stays on the secondary monitor" centre_is_not blue
blue_end=$EPOCHREALTIME
timing=$(awk -v g="$green_at" -v b="$blue_at" -v e="$blue_end" -v s="$video_stretch_s" \
    'BEGIN { printf "green %.1f s, blue %.1f s", b - g, e - b; exit !(b - g > s / 2 && b - g < s + 1.5 && e - b > s - 1 && e - b < s + 1.5) }') ||
    fail "the video's colours did not last as long as in the video (${video_stretch_s} s each): $timing"
if grep -qE 'Video .*(cannot be played|breaks off part-way)' "$log" 2>/dev/null; then
    fail "the log says the video did not play whole: $(grep 'Video ' "$log")"
fi
say "video: the served MP4 played full screen on the secondary monitor ($timing)"

# The tray icon: an icon window in trayer, which Wine's explorer.exe shows for the program (none was
# there before it started). Its picture is not compared: Wine sometimes docks an icon before
# drawing it and then leaves it blank.
tray_icon_shown() { [[ -n "$(tray_icons)" ]]; }
tray_tree() {
    local tray
    for tray in $(xdotool search --class '^trayer$' 2>/dev/null); do
        xwininfo -tree -id "$tray"
    done
}
poll tray_icon_shown || fail "no Vantra CFD icon in the system tray: $(tray_tree)"
# The window carries the program's icon, the executable's own: Wine hands it to X, whose 32x32
# picture is then the icon file's.
python3 - "$(main_window)" "$program_dir/data/app_assets/assets/icon/icon.ico" <<'EOF' ||
import subprocess, sys
window, icon_file = sys.argv[1:3]
text = subprocess.run(["xprop", "-notype", "-f", "_NET_WM_ICON", "32c", "-id", window, "_NET_WM_ICON"],
                      capture_output=True, text=True).stdout
values = [int(v) for v in text.partition("=")[2].replace("\n", "").split(",") if v.strip()]
shown = {}
while len(values) >= 2:
    width, height = values[:2]
    shown[(width, height)] = values[2:2 + width * height]
    values = values[2 + width * height:]
sizes = subprocess.run(["identify", "-format", "%w %h\n", icon_file], capture_output=True, text=True).stdout
frame = sizes.split("\n").index("32 32")
rgba = subprocess.run(["convert", f"{icon_file}[{frame}]", "-depth", "8", "rgba:-"], capture_output=True).stdout
if (32, 32) not in shown or len(rgba) != 32 * 32 * 4:
    sys.exit(1)
difference = 0
for pixel, argb in enumerate(shown[(32, 32)]):
    r, g, b, a = rgba[4 * pixel:4 * pixel + 4]
    shown_a = argb >> 24 & 255
    difference += abs(shown_a - a)
    for shift, expected in ((16, r), (8, g), (0, b)):
        difference += abs((argb >> shift & 255) * shown_a - expected * a) // 255
sys.exit(0 if difference / (32 * 32 * 4 * 255) < 0.02 else 1)
EOF
    fail "the window does not carry the program's icon"
holds=$(grep -c 'NtSetThreadExecutionState (0x80000003' "$work/program.err" || true)
((holds >= 1)) || fail "full screen did not hold off the screen saver (no SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED))"
grep -qF " [http://127.0.0.1:$port/pictures/" "$log" 2>/dev/null || fail "the log $log has no list of pictures"
say "running: full screen on the secondary monitor with a served picture, the program's icon, tray icon, screen saver held, log written"

# --- "Settings", and saving on the settings page. The tray menu's item is what the operator uses;
# a second start with --settings hands the same command over the named pipe. The check takes the
# latter: Wine sometimes docks a tray icon that never gets the pointer's clicks.
settings_status=0
timeout 60 wine 'C:\Program Files\Vantra CFD\vantra-cfd.exe' --settings >"$work/settings.out" 2>&1 ||
    settings_status=$?
((settings_status == 0)) || fail "a second start with --settings ended with status $settings_status: $(cat "$work/settings.out")"
settings_on_primary() {
    local window geometry
    window=$(main_window)
    [[ -n "$window" ]] || return 1
    geometry=$(geometry_of "$window")
    [[ "${geometry%%,*}" -lt 1920 ]] && ! xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN
}
wait_until "\"Settings\" does not bring the window, out of full screen, to the primary monitor" settings_on_primary
hold_released() { grep -q 'NtSetThreadExecutionState (0x80000000' "$work/program.err"; }
wait_until "the screen saver is still held off with the settings page in front" hold_released
# The page opens with the scheme field focused: the tenant is two fields further, "Save Settings" one more.
window=$(main_window)
window_active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$window" ]]; }
wait_until "the settings page's window is not active" window_active
xdotool key Tab Tab ctrl+a
xdotool type --delay 30 corner-shop
xdotool key Tab space
tenant_saved() { wine reg query "$settings_key" /v tenant 2>/dev/null | grep -q 'REG_SZ *corner-shop'; }
wait_until "\"Save Settings\" did not store the tenant in $settings_key" tenant_saved
say "settings page: opened on the primary monitor by a second start's command, saved to the registry"

# --- a second start, and the autostart entry at a logon, hand over to the running program
xdotool windowminimize "$window"
minimised() { xwininfo -id "$window" | grep -q 'Map State: IsUnMapped'; }
wait_until "the window cannot be minimised" minimised
second_status=0
timeout 60 wine 'C:\Program Files\Vantra CFD\vantra-cfd.exe' >"$work/second.out" 2>&1 || second_status=$?
((second_status == 0)) || fail "a second start ended with status $second_status"
grep -q 'Vantra CFD is already running: its window is brought forward.' "$work/second.out" ||
    fail "a second start did not say that it hands over: $(cat "$work/second.out")"
brought_forward() {
    xwininfo -id "$window" | grep -q 'Map State: IsViewable' && [[ "$(xdotool getactivewindow 2>/dev/null)" == "$window" ]]
}
wait_until "the running program's window did not come back in front after a second start" brought_forward
# A logon: wineboot starts what the Run keys list.
wineboot >"$work/logon.out" 2>&1
handed_over() { (($(grep -c 'Vantra CFD is already running' "$log") >= 2)); }
wait_until "the autostart entry started no program that handed over" handed_over
kill -0 "$program_pid" 2>/dev/null || fail "the running program ended: $(tail -n 5 "$work/program.out")"
say "a second start and the autostart entry handed over; the window came back in front"

# --- the end of the session
wineboot --end-session --shutdown
program_status=0
wait "$program_pid" || program_status=$?
program_pid=""
((program_status == 0)) || fail "at the end of the session the program ended with status $program_status"
grep -q "Ending at the system's request." "$log" || fail "the log does not say that the program ended at the system's request"
parts=$(find "$cache" -name '*.part' | wc -l)
((parts == 0)) || fail "$parts partial files left in $cache"
say "the end of the session ended the program with status 0, no partial file left"
broker_availability_is offline ||
    fail "after the program's end the office reads \"$(broker_retained availability)\" on $broker_topics/availability, not \"offline\""
# Said by the program itself, not by the broker for it as its will: it disconnected cleanly.
grep -qF "Client $broker_topics disconnected." "$broker_dir/mosquitto.log" ||
    fail "the program did not disconnect from the broker at its end: $(grep -F "$broker_topics" "$broker_dir/mosquitto.log" | tail -n 2 | tr '\n' ' ')"
say "broker: after the program's end the office sees $broker_topics offline, the program disconnected"

# --- uninstallation: the uninstaller copies itself to the temporary folder and runs from there
wine "C:\\Program Files\\Vantra CFD\\uninstall.exe" /S
# Its folder goes last.
uninstalled() { [[ ! -e "$program_dir" ]]; }
poll uninstalled || fail "left after uninstalling: $(find "$program_dir" | head -n 5 | tr '\n' ' ')"
wine reg query "$run_key" /v 'Vantra CFD' >/dev/null 2>&1 && fail "the autostart entry is left after uninstalling"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "$uninstall_key is left after uninstalling"
wine reg query "$machine_key" >/dev/null 2>&1 && fail "$machine_key is left after uninstalling"
drive_files >"$work/files-after"
left=$(comm -13 "$work/files-before" "$work/files-after")
[[ -z "$left" ]] || fail "left after uninstalling: $left"
say "uninstalled: no file or key of the installer left; the user's settings, cache and log stay"
say "passed"
