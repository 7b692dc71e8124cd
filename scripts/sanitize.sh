#!/usr/bin/env bash
# Builds the core, the command-line tool and their tests with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan/) and runs those tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VELORIUM_ASAN_DIR:-$top/build-asan}
"$top/scripts/setup.sh"
VELORIUM_BUILD_DIR="$build" CMAKE_BUILD_TYPE=Debug \
  VELORIUM_CMAKE_ARGS="-DVELORIUM_SANITIZE=ON -DVELORIUM_BUILD_GUI=OFF -DVELORIUM_BUILD_BENCH=OFF" \
  "$top/scripts/build.sh"
cd "$build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)" "$@"
