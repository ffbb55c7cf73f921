#!/usr/bin/env bash
# Finds or makes the Windows toolchain: Qt 6.4.2 for MinGW-w64 (qt-win/, with qtimageformats, qtsvg
# and Qt Multimedia's Windows Media Foundation back-end), a static QCoro 0.8 (qcoro-win/) and FFmpeg's
# libswscale and libavutil (ffmpeg-win/) and libjpeg-turbo (jpeg-win/), which the program decodes
# JPEGs with. Prints the folder that holds them as its last line.
#
#   scripts/windows-toolchain.sh
#
# Where it comes from, the first that applies:
#  1. VANTRA_WINDOWS_TOOLCHAIN: a folder holding qt-win/ and qcoro-win/ (used where it is), or a
#     tarball of them (unpacked into the cache);
#  2. the shared prebuilt copy, <checkout>/../shared/windows-toolchain/full-qt-6.4.2-mingw-x64.tar.xz,
#     by that name (unpacked into the cache);
#  3. built from the sources by scripts/windows-toolchain-build.sh into the cache (about 20 minutes
#     on 2 cores; it needs VANTRA_QTSVG_SOURCE and VANTRA_QCORO_SOURCE, see there). It has no Qt
#     Multimedia or FFmpeg: a program built with it plays no videos.
# A toolchain without Qt Multimedia and ffmpeg-win/ serves too, with a line saying that its build
# plays no videos; one without jpeg-win/ (as the one built from the sources) is refused with a line.
# The cache is VANTRA_WINDOWS_TOOLCHAIN_CACHE (default ~/.cache/vantra-cfd/windows-toolchain): a
# tarball is unpacked once for each content, a toolchain is built once.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache="${VANTRA_WINDOWS_TOOLCHAIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantra-cfd/windows-toolchain}"
say() { echo "windows-toolchain: $*" >&2; }
fail() {
    say "$*"
    exit 1
}

holds_toolchain() {
    [[ -f "$1/qt-win/lib/cmake/Qt6/qt.toolchain.cmake" && -d "$1/qcoro-win/lib/cmake/QCoro6" ]]
}

plays_videos() {
    [[ -d "$1/qt-win/lib/cmake/Qt6Multimedia" && -f "$1/qt-win/plugins/multimedia/windowsmediaplugin.dll" &&
        -f "$1/ffmpeg-win/lib/pkgconfig/libswscale.pc" ]]
}
tell_what_plays() {
    [[ -f "$1/jpeg-win/lib/libjpeg.dll.a" ]] ||
        fail "$1 has no libjpeg-turbo (jpeg-win/), which the program decodes JPEGs with"
    plays_videos "$1" ||
        say "$1 has no Qt Multimedia with its Windows back-end or no FFmpeg (ffmpeg-win/): the program built with it plays no videos"
}

# Unpacks into a folder named by the tarball's checksum, whole or not at all.
unpacked() {
    local tarball=$1 sum target
    sum=$(sha256sum "$tarball" | cut -c1-16)
    target="$cache/unpacked-$sum"
    if ! holds_toolchain "$target"; then
        say "unpacking $tarball"
        rm -rf "$target" "$target.part"
        mkdir -p "$target.part"
        tar -xf "$tarball" -C "$target.part"
        holds_toolchain "$target.part" || fail "$tarball holds no qt-win/ and qcoro-win/"
        mv "$target.part" "$target"
    fi
    echo "$target"
}

if [[ -n "${VANTRA_WINDOWS_TOOLCHAIN:-}" ]]; then
    given=$(realpath "$VANTRA_WINDOWS_TOOLCHAIN")
    if [[ -d "$given" ]]; then
        holds_toolchain "$given" || fail "VANTRA_WINDOWS_TOOLCHAIN=$given holds no qt-win/ and qcoro-win/"
        tell_what_plays "$given"
        echo "$given"
    elif [[ -f "$given" ]]; then
        found=$(unpacked "$given")
        tell_what_plays "$found"
        echo "$found"
    else
        fail "VANTRA_WINDOWS_TOOLCHAIN=$given does not exist"
    fi
    exit 0
fi

shared="$repo/../shared/windows-toolchain/full-qt-6.4.2-mingw-x64.tar.xz"
if [[ -f "$shared" ]]; then
    found=$(unpacked "$(realpath "$shared")")
    tell_what_plays "$found"
    echo "$found"
    exit 0
fi

built="$cache/built"
if ! holds_toolchain "$built"; then
    say "no prebuilt toolchain (VANTRA_WINDOWS_TOOLCHAIN or ../shared/windows-toolchain/): building it from the sources"
    "$repo/scripts/windows-toolchain-build.sh" "$built" >&2
fi
tell_what_plays "$built"
echo "$built"
