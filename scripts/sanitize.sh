#!/usr/bin/env bash
# Builds the core, the command-line tool and their tests with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan/) and runs those tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VELORIUM_ASAN_DIR:-$top/build-asan}
"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELORIUM_SANITIZE=ON \
  -DVELORIUM_BUILD_GUI=OFF -DVELORIUM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)" "$@"
