#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build, test and run the project.
set -euo pipefail
packages=(
  build-essential cmake g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libsamplerate0-dev libcli11-dev libfmt-dev libebur128-dev help2man bash-completion
  nlohmann-json3-dev
  lv2-dev lilv-utils sordi ffmpeg sox hyperfine time valgrind
  pipewire pipewire-bin wireplumber dbus-daemon libpipewire-0.3-dev libspa-0.2-dev
  libsdbus-c++-dev libsystemd-dev xfce4-panel xfconf libglib2.0-bin
  libpng-dev zlib1g-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 xvfb xdotool imagemagick
  python3-dev pybind11-dev python3-numpy python3-matplotlib python3-pytest
  python3-distributed
  clang libclang-rt-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
