#!/usr/bin/env bash
# Installs what is missing, checks the include layers of src/, builds KAZUV2 with its tests, runs
# every test with CTest, then runs the sanitizer lane (scripts/sanitize.sh). KZ_SKIP_SANITIZE=1
# leaves the lane out of a local run.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
python3 scripts/check-deps.py
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKZ_BUILD_TESTS=ON -DKZ_BUILD_BENCH=ON
cmake --build build/test -j "$(nproc)"
CTEST=(ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@")
if [ -z "${DISPLAY:-}" ]; then
  # GL tests need an X server; widget tests use the offscreen platform on their own.
  xvfb-run -a -s "-screen 0 1920x1080x24" "${CTEST[@]}"
else
  "${CTEST[@]}"
fi
if [ "${KZ_SKIP_SANITIZE:-0}" != 1 ]; then
  ./scripts/sanitize.sh
fi
