#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any is missing.
#   scripts/deps.sh run    what building and playing needs
#   scripts/deps.sh test   that, plus what the test suite and the package need
#   scripts/deps.sh list [run|test]   prints the packages, one a line
# scripts/test checks on every run (scripts/deps-check) that these, with what
# they depend on, hold every header, library and program the build and the
# tests used.
set -euo pipefail

run_packages=(
  cmake g++ make pkg-config
  liballegro4-dev liballegro4.4 libloadpng4-dev libpng-dev libopenmpt-dev libasound2-dev
  # nightrun-replay --video: the video is written through FFmpeg's libraries.
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
)
test_packages=(
  libgtest-dev
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  openmpt123 xmp sox
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  # llvm-14: CMake gives clang builds llvm-ar and llvm-ranlib when they are
  # there, so every machine has them rather than only some.
  clang libclang-rt-14-dev llvm-14
  dpkg-dev lintian desktop-file-utils appstream
  # scripts/deps-check reads the scripts with shfmt and jq; scripts/pristine-check
  # makes its root with mmdebstrap and clones with git; scripts/bench is
  # python3 and counts instructions with valgrind.
  shfmt jq mmdebstrap git python3 valgrind
)

mode="${1:-run}"
list=0
if [[ "$mode" == list ]]; then list=1; mode="${2:-run}"; fi
packages=("${run_packages[@]}")
if [[ "$mode" == test ]]; then packages+=("${test_packages[@]}"); fi
if ((list)); then printf '%s\n' "${packages[@]}"; exit 0; fi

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
