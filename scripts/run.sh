#!/usr/bin/env bash
# Sets up, builds and starts the program with the example images.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
build=${VELORIUM_BUILD_DIR:-$top/build}
if [ -x "$build/gui/veloriumxp" ]; then
  exec "$build/gui/veloriumxp" "$@"
fi
# Until the desktop program is built: the command-line tool on the examples.
"$build/cli/veloriumxp-cli" --help
for f in "$top"/examples/*; do
  [ -f "$f" ] || continue
  echo "== $f"
  "$build/cli/veloriumxp-cli" info "$f" || true
done
