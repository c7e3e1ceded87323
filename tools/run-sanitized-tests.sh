#!/bin/sh
# Builds the core (no windows) and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs them with ctest.
# Exits non-zero when the build or any test fails.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}
JOBS=${SANITIZE_JOBS:-2}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVIX_SANITIZE=ON -DTARVIX_BUILD_GUI=OFF -DTARVIX_BUILD_BENCH=OFF >/dev/null
ninja -C "$BUILD" -j"$JOBS"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir "$BUILD" -j"$JOBS" --output-on-failure
