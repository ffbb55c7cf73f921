#!/usr/bin/env bash
# Compiles every library source for Windows, syntax only: MinGW-w64's g++ with the Linux Qt 6,
# QCoro and FFmpeg headers, Qt's win32-g++ mkspec, and the sources and flags of the real build's
# compile_commands.json (so the check follows whatever targets src/ is split into: with Qt
# Multimedia, as the Windows build has it, the video player's). Nothing is linked and no Qt for
# Windows is needed. Qt recognises Windows from the compiler; only its
# feature flags are Linux ones, so copies of its config headers with the Linux-only features
# off come first on the include path, and so do stubs that #error for POSIX- or X11-only
# headers that MinGW would otherwise accept. Warnings are errors. Two compiles at a time; the
# first failure stops the check and prints the file and the compiler's message.
#
#   scripts/windows-check.sh [build directory, default build/ or $VANTRA_BUILD_DIR]
#
# The build directory must hold a configured and built Linux build (scripts/test.sh leaves one
# in build/): its compile_commands.json and its generated moc files.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-${VANTRA_BUILD_DIR:-$repo/build}}")
compiler=x86_64-w64-mingw32-g++-posix
jobs=2
work="$build/windows-check"

fail() {
    echo "windows-check: $*" >&2
    exit 1
}

command -v "$compiler" >/dev/null || fail "$compiler is missing (scripts/install-deps.sh installs it)"
[[ -f "$build/compile_commands.json" ]] ||
    fail "no $build/compile_commands.json: build the program first (scripts/test.sh)"

start=$SECONDS
rm -rf "$work"
mkdir -p "$work/overlay" "$work/stubs" "$work/commands" "$work/logs"

# One command file per library source: every source under src/ that the build compiles
# (generated moc files live in the build tree and are left out), with its own flags less those
# that do not apply to a syntax-only Windows compile. Arguments are NUL-separated. The Linux-only
# adapters (src/platform/unix) are not built for Windows; the Windows ones, which the Linux build
# does not list, take the flags of a source of the library that holds them on Windows (Qt's
# adapters in src/platform/qt).
qt_include=$(python3 - "$repo/src" "$build" "$work" <<'EOF'
import glob, json, os, shlex, sys

src, build, work = (os.path.realpath(p) for p in sys.argv[1:4])
extra_front = ["-isystem", os.path.join(work, "overlay"), "-isystem", os.path.join(work, "stubs")]
extra_back = ["-fsyntax-only", "-DQT_NO_VERSION_TAGGING", "-Wall", "-Wextra", "-pedantic-errors", "-Werror"]
with_value = {"-o", "-MT", "-MF", "-MQ"}
dropped = {"-c", "-MD", "-MMD", "-fPIC", "-fpic", "-fPIE", "-fpie", "-g", "-DQT_DBUS_LIB"}
unix_layer = os.path.join(src, "platform", "unix")
windows_layer = os.path.join(src, "platform", "windows")
beside_windows = os.path.join(src, "platform", "qt")
# Built only where GStreamer's GObject is found (Linux's video back-end), never for Windows.
linux_only = {os.path.join(src, "media", "decoder_threads.cpp")}

seen, qt_include, flags_beside_windows = set(), None, None
def write_command(name, directory, source, arguments):
    with open(os.path.join(work, "commands", name), "w") as out:
        out.write("\0".join([directory, source] + extra_front + arguments + extra_back + [source]))

for number, entry in enumerate(json.load(open(os.path.join(build, "compile_commands.json")))):
    directory = entry["directory"]
    source = os.path.realpath(os.path.join(directory, entry["file"]))
    if (not source.startswith(src + os.sep) or source.startswith(unix_layer + os.sep) or source in linux_only
            or source in seen):
        continue
    seen.add(source)
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    arguments, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in with_value:
            skip = True
        elif word in dropped or word.startswith("-fsanitize") or word.startswith("-g"):
            pass
        elif os.path.realpath(os.path.join(directory, word)) == source:
            pass
        elif word.endswith("/QtDBus") and arguments and arguments[-1] == "-isystem":
            arguments.pop()
        else:
            directory_named = word[2:] if word.startswith("-I") else word
            if os.path.isfile(os.path.join(directory_named, "QtCore", "qtcore-config.h")):
                qt_include = directory_named
            if "/mkspecs/" in word:
                word = os.path.join(os.path.dirname(word), "win32-g++")
            arguments.append(word)
    if not any(word.endswith("/mkspecs/win32-g++") for word in arguments):
        sys.exit("windows-check: no Qt mkspec among the flags of " + source)
    if os.path.dirname(source) == beside_windows and flags_beside_windows is None:
        flags_beside_windows = (directory, arguments)
    write_command("%03d" % number, directory, source, arguments)
windows_sources = sorted(glob.glob(os.path.join(windows_layer, "**", "*.cpp"), recursive=True))
if windows_sources and not flags_beside_windows:
    sys.exit("windows-check: compile_commands.json lists no source under " + beside_windows)
for number, source in enumerate(windows_sources):
    seen.add(source)
    write_command("w%03d" % number, flags_beside_windows[0], source, flags_beside_windows[1])
if not seen:
    sys.exit("windows-check: compile_commands.json lists no source under " + src)
if not qt_include:
    sys.exit("windows-check: no Qt include directory among the flags")
print(qt_include)
EOF
)

