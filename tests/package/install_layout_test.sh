#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout: every
# file of installed_files.txt is there, nothing lands outside bin/ and share/,
# the desktop entry, MIME types and AppStream data pass their validators where
# installed, and the installed programs find their help and print the version.
# Usage: install_layout_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
while read -r f; do
  [ -n "$f" ] || continue
  if [ ! -e "$prefix/$f" ]; then echo "missing: $f"; status=1; fi
done <"$here/installed_files.txt"
outside=$(cd "$prefix" && find . -type f | grep -v -E '^\./(bin|share)/' || true)
if [ -n "$outside" ]; then echo "outside bin/ and share/:"; echo "$outside"; status=1; fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/de.tremadur.VeloriumXP.desktop" | grep -v '^.*hint:' && status=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/de.tremadur.VeloriumXP.metainfo.xml" >/dev/null || {
    echo "AppStream data invalid"; status=1; }
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$prefix/share/mime/packages/veloriumxp.xml" || status=1
fi
version=$("$prefix/bin/veloriumxp-cli" --version)
case "$version" in "veloriumxp-cli "[0-9]*) ;; *) echo "bad version: $version"; status=1 ;; esac
grep -q 'stretch' "$prefix/share/man/man1/veloriumxp-cli.1" || { echo "man page lacks the options"; status=1; }
gui_version=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/veloriumxp" --version)
case "$gui_version" in *[0-9].[0-9]*) ;; *) echo "bad version: $gui_version"; status=1 ;; esac
exit $status
