#!/usr/bin/env bash
# Fuzzes the readers: builds the fuzz drivers (fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own, then runs each driver over a copy of its
# corpus for the given time. New inputs go to a scratch folder, never into the repository's corpora;
# a report stops that driver and leaves its crash input beside the log. Fails when any driver reports.
#   scripts/fuzz.sh [seconds] [cores]     seconds per driver (default 60); drivers run side by side
#                                         on at most <cores> cores (default KZ_JOBS, else 2)
#   KZ_JOBS=3 scripts/fuzz.sh 300 4       the build's parallel jobs (default: the cores)
#   KZ_FUZZ_BUILD=<folder>                the build folder (default build/fuzz)
#   KZ_FUZZ_SCRATCH=<folder>              new inputs, logs and crash inputs (default <build>/scratch)
#   KZ_FUZZ_DRIVERS="fbx gltf"            only these drivers
set -euo pipefail
cd "$(dirname "$0")/.."

TIME="${1:-60}"
CORES="${2:-${KZ_JOBS:-2}}"
BUILD_JOBS="${KZ_JOBS:-$CORES}"
BUILD="${KZ_FUZZ_BUILD:-build/fuzz}"
SCRATCH="${KZ_FUZZ_SCRATCH:-$BUILD/scratch}"
# driver name and its corpus folder (fuzz/CMakeLists.txt)
declare -A CORPUS=([kzm]=corpus [kzm_open]=corpus [fbx]=corpus-fbx [gltf]=corpus-gltf
                   [vmd]=corpus-vmd [vpd]=corpus-vpd [pmx]=corpus-pmx)
# Largest input per driver, where libFuzzer's default (the largest corpus file, at most 1 MB) would
# cut the seeds short: a mesh an Open decodes in parallel slices (16,384 faces and more) takes over
# a megabyte, and the native corpus holds one of 1.9 MB.
declare -A MAX_LEN=([kzm]=3145728 [kzm_open]=3145728)
read -r -a DRIVERS <<<"${KZ_FUZZ_DRIVERS:-kzm kzm_open pmx fbx gltf vmd vpd}"
for d in "${DRIVERS[@]}"; do
  [ -n "${CORPUS[$d]:-}" ] || { echo "fuzz: no driver \"$d\"" >&2; exit 2; }
done

# clang and its libFuzzer runtime (Debian: clang, libclang-rt-<version>-dev), installed when missing.
fuzzer_runtime() { [ -f "$(clang++ -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; }
RUNTIME_OK=0
if command -v clang++ >/dev/null && fuzzer_runtime; then RUNTIME_OK=1; fi
if [ "$RUNTIME_OK" -ne 1 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang
  VERSION="$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1)"
  $SUDO apt-get install -y -qq --no-install-recommends "libclang-rt-$VERSION-dev"
fi

# The whole tree with the sanitizers (KZ_SANITIZE), the library with libFuzzer's coverage
# instrumentation and the drivers with libFuzzer's main (KZ_FUZZ_LIBFUZZER). Assertions stay on.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" cmake -S . -B "$BUILD" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
    -DKZ_SANITIZE=ON -DKZ_FUZZ_LIBFUZZER=ON -DKZ_BUILD_TESTS=ON -DKZ_BUILD_BENCH=OFF
fi
TARGETS=()
for d in "${DRIVERS[@]}"; do TARGETS+=("kz_fuzz_$d"); done
CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" cmake --build "$BUILD" -j "$BUILD_JOBS" --target "${TARGETS[@]}"

# The suppressions name third-party code only (tests/sanitizer/*.supp say what and why).
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/ubsan.supp:halt_on_error=1:print_stacktrace=1"

mkdir -p "$SCRATCH"
run_driver() {
  local d="$1" dir="$SCRATCH/$1" rc=0 limit=()
  [ -n "${MAX_LEN[$d]:-}" ] && limit=(-max_len="${MAX_LEN[$d]}")
  rm -rf "$dir/crashes" "$dir/rc"
  mkdir -p "$dir/corpus" "$dir/crashes"
  # libFuzzer writes new inputs into its first folder: a scratch copy, read with the repository's.
  "$BUILD/fuzz/kz_fuzz_$d" "$dir/corpus" "fuzz/${CORPUS[$d]}" "${limit[@]}" -max_total_time="$TIME" -rss_limit_mb=2560 \
    -timeout=25 -print_final_stats=1 -artifact_prefix="$dir/crashes/" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}
summary() {
  local d="$1" runs cov ft status=ok
  [ "$(cat "$SCRATCH/$d/rc" 2>/dev/null)" = 0 ] || status=REPORT
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$SCRATCH/$d/log" | tail -n1)
  cov=$(grep -o 'cov: [0-9]*' "$SCRATCH/$d/log" | tail -n1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$SCRATCH/$d/log" | tail -n1 | cut -d' ' -f2)
  printf 'fuzz %-9s %-6s executions %s  cov %s  ft %s  (%s)\n' "$d" "$status" "${runs:-?}" "${cov:-?}" \
    "${ft:-?}" "$SCRATCH/$d/log"
  [ "$status" = ok ]
}

# At most $CORES drivers at once.
RUNNING=0
for d in "${DRIVERS[@]}"; do
  if [ "$RUNNING" -ge "$CORES" ]; then wait -n || true; RUNNING=$((RUNNING - 1)); fi
  run_driver "$d" &
  RUNNING=$((RUNNING + 1))
done
wait
FAILED=()
for d in "${DRIVERS[@]}"; do summary "$d" || FAILED+=("$d"); done

if [ "${#FAILED[@]}" -gt 0 ]; then
  echo "fuzz: reports from ${FAILED[*]}: see their logs and $SCRATCH/<driver>/crashes" >&2
  exit 1
fi
echo "fuzz: no reports"
