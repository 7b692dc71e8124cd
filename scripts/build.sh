#!/usr/bin/env bash
# Configures and builds into build/ (or $VELORIUM_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VELORIUM_BUILD_DIR:-$top/build}
launcher=()
# ccache (when installed) shares compiled objects between work trees of this
# checkout: paths below the tree are hashed relative to it.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# VELORIUM_CMAKE_ARGS: further configuration (the sanitizer build's options).
read -r -a extra <<< "${VELORIUM_CMAKE_ARGS:-}"
cmake -S "$top" -B "$build" "${launcher[@]}" "${extra[@]}" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j"$(nproc)" "$@"
