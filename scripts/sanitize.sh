#!/usr/bin/env bash
# The sanitizer lane: builds the library a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer, links it to the test objects of the test build (cmake/KzLane.cmake)
# and runs the lane's entries; any report fails the run. First it checks that the lane can fail: a
# test with a deliberate use after free (tests/sanitizer, built only here) must be reported.
#   scripts/sanitize.sh            run the lane (in build/test, configured as ./test.sh does if needed)
#   KZ_JOBS=2 scripts/sanitize.sh  limit the parallel jobs (default: all cores)
#   KZ_LANE_SUITE=mesh scripts/sanitize.sh    the lane for one suite
#   KZ_SANITIZE_BUILD=<folder>     another build folder
#   KZ_CMAKE_ARGS="-DKZ_PCH=OFF" scripts/sanitize.sh   further CMake options at its first configure
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${KZ_SANITIZE_BUILD:-build/test}"
JOBS="${KZ_JOBS:-$(nproc)}"
# The lane runs every suite that needs no OpenGL context (its entries are in $BUILD/lane, built by
# the target kz_lane); tests/CMakeLists.txt names the suites that cannot run here, with the reason.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DKZ_BUILD_TESTS=ON -DKZ_BUILD_BENCH=OFF ${KZ_CMAKE_ARGS:-}
fi
cmake --build "$BUILD" -j "$JOBS" --target tst_sanitizer_probe kz_lane

export QT_QPA_PLATFORM=offscreen
# The lane runs without a display. With one, the offscreen platform opens a GLX
# context on it, and the system's graphics libraries keep blocks of it to the end, which the leak
# check reports after every test of a class has passed (no frame of ours in them). The lane's CTest
# entries drop these variables as well, for a lane run with ctest alone.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
# intercept_tls_get_addr=0: GCC 12's runtime under glibc 2.36 can read a stale range of a plugin's
# dynamic TLS while the leak check stops the world, and the check then dies ("Tracer caught signal
# 11") after every test of a class has passed. Without the interception, dynamic TLS blocks are not
# scanned as roots: that could only add leak reports, never hide a memory error.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
# Both suppression files name third-party code only (tests/sanitizer/*.supp say what and why).
export UBSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/ubsan.supp:halt_on_error=1:print_stacktrace=1"

if PROBE=$("$BUILD/tests/sanitizer/tst_sanitizer_probe" 2>&1); then
  echo "sanitizer lane: the use-after-free probe passed; the lane cannot catch faults" >&2
  exit 1
fi
if ! grep -q "AddressSanitizer: heap-use-after-free" <<<"$PROBE"; then
  printf '%s\n' "$PROBE" >&2
  echo "sanitizer lane: the use-after-free probe failed without a sanitizer report" >&2
  exit 1
fi
echo "sanitizer lane: the use-after-free probe is reported, as it must be"

# KZ_LANE_SUITE=<suite> runs the lane for that suite alone (its entries <suite>.<Class>).
FILTER=()
if [ -n "${KZ_LANE_SUITE:-}" ]; then FILTER+=(-R "^${KZ_LANE_SUITE}\\."); fi
ctest --test-dir "$BUILD/lane" "${FILTER[@]}" --output-on-failure -j "$JOBS" --no-tests=error
