#!/usr/bin/env bash
# Builds Vantra CFD for Windows x86-64 on Debian and makes its installer. Prints the installer's
# path as its last line.
#
#   scripts/windows-build.sh
#
# The toolchain (Qt for MinGW-w64 with Qt Multimedia, a static QCoro, FFmpeg's libswscale) comes
# from scripts/windows-toolchain.sh.
# Into build-windows/ (or VANTRA_WINDOWS_BUILD_DIR): a Release cross-build of vantra-cfd.exe (a GUI
# program, without a console window) and of its tests (scripts/windows-test.sh runs them under Wine);
# stage/, the program laid out as it is installed: the executable, its tray icon in
# data\app_assets\assets\icon\, the Qt DLLs it uses with the windows platform, image-format, style,
# TLS and multimedia plug-ins, FFmpeg's DLLs and the MinGW runtime; then the NSIS installer
# (packaging/windows/).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VANTRA_WINDOWS_BUILD_DIR:-$repo/build-windows}"
jobs="${VANTRA_BUILD_JOBS:-$(nproc)}"
compiler=x86_64-w64-mingw32-g++-posix
say() { echo "windows-build: $*" >&2; }
fail() {
    say "$*"
    exit 1
}

"$repo/scripts/install-deps.sh" >&2
toolchain=$("$repo/scripts/windows-toolchain.sh" | tail -n 1)
qt="$toolchain/qt-win"
say "toolchain: $toolchain"

ffmpeg="$toolchain/ffmpeg-win"
# libjpeg-turbo, which decodes JPEGs at the eighths that cover the window.
jpeg="$toolchain/jpeg-win"

# libmosquitto with OpenSSL, for the link to the chain's broker: its own tarball beside the toolchain's
# (or VANTRA_WINDOWS_MQTT), unpacked once into the toolchain's cache.
mqtt_tarball="${VANTRA_WINDOWS_MQTT:-$repo/../shared/windows-toolchain/mqtt-win-mosquitto-2.0-openssl-3-mingw-x64.tar.xz}"
[[ -f "$mqtt_tarball" ]] || fail "no libmosquitto for Windows: $mqtt_tarball"
mqtt="${VANTRA_WINDOWS_TOOLCHAIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantra-cfd/windows-toolchain}/mqtt-$(sha256sum "$mqtt_tarball" | cut -c1-16)"
if [[ ! -f "$mqtt/mosquitto-win/lib/libmosquitto.dll.a" ]]; then
    rm -rf "$mqtt" "$mqtt.part"
    mkdir -p "$mqtt.part"
    tar -xf "$mqtt_tarball" -C "$mqtt.part"
    mv "$mqtt.part" "$mqtt"
fi

generator=()
[[ -f "$build/CMakeCache.txt" ]] || generator=(-G Ninja)
# FFmpeg's and libjpeg's libraries are found under the find roots, by pkg-config too (CMakeLists.txt).
cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_FIND_ROOT_PATH="$toolchain/qcoro-win;$ffmpeg;$jpeg;$mqtt/mosquitto-win;$mqtt/openssl-win" >&2
cmake --build "$build" -j "$jobs" >&2

# The program as installed. Plug-ins by folder; then every DLL that the program and the plug-ins
# import, and those DLLs' own imports, found among Qt's and the compiler's (the rest are Windows').
stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage"
cp "$build/src/vantra-cfd.exe" "$stage/"
cp -r "$build/src/data" "$stage/"
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll 'imageformats/*.dll')
# Videos play through Windows Media Foundation, where the toolchain has its back-end.
if [[ -f "$qt/plugins/multimedia/windowsmediaplugin.dll" ]]; then
    plugins+=(multimedia/windowsmediaplugin.dll)
fi
for plugin in "${plugins[@]}"; do
    mkdir -p "$stage/$(dirname "$plugin")"
    # shellcheck disable=SC2086 # the image-format plug-ins by pattern
    cp $qt/plugins/$plugin "$stage/$(dirname "$plugin")/"
done
dll_folders=("$qt/bin" "$ffmpeg/bin" "$jpeg/bin" "$mqtt/mosquitto-win/bin" "$mqtt/openssl-win/bin" "$(dirname "$("$compiler" -print-file-name=libstdc++-6.dll)")"
    "$(dirname "$("$compiler" -print-file-name=libwinpthread-1.dll)")")
imports() { x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ { print $3 }'; }
pending=("$stage/vantra-cfd.exe" "$stage"/*/*.dll)
while ((${#pending[@]} > 0)); do
    binary=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r dll; do
        [[ -e "$stage/$dll" ]] && continue
        for folder in "${dll_folders[@]}"; do
            [[ -d "$folder" ]] || continue
            found=$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit)
            if [[ -n "$found" ]]; then
                cp "$found" "$stage/$dll"
                pending+=("$stage/$dll")
                break
            fi
        done
    done < <(imports "$binary")
done

# The installer's file lists, from the stage: a line per file to install, and to remove again,
# folders last and deepest first.
install_files="$build/installer-files.nsh"
uninstall_files="$build/uninstaller-files.nsh"
windows_name() { echo "${1//\//\\}"; }
: >"$install_files"
: >"$uninstall_files"
while read -r folder; do
    relative=${folder#"$stage"}
    echo "SetOutPath \"\$INSTDIR$(windows_name "$relative")\"" >>"$install_files"
    find "$folder" -maxdepth 1 -type f | sort | while read -r file; do
        echo "File \"$file\"" >>"$install_files"
        echo "Delete \"\$INSTDIR$(windows_name "${file#"$stage"}")\"" >>"$uninstall_files"
    done
done < <(find "$stage" -type d | sort)
find "$stage" -mindepth 1 -type d | sort -r | while read -r folder; do
    echo "RMDir \"\$INSTDIR$(windows_name "${folder#"$stage"}")\"" >>"$uninstall_files"
done

version=$(sed -n 's/^project(VantraCFD VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[[ -n "$version" ]] || fail "no version in the project() line of $repo/CMakeLists.txt"
installer="$build/vantra-cfd-$version-setup.exe"
rm -f "$installer"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DINSTALL_FILES="$install_files" \
    -DUNINSTALL_FILES="$uninstall_files" -DOUTFILE="$installer" "$repo/packaging/windows/vantra-cfd.nsi" >&2
[[ -f "$installer" ]] || fail "makensis made no installer"
echo "$installer"
