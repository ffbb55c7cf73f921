#!/usr/bin/env bash
# Builds the benchmarks and prints every figure beside its baseline, measured in
# the same run (see bench/README.md).
#
#   bench/run.sh [--reps N] [--u1-seconds N] [--ticks N]
#
# Build directory: $VANTRA_BENCH_BUILD (default build-bench/ in the checkout); the
# generated pictures stay in its bench-data/ for later runs. The figures run on a
# virtual X display of their own, started here and stopped on exit. The table also
# goes to <build>/bench-result.md.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VANTRA_BENCH_BUILD:-$repo/build-bench}

"$repo/scripts/install-deps.sh"
# The baselines' tools, needed only here.
bench_packages=(libjpeg-turbo-progs feh curl nginx-light openssl)
missing=()
for package in "${bench_packages[@]}"; do
    if [[ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)" != "installed" ]]; then
        missing+=("$package")
    fi
done
if ((${#missing[@]})); then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "bench: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRA_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target vantra-bench -j2

# Qt wants a private runtime directory; a session without one gets a temporary one.
runtime_dir=""
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    runtime_dir=$(mktemp -d)
    export XDG_RUNTIME_DIR=$runtime_dir
fi
export VANTRA_XVFB_ENV=${VANTRA_XVFB_ENV:-${TMPDIR:-/tmp}/vantra-xvfb-bench.env}
"$repo/scripts/virtual-display.sh" start >/dev/null
trap '"$repo/scripts/virtual-display.sh" stop; [[ -z "$runtime_dir" ]] || rm -rf "$runtime_dir"' EXIT
set -a
# shellcheck disable=SC1090
source "$VANTRA_XVFB_ENV"
set +a

echo "bench: load before the run: $(cut -d' ' -f1-3 /proc/loadavg) (wait for a quiet machine if this is high)"
"$build/bench/vantra-bench" run --root "$build/bench-data" --cfd "$build/src/vantra-cfd" \
    --server "$build/bench/vantra-bench-server" --out "$build/bench-result.md" "$@"
