#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any is missing.
#   scripts/deps.sh run    what building and playing needs
#   scripts/deps.sh test   that, plus what the test suite needs
set -euo pipefail

run_packages=(
  cmake g++ make pkg-config
  liballegro4-dev liballegro4.4 libloadpng4-dev libpng-dev libopenmpt-dev libasound2-dev
)
test_packages=(
  libgtest-dev
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  openmpt123 xmp sox
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  clang libclang-rt-14-dev
)

packages=("${run_packages[@]}")
if [[ "${1:-run}" == test ]]; then packages+=("${test_packages[@]}"); fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
