#!/usr/bin/env bash
# Builds the Debian package of the desktop program and the command-line tool
# with CPack from the normal build folder (build/ or $VELORIUM_BUILD_DIR):
# only the installed targets are built; the package installs under /usr and
# its programs are stripped. Prints the path of the .deb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VELORIUM_BUILD_DIR:-$top/build}
"$top/scripts/build.sh" --target veloriumxp veloriumxp-cli veloriumxp-cli-man veloriumxp_files >/dev/null
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
ls "$build"/package/veloriumxp_*.deb
