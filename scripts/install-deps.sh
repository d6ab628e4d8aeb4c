#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the Debian 12 packages MoxelFilter needs, skipping the ones already
# there. Uses sudo when not run as root.
# Usage: scripts/install-deps.sh [run|test]
#   run   what building and running the programs needs (scripts/run.sh)
#   test  that and what the tests, the benchmarks and the package checks need
#         (scripts/test.sh; the default)
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libopencv-core-dev libopencv-imgproc-dev zlib1g-dev libjpeg62-turbo-dev libpng-dev
  libheif-dev libtiff-dev qt6-image-formats-plugins
)
test_packages=(
  libbenchmark-dev time
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
  dpkg-dev file desktop-file-utils lintian appstream man-db bash-completion reuse
  slurm-wlm munge strace
  libheif-examples webp libtiff-tools
  bzip2 xz-utils
)

case ${1:-test} in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Another package manager (unattended-upgrades, a software centre, a second
# apt-get) may hold apt's locks for a while: wait for it instead of failing.
lock_wait=600
apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$lock_wait")

echo "Installing: ${missing[*]}"
# apt-get update takes the package lists' lock, which it does not wait for by
# itself: try again while someone else holds it.
echo "Updating the package lists..."
waited=0
until output=$("${apt_get[@]}" update 2>&1); do
  if ! grep -q 'Could not get lock' <<<"$output" || [ $waited -ge $lock_wait ]; then
    echo "$output" >&2
    exit 1
  fi
  if [ $waited -eq 0 ]; then
    echo "Another package manager is updating the package lists; waiting up to $((lock_wait / 60)) minutes for it:"
    grep 'Could not get lock' <<<"$output" | head -n 1
  fi
  sleep 5
  waited=$((waited + 5))
done
# apt-get install waits for the dpkg lock by itself, saying which process holds it.
echo "Installing (if another package manager is installing, this waits up to $((lock_wait / 60)) minutes for it)..."
"${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
