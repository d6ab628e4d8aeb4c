#!/usr/bin/env bash
# Makes the .deb from a finished build, installs it with apt-get as a user
# would, filters one picture with the installed batch tool and removes the
# package again. Needs root (it installs into the system); skips otherwise.
# Usage: scripts/test-deb.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

if [ "$(id -u)" -ne 0 ]; then
  echo "test-deb: skipped, installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' moxelfilter 2>/dev/null | grep -q 'install ok installed'; then
  echo "test-deb: skipped, a moxelfilter package is already installed and is left alone"
  exit 0
fi

rm -f "$build"/moxelfilter_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/moxelfilter_*.deb)
echo "test-deb: built $(basename "$package")"
dpkg-deb --field "$package" Depends

work=$(mktemp -d)
cleanup() {
  apt-get remove -y moxelfilter >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# apt-get reads the file as the unprivileged _apt user: give it a copy it can read.
cp "$package" "$work/" && chmod 755 "$work" && chmod 644 "$work/$(basename "$package")"
DEBIAN_FRONTEND=noninteractive apt-get install -y "$work/$(basename "$package")" >/dev/null

for file in /usr/bin/moxelfilter /usr/bin/moxelfilter-batch /usr/share/applications/moxelfilter.desktop \
            /usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/moxelfilter.png; do
  [ -f "$file" ] || { echo "test-deb: $file was not installed"; exit 1; }
done

/usr/bin/moxelfilter-batch --version
convert -seed 7 -size 64x48 plasma:fractal "$work/picture.jpg"
env -u DISPLAY -u QT_QPA_PLATFORM /usr/bin/moxelfilter-batch --levels 6 -o "$work/out" "$work/picture.jpg"
[ -s "$work/out/picture.png" ] || { echo "test-deb: no output from the installed moxelfilter-batch"; exit 1; }
echo "test-deb: the installed package filtered a picture"
