#!/usr/bin/env bash
# Installs the Debian 12 packages KAZUV2 needs to build, run and test.
# Checks with dpkg first and only touches apt when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  qtbase5-dev libqt5opengl5-dev qtscript5-dev libqt5svg5-dev qttools5-dev qttools5-dev-tools
  qt5-image-formats-plugins
  libosd-dev libtinyobjloader-dev rapidjson-dev libquazip1-qt5-dev libeigen3-dev
  libassimp-dev libtinygltf-dev libglu1-mesa-dev zlib1g-dev libpng-dev libjpeg-dev libstb-dev
  xvfb xauth mesa-utils assimp-testmodels fonts-dejavu-core fonts-ipafont-gothic
  universal-ctags pmccabe
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
