#!/usr/bin/env bash
# Builds the Windows toolchain from the sources: Qt 6.4 for Windows x86-64 with Debian's MinGW-w64
# (posix threads) and Debian's own Qt 6.4 tools as the host tools, and a static QCoro. About 20
# minutes on 2 cores, most of it qtbase. scripts/windows-toolchain.sh calls it when no prebuilt
# copy is at hand.
#
#   scripts/windows-toolchain-build.sh PREFIX
#
# Into PREFIX: qt-win/ (qtbase with testlib, qtimageformats, qtsvg; shared, Release, DLLs stripped)
# and qcoro-win/; beside it PREFIX.tar.xz, the same as one tarball to share (VANTRA_WINDOWS_TOOLCHAIN
# takes it). The sources:
#  - qtbase and qtimageformats: Debian's qt6-base and qt6-imageformats source packages (with
#    Debian's patches), through apt-get source. Without a deb-src entry in apt's sources, one is
#    added for the suites configured (as root, or with sudo).
#  - qtsvg 6.4 and QCoro 0.8: Debian serves no source for them here, so they come from
#    VANTRA_QTSVG_SOURCE and VANTRA_QCORO_SOURCE, each a source folder or a release tarball.
# Work files go to PREFIX.work/ and are removed at the end.
set -euo pipefail

(($# == 1)) || { echo "usage: $(basename "$0") PREFIX" >&2; exit 2; }
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$(realpath -m "$1")
work="$prefix.work"
jobs="${VANTRA_BUILD_JOBS:-$(nproc)}"
say() { echo "windows-toolchain-build: $*" >&2; }
fail() {
    say "$*"
    exit 1
}
sudo=()
((EUID == 0)) || sudo=(sudo)

[[ -n "${VANTRA_QTSVG_SOURCE:-}" ]] ||
    fail "VANTRA_QTSVG_SOURCE is not set: give the qtsvg 6.4.2 sources (a folder or qtsvg-everywhere-src-6.4.2.tar.xz)"
[[ -n "${VANTRA_QCORO_SOURCE:-}" ]] ||
    fail "VANTRA_QCORO_SOURCE is not set: give the QCoro 0.8.0 sources (a folder or qcoro-0.8.0.tar.gz)"
for tool in cmake ninja perl dpkg-source x86_64-w64-mingw32-g++-posix /usr/lib/qt6/libexec/moc; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs the tools)"
done

rm -rf "$work" "$prefix"
mkdir -p "$work"

# A source folder as given, or the one folder a tarball unpacks to.
source_folder() {
    local given=$1 name=$2
    if [[ -d "$given" ]]; then
        realpath "$given"
    elif [[ -f "$given" ]]; then
        mkdir -p "$work/$name"
        tar -xf "$given" -C "$work/$name"
        local folders=("$work/$name"/*/)
        ((${#folders[@]} == 1)) || fail "$given does not unpack to one folder"
        realpath "${folders[0]}"
    else
        fail "$given does not exist"
    fi
}

# apt-get source needs deb-src lines; a copy of the configured deb sources as deb-src serves.
debian_source() {
    local package=$1
    if ! apt-get source --print-uris "$package" >/dev/null 2>&1; then
        say "no deb-src entry for $package: adding one for the configured Debian suites"
        local list=/etc/apt/sources.list.d/vantra-deb-src.sources
        sed -n '/^Types:.*\bdeb\b/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
            sed 's/^Types:.*/Types: deb-src/' | "${sudo[@]}" tee "$list" >/dev/null
        [[ -s "$list" ]] || fail "no Debian sources in /etc/apt/sources.list.d/debian.sources to copy as deb-src"
        "${sudo[@]}" apt-get update -qq
    fi
    (cd "$work" && apt-get source -qq "$package" >/dev/null)
    local folders=("$work/$package"-*/)
    [[ -d "${folders[0]}" ]] || fail "apt-get source $package left no source folder"
    realpath "${folders[0]}"
}

qt="$prefix/qt-win"
qt_toolchain="$qt/lib/cmake/Qt6/qt.toolchain.cmake"

say "qtbase (about 18 minutes on 2 cores)"
qtbase=$(debian_source qt6-base)
# Shared and Release; the image libraries and freetype/harfbuzz/pcre2 bundled, TLS through
# schannel; no OpenGL, Vulkan, D-Bus, SQL, XML or ICU. Debian's source lacks wintab.h (no tablet
# events), and qwindows.dll links only with Direct2D 1.0.
cmake -S "$qtbase" -B "$work/qtbase-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/packaging/windows/mingw-w64-posix.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=ON \
    -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_schannel=ON -DFEATURE_openssl=OFF -DINPUT_openssl=no \
    -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF >"$work/qtbase-configure.log" ||
    fail "configuring qtbase failed (see $work/qtbase-configure.log)"
cmake --build "$work/qtbase-build" -j "$jobs" >"$work/qtbase-build.log" ||
    fail "building qtbase failed (see $work/qtbase-build.log)"
cmake --install "$work/qtbase-build" >/dev/null

# Qt's toolchain file chain-loads the compiler's: a copy beside it keeps the prefix movable.
cp "$repo/packaging/windows/mingw-w64-posix.cmake" "$(dirname "$qt_toolchain")/"
# shellcheck disable=SC2016 # CMake's variable, written as it is
sed -i 's|^set(__qt_initially_configured_toolchain_file .*|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-posix.cmake")|' \
    "$qt_toolchain"

build_module() {
    local name=$1 source=$2
    shift 2
    say "$name"
    cmake -S "$source" -B "$work/$name-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt_toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_BUILD_TYPE=Release "$@" \
        >"$work/$name-configure.log" || fail "configuring $name failed (see $work/$name-configure.log)"
    cmake --build "$work/$name-build" -j "$jobs" >"$work/$name-build.log" ||
        fail "building $name failed (see $work/$name-build.log)"
    cmake --install "$work/$name-build" >/dev/null
}

imageformats=$(debian_source qt6-imageformats)
build_module qtimageformats "$imageformats" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
svg=$(source_folder "$VANTRA_QTSVG_SOURCE" qtsvg)
build_module qtsvg "$svg" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
# Static: a shared QCoro does not export its awaiters on Windows, and the program would not link.
qcoro=$(source_folder "$VANTRA_QCORO_SOURCE" qcoro)
build_module qcoro "$qcoro" -DCMAKE_INSTALL_PREFIX="$prefix/qcoro-win" \
    -DBUILD_SHARED_LIBS=OFF -DQCORO_WITH_QTNETWORK=ON -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QML=OFF \
    -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_BUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF

find "$qt" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
tar -C "$prefix" -cJf "$prefix.tar.xz.part" qt-win qcoro-win
mv "$prefix.tar.xz.part" "$prefix.tar.xz"
rm -rf "$work"
say "done: $prefix (and $prefix.tar.xz)"
