#!/bin/sh
# Builds the Release benchmarks and prints every million-quad figure, pinned to the cores given
# (default: all). Usage: scripts/bench-million.sh [cores, e.g. 1 or 1-7] [n] [groups]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_TESTS=OFF -DKZ_BUILD_BENCH=ON >/dev/null
cmake --build build/release --target bench_million
cores=${1:-0-$(($(nproc) - 1))}
shift 2>/dev/null || true
exec xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c "$cores" build/release/bench/bench_million "$@"
