#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them for a bounded time.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 60 s each, every target)
# Seeds come from fuzz/corpus/<target>/ and the third-party corpus; crashes are
# written to fuzz-out/<target>/ — turn each into a file in tests/data/malformed/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}; shift || true
build=$top/build-fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DVELORIUM_BUILD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi
# Leaks inside third-party libraries that we cannot mend are listed there.
export LSAN_OPTIONS="suppressions=$top/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for t in "${targets[@]}"; do
  out=$top/fuzz-out/$t; mkdir -p "$out/corpus"
  seeds=()
  [ -d "$top/fuzz/corpus/$t" ] && seeds+=("$top/fuzz/corpus/$t")
  echo "== $t for ${seconds}s"
  "$build/fuzz/$t" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$out/" "$out/corpus" "${seeds[@]}" 2>&1 | tail -n 3
done
