#!/usr/bin/env bash
# Installs what building, running and testing Quorvane needs on Debian 12. Safe to run again:
# it asks apt only for what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev fonts-noto-cjk
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64
  wine wine64
  xvfb xauth x11-apps imagemagick
  e2fsprogs xfsprogs btrfs-progs mount util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
