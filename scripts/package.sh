#!/usr/bin/env bash
# Builds the Debian package of Vantra CFD: a Release build without tests into build-package/
# (or VANTRA_PACKAGE_BUILD_DIR), packed by CPack. Prints the package's path as its last line.
#
#   scripts/package.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VANTRA_PACKAGE_BUILD_DIR:-$repo/build-package}"

"$repo/scripts/install-deps.sh" >&2

generator=()
[[ -f "$build/CMakeCache.txt" ]] || generator=(-G Ninja)
# Prefix /usr: the autostart entry then goes to /etc/xdg/autostart.
cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    -DVANTRA_SANITIZE=OFF -DVANTRA_FUZZ=OFF -DVANTRA_BENCHMARKS=OFF >&2
cmake --build "$build" -j "$(nproc)" >&2

rm -f "$build"/vantra-cfd_*.deb
(cd "$build" && cpack -G DEB) >&2
packages=("$build"/vantra-cfd_*.deb)
[[ -f "${packages[0]}" ]] || { echo "package.sh: CPack made no package" >&2; exit 1; }
echo "${packages[0]}"
