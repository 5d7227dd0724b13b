#!/usr/bin/env bash
# Installs the Debian packages the client, its tools and its tests need, only those missing.
# clang and its sanitizer and libFuzzer runtimes serve the test build and the fuzz build
# of tools/fuzz.sh alike.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config make
  libgl1-mesa-dri zlib1g-dev libzstd-dev
  libsdl2-dev libgl-dev libglu1-mesa-dev
  libboost1.74-dev libboost-thread-dev libboost-system-dev libboost-date-time-dev
  liblua5.1-0-dev libgmp-dev nettle-dev lzma-dev libgd-dev libmpg123-dev
  binutils-dev libiberty-dev
  libopenal-dev libalut-dev
  libgtest-dev clang libclang-rt-14-dev
  xvfb xauth xdotool libx11-dev libxdamage-dev xrestop
  procps
  nginx
  python3
  fonts-dejavu-core
)

# One query for all packages: those installed are listed as "name install ok installed".
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null | awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx -- "$p" <<< "$installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
