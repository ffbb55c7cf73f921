#!/usr/bin/env bash
# Runs a Windows test program under Wine; CTest uses it as CMAKE_CROSSCOMPILING_EMULATOR for the
# Windows build's tests (tests/CMakeLists.txt).
#
#   scripts/wine-run.sh --prefix DIRECTORY --dlls DIR[:DIR...] PROGRAM.exe [ARGUMENTS]
#
# The Wine prefix is made on first use (scripts/wine-prefix.sh; scripts/windows-test.sh removes
# it before each test run). The test's Qt platform (QT_QPA_PLATFORM, which tests/CMakeLists.txt
# sets: offscreen, or windows for the real-display tests) reaches it as WINEQT_QPA_PLATFORM: Wine
# hands a Windows program no QT_* variable of its own environment, but WINEQT_X as QT_X. The DLL
# folders (Qt's, FFmpeg's, the compiler's runtime) go on Wine's search path. Under Wine a
# QtTest program's standard output may stay empty, so its results go to a file, which is printed
# when it ends. Exits with the program's status.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix="" dlls=""
while (($# > 0)); do
    case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --dlls) dlls=$2; shift 2 ;;
    *) break ;;
    esac
done
[[ -n "$prefix" && $# -ge 1 ]] || { echo "usage: $(basename "$0") --prefix DIR --dlls DIRS PROGRAM [ARGS]" >&2; exit 2; }

windows_path() { local path; path=$(realpath -m "$1"); echo "Z:${path//\//\\}"; }

export WINEPREFIX
WINEPREFIX=$(realpath -m "$prefix")
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
# Tests running at once make the prefix once.
(
    flock 9
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        "$here/wine-prefix.sh" "$WINEPREFIX"
    fi
) 9>"$WINEPREFIX.lock"

search_path=""
IFS=: read -ra folders <<<"$dlls"
for folder in "${folders[@]}"; do
    search_path+="${search_path:+;}$(windows_path "$folder")"
done
export WINEPATH="$search_path"
export WINEQT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

results=$(mktemp "${TMPDIR:-/tmp}/vantra-wine-test.XXXXXX")
trap 'rm -f "$results"' EXIT
status=0
wine "$1" "${@:2}" -o "$(windows_path "$results"),txt" || status=$?
cat "$results"
exit "$status"
