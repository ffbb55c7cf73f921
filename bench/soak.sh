#!/usr/bin/env bash
# Resident memory of the program over a long run: a 10 s 1080p H.264 video and two pictures in
# rotation, a refresh (the tray's "Refresh Images", by a second start) every 20 s, VmRSS sampled
# every 10 s. Prints every sample, then the slope over the last 20 minutes and the plateau.
#
#   bench/soak.sh [--minutes N] [--cores LIST] [--cfd PATH] [--video 1080p-h264|4k-hevc]
#
# --minutes: length of the run (default 30; the slope wants more than 20). --cores: a CPU list
# for taskset (e.g. 0,1), default all. --cfd: the program (default build/src/vantra-cfd).
# --video: the video of the rotation, 10 s of 1080p H.264 (the default) or of 4K (3840×2160) HEVC.
# Build directory: $VANTRA_BUILD_DIR (default build/); vantra-bench-server comes from it
# (configured with -DVANTRA_BENCHMARKS=ON). The files and the profile go to <build>/soak/.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VANTRA_BUILD_DIR:-$repo/build}"
minutes=30
cores=""
cfd="$build/src/vantra-cfd"
video=1080p-h264
while (($#)); do
    case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --cfd) cfd=$2; shift 2 ;;
    --video) video=$2; shift 2 ;;
    *) echo "usage: $(basename "$0") [--minutes N] [--cores LIST] [--cfd PATH] [--video 1080p-h264|4k-hevc]" >&2; exit 2 ;;
    esac
done
server_program="$build/bench/vantra-bench-server"
for program in "$cfd" "$server_program"; do
    [[ -x "$program" ]] || { echo "soak: $program is missing (build with -DVANTRA_BENCHMARKS=ON)" >&2; exit 1; }
done

work="$build/soak"
files="$work/files"
# This run's own campaign (it names the server's port) beside links to the shared files.
served="$work/served-$$"
profile="$work/profile-$$"
mkdir -p "$files" "$served/api/campaigns" "$profile/.config/Vantra" "$profile/.cache" "$profile/.local/share"

ffmpeg_make() { [[ -f "$1" ]] || ffmpeg -hide_banner -loglevel error -y "${@:2}" "$1"; }
case "$video" in
1080p-h264)
    ffmpeg_make "$files/video-1080p-h264.mp4" -f lavfi -i testsrc2=s=1920x1080:r=30:d=10 -c:v libx264 \
        -preset veryfast -pix_fmt yuv420p ;;
4k-hevc)
    ffmpeg_make "$files/video-4k-hevc.mp4" -f lavfi -i testsrc2=s=3840x2160:r=30:d=10 -c:v libx265 \
        -preset ultrafast -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error ;;
*) echo "soak: --video is 1080p-h264 or 4k-hevc" >&2; exit 2 ;;
esac
ffmpeg_make "$files/picture-1.jpg" -f lavfi -i testsrc=s=1920x1080:d=1 -frames:v 1 -q:v 3
ffmpeg_make "$files/picture-2.jpg" -f lavfi -i smptehdbars=s=1920x1080:d=1 -frames:v 1 -q:v 3
for file in "video-$video.mp4" picture-1.jpg picture-2.jpg; do
    ln -sf "$files/$file" "$served/$file"
done

server_pid=""
program_pid=""
display_started=no
runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/vantra-soak-runtime.XXXXXX")
stop_pid() {
    [[ -n "$1" ]] || return 0
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# shellcheck disable=SC2317 # called through the trap
cleanup() {
    trap - EXIT INT TERM
    stop_pid "$program_pid"
    stop_pid "$server_pid"
    [[ "$display_started" == no ]] || "$repo/scripts/virtual-display.sh" stop || true
    rm -rf "$runtime_dir" "$profile" "$served"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export XDG_RUNTIME_DIR="$runtime_dir"

"$server_program" --root "$served" >"$work/server-$$.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    grep -q '^port ' "$work/server-$$.out" 2>/dev/null && break
    sleep 0.05
done
port=$(sed -n 's/^port //p' "$work/server-$$.out")
[[ -n "$port" ]] || { echo "soak: the file server did not start" >&2; exit 1; }
cat >"$served/api/campaigns/current" <<EOF
{"name": "Soak", "media": [
  {"url": "http://127.0.0.1:$port/video-$video.mp4"},
  {"url": "http://127.0.0.1:$port/picture-1.jpg"},
  {"url": "http://127.0.0.1:$port/picture-2.jpg"}
]}
EOF
cat >"$profile/.config/Vantra/vantra-cfd.conf" <<EOF
[General]
scheme=http://
tenant=127
domain=0.0.1:$port
EOF

export VANTRA_XVFB_ENV="$runtime_dir/xvfb.env"
"$repo/scripts/virtual-display.sh" start >/dev/null
display_started=yes
set -a
# shellcheck disable=SC1090
source "$VANTRA_XVFB_ENV"
set +a

pin=()
[[ -z "$cores" ]] || pin=(taskset -c "$cores")
# exec: the job's PID is the program's own
run_cfd() {
    HOME="$profile" XDG_CONFIG_HOME="$profile/.config" XDG_CACHE_HOME="$profile/.cache" \
        XDG_DATA_HOME="$profile/.local/share" QT_QPA_PLATFORM=xcb exec "${pin[@]}" "$cfd" "$@"
}
run_cfd </dev/null >"$work/program-$$.log" 2>&1 &
program_pid=$!

echo "soak: $video, $minutes min on ${cores:-all} cores ($(nproc) available), load $(cut -d' ' -f1-3 /proc/loadavg)"
samples="$work/samples-$$.txt"
: >"$samples"
start=$SECONDS
next_refresh=20
for ((t = 0; t <= minutes * 60; t += 10)); do
    while ((SECONDS - start < t)); do
        if ((SECONDS - start >= next_refresh)); then
            (run_cfd --refresh) >/dev/null 2>&1 </dev/null || echo "soak: a refresh at $((SECONDS - start)) s was not handed over" >&2
            next_refresh=$((next_refresh + 20))
        fi
        sleep 0.5
    done
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status" 2>/dev/null) ||
        { echo "soak: the program ended at $t s; its log: $work/program-$$.log" >&2; exit 1; }
    echo "$t $rss" >>"$samples"
    printf 'soak: %5d s  %7.1f MiB\n' "$t" "$(echo "$rss / 1024" | bc -l)"
done
peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$program_pid/status")

# Least squares over the last 20 minutes (all samples when the run is shorter).
awk -v from=$(((minutes - 20) * 60)) -v peak="$peak" '
    $1 >= from { n++; x = $1 / 60; y = $2 / 1024; sx += x; sy += y; sxx += x * x; sxy += x * y
                 if (n == 1 || y < low) low = y; if (n == 1 || y > high) high = y }
    END {
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
        printf "soak: over the last %d samples (from %d s): slope %+.2f MiB/min, plateau %.1f MiB (mean), %.1f–%.1f MiB; peak of the run %.1f MiB\n",
            n, from < 0 ? 0 : from, slope, sy / n, low, high, peak / 1024
    }' "$samples"
echo "soak: samples in $samples"
