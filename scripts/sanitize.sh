#!/usr/bin/env bash
# The sanitizer lane: builds the library and the chosen test suites with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/sanitize and runs them; any report fails the run.
# First it checks that the lane can fail: a suite with a deliberate use after free
# (tests/sanitizer, built only here) must be reported.
#   scripts/sanitize.sh            run the lane
#   KZ_JOBS=2 scripts/sanitize.sh  limit the parallel jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/sanitize
JOBS="${KZ_JOBS:-$(nproc)}"
# The suites that exercise undo, mesh, scene and commands, and the readers (io) and rigging (rig)
# once their suites exist; see README.md. The library is built once and only these are linked.
SUITES=(undo mesh scene commands primitives modifiers math)
for suite in io rig; do
  if [ -f "tests/$suite/CMakeLists.txt" ]; then SUITES+=("$suite"); fi
done

# -g1: line tables for the reports, without the cost of full debug information.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DKZ_BUILD_TESTS=ON -DKZ_SANITIZE=ON -DKZ_SANITIZER_PROBE=ON
TARGETS=(tst_sanitizer_probe)
for suite in "${SUITES[@]}"; do TARGETS+=("tst_$suite"); done
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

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

REGEX="^($(IFS='|'; echo "${SUITES[*]}"))\$"
ctest --test-dir "$BUILD" -R "$REGEX" --output-on-failure -j "$JOBS"
