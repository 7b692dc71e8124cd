#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need —
# only those that are missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake g++ make pkg-config ccache
  libgtest-dev libbenchmark-dev
  qt6-base-dev
  libtiff-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev libcfitsio-dev
  fitsverify python3-astropy python3-numpy python3-scipy python3-pil
  python3-sep python3-astroalign
  imagemagick libvips-tools xvfb xauth siril openbox xdotool
  help2man qt6-translations-l10n dpkg-dev appstream desktop-file-utils
  clang libclang-rt-14-dev
  qt6-charts-dev libqt6opengl6-dev python3-photutils
  libraw-dev libraw-bin python3-opencv
  rawtran-doc  # a real camera raw file (Canon CR2) for the raw reader's test
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
