#!/usr/bin/env bash
# Installs the Debian 12 packages MoxelFilter needs to build, run and test,
# skipping the ones already there. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libopencv-core-dev libopencv-imgproc-dev zlib1g-dev
  libbenchmark-dev time
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
  dpkg-dev file desktop-file-utils
  slurm-wlm munge
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