# Qt's feature flags as a Windows build of Qt has them. Each name must be found in the installed
# header, so that a renamed feature fails here instead of silently staying on.
overlay_header() {
    local module=$1 header=$2
    shift 2
    local source="$qt_include/$module/$header" target="$work/overlay/$module/$header"
    mkdir -p "$work/overlay/$module"
    cp "$source" "$target"
    local setting name value
    for setting in "$@"; do
        name=${setting%=*}
        value=${setting#*=}
        grep -q "^#define $name " "$target" || fail "$source no longer defines $name"
        if [[ "$value" == undef ]]; then
            sed -i "s/^#define $name .*/\/* $name: not on Windows *\//" "$target"
        else
            sed -i "s/^#define $name .*/#define $name $value/" "$target"
        fi
    done
}
overlay_header QtCore qtcore-config.h \
    QT_FEATURE_glib=-1 QT_FEATURE_eventfd=-1 QT_FEATURE_inotify=-1 QT_FEATURE_clock_monotonic=-1 \
    QT_THREADSAFE_CLOEXEC=undef
overlay_header QtGui qtgui-config.h \
    QT_FEATURE_xcb=-1 QT_FEATURE_xcb_glx_plugin=-1 QT_FEATURE_egl=-1 QT_FEATURE_fontconfig=-1 \
    QT_FEATURE_accessibility_atspi_bridge=-1
overlay_header QtNetwork qtnetwork-config.h \
    QT_FEATURE_getifaddrs=-1 QT_FEATURE_ipv6ifname=-1 QT_FEATURE_sctp=-1 QT_FEATURE_gssapi=-1 \
    QT_FEATURE_sspi=1 QT_FEATURE_schannel=1 QT_NO_SSPI=undef

# libjpeg's headers: Debian's are on the system include path, which MinGW does not search (the
# Windows build takes them from the toolchain's jpeg-win/).
for header in /usr/include/jpeglib.h /usr/include/jmorecfg.h /usr/include/jerror.h \
    /usr/include/x86_64-linux-gnu/jconfig.h; do
    [[ -f "$header" ]] || fail "$header is missing (scripts/install-deps.sh installs libjpeg62-turbo-dev)"
    cp "$header" "$work/overlay/"
done
# libmosquitto's header, the same for Windows (the Windows build takes it from its own tarball).
[[ -f /usr/include/mosquitto.h ]] || fail "/usr/include/mosquitto.h is missing (scripts/install-deps.sh installs libmosquitto-dev)"
cp /usr/include/mosquitto.h "$work/overlay/"

# FFmpeg's scaler, which the Windows build has from its toolchain (FFmpeg 5.1, as Debian's): its
# headers and libavutil's are the same on Windows x86-64, so the Linux ones serve, alone (the rest
# of their folder is Linux's own).
if grep -q '/media/cover_frame\.cpp' "$build/compile_commands.json"; then
    ffmpeg_include=$(pkg-config --variable=includedir libswscale) ||
        fail "pkg-config finds no libswscale (scripts/install-deps.sh installs libswscale-dev)"
    cp -r "$ffmpeg_include/libswscale" "$ffmpeg_include/libavutil" "$work/overlay/"
fi

# Headers that MinGW has or tolerates but a Windows build with MSVC has not, or that belong to
# Unix desktops. A library source that needs one puts its code behind a platform interface.
stubs=(
    unistd.h dirent.h strings.h libgen.h fnmatch.h glob.h pwd.h grp.h termios.h syslog.h
    dlfcn.h poll.h execinfo.h spawn.h ucontext.h
    sys/time.h sys/times.h sys/wait.h sys/mman.h sys/ioctl.h sys/resource.h sys/select.h
    sys/socket.h sys/un.h sys/uio.h sys/utsname.h sys/statvfs.h sys/file.h
    sys/signalfd.h sys/eventfd.h sys/inotify.h sys/epoll.h sys/prctl.h
    netinet/in.h netinet/tcp.h arpa/inet.h netdb.h
    X11/Xlib.h X11/Xatom.h X11/Xutil.h X11/extensions/scrnsaver.h X11/extensions/Xfixes.h
    xcb/xcb.h dbus/dbus.h glib.h gio/gio.h
)
for stub in "${stubs[@]}"; do
    mkdir -p "$work/stubs/$(dirname "$stub")"
    printf '#pragma once\n#error "<%s> is not available on Windows: put this code behind a platform interface"\n' \
        "$stub" >"$work/stubs/$stub"
done


commands=("$work"/commands/*)

compile() {
    local command=$1 log="$work/logs/${1##*/}"
    local words
    mapfile -d '' words <"$command"
    if ! (cd "${words[0]}" && "$compiler" "${words[@]:2}") >"$log" 2>&1 || [[ -s "$log" ]]; then
        echo "${words[1]}" >"$log.failed"
        return 1
    fi
}

running=0
failed=no
for command in "${commands[@]}"; do
    if ((running >= jobs)); then
        wait -n || failed=yes
        running=$((running - 1))
    fi
    [[ "$failed" == yes ]] && break
    compile "$command" &
    running=$((running + 1))
done
while ((running > 0)); do
    wait -n || failed=yes
    running=$((running - 1))
done

if [[ "$failed" == yes ]]; then
    for marker in "$work"/logs/*.failed; do
        log=${marker%.failed}
        echo "windows-check: $(cat "$marker") does not compile for Windows:" >&2
        cat "$log" >&2
        exit 1
    done
fi
echo "windows-check: ${#commands[@]} library sources compile for Windows ($((SECONDS - start)) s)"
