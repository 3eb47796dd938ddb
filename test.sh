#!/usr/bin/env bash
# Installs what is missing, checks the include layers of src/, builds KAZUV2 with its tests, checks
# that every header of src/ compiles on its own, runs the GL tests and those the sanitizers cannot
# run with CTest, then the sanitizer lane (scripts/sanitize.sh), which runs the others.
# KZ_SKIP_SANITIZE=1 leaves the lane out of a local run and runs every test in the normal build
# instead. KZ_JOBS=n caps the parallel jobs of every build, check and test run (default: all cores).
# The tests pass the same with or without a display: the GL tests run on an X server of their own,
# the lane's suites without any.
set -euo pipefail
cd "$(dirname "$0")"
JOBS="${KZ_JOBS:-$(nproc)}"
if ! [[ "$JOBS" =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: KZ_JOBS must be a number of jobs, 1 or more (got \"$JOBS\")" >&2
  exit 2
fi
# The header check and the sanitizer lane take their jobs from KZ_JOBS.
export KZ_JOBS="$JOBS"
./scripts/install-deps.sh
# A clean build with the sanitizer lane needs a few gigabytes; say so before the build fails halfway.
free_kb=$(df -Pk . | awk 'NR==2 {print $4}')
if [ "${free_kb:-0}" -lt $((6 * 1024 * 1024)) ]; then
  echo "test.sh: only $((free_kb / 1024)) MB free on this disk; a clean build and the sanitizer lane need about 4 GB" >&2
fi
python3 scripts/check-deps.py
# Function sizes: every folder of src/ within its limits (scripts/function-sizes.py).
python3 scripts/function-sizes.py --check
# -g1: line tables, enough for the backtraces of a failing test, at four fifths of the compile time
# of full debug information (build your own Debug folder to step through code).
# The benchmarks are not built here (two minutes of a two-core run): they are measured in Release
# (scripts/bench-million.sh, or a folder configured with -DKZ_BUILD_BENCH=ON).
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKZ_BUILD_TESTS=ON \
  -DKZ_BUILD_BENCH=OFF
cmake --build build/test -j "$JOBS"
# Every header of src/ compiles on its own, without the precompiled header.
./scripts/check-headers.sh
# Every test class runs once. The classes of the sanitizer lane (every suite that needs no OpenGL
# context, labelled `lane`) run there, linked to the sanitized library; the normal run takes the
# rest: the GL suites and the suites that cannot run under the sanitizers. With KZ_SKIP_SANITIZE=1
# the normal run takes every class.
SELECT=()
if [ "${KZ_SKIP_SANITIZE:-0}" != 1 ]; then SELECT=(-LE lane); fi
CTEST=(ctest --test-dir build/test --output-on-failure -j "$JOBS" "${SELECT[@]}" "$@")
# The GL tests need an X server: they get one of their own, also in a desktop terminal, so that
# they see the same screen everywhere and no window opens on the user's desktop. The widget tests
# use the offscreen platform on their own. A Wayland session's variables would send Qt there.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
xvfb-run -a -s "-screen 0 1920x1080x24" "${CTEST[@]}"
if [ "${KZ_SKIP_SANITIZE:-0}" != 1 ]; then
  ./scripts/sanitize.sh
fi
