#!/usr/bin/env bash
# Installs what is missing, builds KAZUV2 in Release and starts it. Arguments go to kazuv.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_TESTS=OFF
cmake --build build/release --target kazuv -j "$(nproc)"
exec ./build/release/kazuv "$@"
