#!/usr/bin/env bash
# Measures what ./test.sh costs from scratch: clean builds in a temporary folder with KZ_JOBS
# parallel jobs (default 2, the smallest machine CI may get) and ccache disabled, then the tests.
# Prints the configure time, the normal build's wall and CPU time, the header check's, the test
# run's wall time, the sanitizer lane's build wall and CPU time and its test run, and the five
# slowest test classes. The builds use the options ./test.sh and scripts/sanitize.sh use.
#   scripts/build-times.sh                         two jobs, the options ./test.sh uses
#   KZ_JOBS=8 scripts/build-times.sh               eight jobs
#   KZ_CMAKE_ARGS="-DKZ_PCH=OFF -DKZ_UNITY=OFF" scripts/build-times.sh   other CMake options
#   KZ_KEEP=1 scripts/build-times.sh               keep the temporary folder
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${KZ_JOBS:-2}"
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/kz-build-times-XXXXXX")
if [ "${KZ_KEEP:-0}" != 1 ]; then trap 'rm -rf "$ROOT"' EXIT; fi
export CCACHE_DISABLE=1
TIMES="$ROOT/times"

# timed <label> <command...>: runs the command, appends "<label> <wall> <cpu>" to $TIMES (seconds;
# CPU is the user and system time of the command and everything it started).
timed() {
  local label=$1
  shift
  /usr/bin/time -o "$ROOT/one" -f "%e %U %S" "$@"
  awk -v l="$label" '{ printf "%s %.1f %.1f\n", l, $1, $2 + $3 }' "$ROOT/one" >>"$TIMES"
}

# shellcheck disable=SC2086
timed configure cmake -S . -B "$ROOT/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DKZ_BUILD_TESTS=ON -DKZ_BUILD_BENCH=OFF ${KZ_CMAKE_ARGS:-} >"$ROOT/configure.log"
timed build cmake --build "$ROOT/test" -j "$JOBS" >"$ROOT/build.log"
timed headers env KZ_JOBS="$JOBS" KZ_HEADER_BUILD="$ROOT/test" ./scripts/check-headers.sh >"$ROOT/headers.log" 2>&1 \
  || { tail -40 "$ROOT/headers.log"; exit 1; }
# As ./test.sh: the normal run leaves the classes labelled `lane` to the lane.
CTEST=(ctest --test-dir "$ROOT/test" -j "$JOBS" --output-on-failure -LE lane)
if [ -z "${DISPLAY:-}" ]; then CTEST=(xvfb-run -a -s "-screen 0 1920x1080x24" "${CTEST[@]}"); fi
timed tests "${CTEST[@]}" >"$ROOT/tests.log" || { tail -40 "$ROOT/tests.log"; exit 1; }

# The lane: its build first (the library again, with the sanitizers, linked to the test objects
# just built), then the script itself, which finds the build done and runs the probe and the suites.
timed lane-build cmake --build "$ROOT/test" -j "$JOBS" --target tst_sanitizer_probe kz_lane >"$ROOT/lane-build.log"
timed lane-tests env KZ_JOBS="$JOBS" KZ_SANITIZE_BUILD="$ROOT/test" ./scripts/sanitize.sh \
  >"$ROOT/lane.log" 2>&1 || { tail -40 "$ROOT/lane.log"; exit 1; }

minutes() { awk -v s="$1" 'BEGIN { printf "%5.1f min", s / 60 }'; }
field() { awk -v l="$1" -v f="$2" '$1 == l { print $f }' "$TIMES"; }
echo "build-times: $(nproc) cores on this machine, $JOBS jobs, ccache off, options: ${KZ_CMAKE_ARGS:-defaults}"
printf '  %-22s %s\n' "configure" "$(minutes "$(field configure 2)")"
printf '  %-22s %s wall, %s CPU\n' "normal build" "$(minutes "$(field build 2)")" "$(minutes "$(field build 3)")"
printf '  %-22s %s wall, %s CPU\n' "header check" "$(minutes "$(field headers 2)")" \
  "$(minutes "$(field headers 3)")"
printf '  %-22s %s wall\n' "tests" "$(minutes "$(field tests 2)")"
printf '  %-22s %s wall, %s CPU\n' "lane build" "$(minutes "$(field lane-build 2)")" \
  "$(minutes "$(field lane-build 3)")"
printf '  %-22s %s wall\n' "lane tests" "$(minutes "$(field lane-tests 2)")"
printf '  %-22s %s wall\n' "whole ./test.sh" "$(minutes "$(awk '{ s += $2 } END { print s }' "$TIMES")")"
# ctest prints "  n/N Test  #k: <name> ....   Passed   12.34 sec" for every entry.
slowest() {
  grep -E 'Test +#[0-9]+: ' "$1" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
    sort -rn | head -5 | awk '{ printf "    %7.1f s  %s\n", $1, $2 }'
}
echo "  five slowest test classes:"
slowest "$ROOT/tests.log"
echo "  five slowest in the lane:"
slowest "$ROOT/lane.log"
