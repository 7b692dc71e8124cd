#!/usr/bin/env bash
# Sets up, builds and starts the program with the example images.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
build=${VELORIUM_BUILD_DIR:-$top/build}
if [ -x "$build/gui/veloriumxp" ]; then
  # Without arguments the example images open, so there is something to look at.
  if [ $# -eq 0 ]; then
    set -- "$top"/examples/*.fits "$top"/examples/*.fit
  fi
  exec "$build/gui/veloriumxp" "$@"
fi
# Until the desktop program is built: the command-line tool on the examples.
"$build/cli/veloriumxp-cli" --help
for f in "$top"/examples/*; do
  [ -f "$f" ] || continue
  echo "== $f"
  "$build/cli/veloriumxp-cli" info "$f" || true
done
