#!/usr/bin/env bash
# Installs what is missing, builds KAZUV2 in Release and starts it. Arguments go to kazuv.
# KZ_JOBS=n caps the build's parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")"
JOBS="${KZ_JOBS:-$(nproc)}"
if ! [[ "$JOBS" =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: KZ_JOBS must be a number of jobs, 1 or more (got \"$JOBS\")" >&2
  exit 2
fi
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_TESTS=OFF
cmake --build build/release --target kazuv -j "$JOBS"
exec ./build/release/kazuv "$@"
