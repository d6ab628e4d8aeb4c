#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Makes the .deb from a finished build and checks it as a distribution would:
# lintian finds no error and no warning; installed with apt-get as a user
# would, its desktop entry and AppStream metainfo validate, its manual pages
# render without a warning, the bash completion of moxelfilter-batch works
# where bash-completion finds it, both programs print the package's version,
# and the installed batch tool filters a picture. Then the package is removed
# again. Needs root (it installs into the system); skips otherwise.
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
version=$(dpkg-deb --field "$package" Version)
echo "test-deb: built $(basename "$package")"
dpkg-deb --field "$package" Depends

# Overrides, where a tag does not apply, travel inside the package with their reasons.
status=0
report=$(lintian --fail-on error,warning --tag-display-limit 0 "$package" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ $status -eq 0 ] || { echo "test-deb: lintian found errors or warnings"; exit 1; }
echo "test-deb: lintian: no errors, no warnings"

work=$(mktemp -d)
cleanup() {
  apt-get remove -y moxelfilter >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# apt-get reads the file as the unprivileged _apt user: give it a copy it can read.
cp "$package" "$work/" && chmod 755 "$work" && chmod 644 "$work/$(basename "$package")"
DEBIAN_FRONTEND=noninteractive apt-get install -y "$work/$(basename "$package")" >/dev/null

app=org.moxelfilter.MoxelFilter
for file in /usr/bin/moxelfilter /usr/bin/moxelfilter-batch /usr/share/applications/$app.desktop \
            /usr/share/metainfo/$app.metainfo.xml \
            /usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/moxelfilter.png \
            /usr/share/man/man1/moxelfilter.1.gz /usr/share/man/man1/moxelfilter-batch.1.gz \
            /usr/share/bash-completion/completions/moxelfilter-batch \
            /usr/share/doc/moxelfilter/copyright /usr/share/doc/moxelfilter/changelog.gz; do
  [ -f "$file" ] || { echo "test-deb: $file was not installed"; exit 1; }
done

desktop-file-validate /usr/share/applications/$app.desktop
appstreamcli validate --pedantic --no-net /usr/share/metainfo/$app.metainfo.xml
for page in moxelfilter moxelfilter-batch; do
  [ "$(man -w "$page")" = /usr/share/man/man1/$page.1.gz ] || { echo "test-deb: man does not find $page(1)"; exit 1; }
done
bash tests/packaging/man_render.sh /usr/share/man/man1/moxelfilter.1.gz /usr/share/man/man1/moxelfilter-batch.1.gz
bash tests/packaging/completion.sh /usr/bin/moxelfilter-batch

for program in moxelfilter moxelfilter-batch; do
  printed=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/$program --version)
  [ "$printed" = "$program $version" ] || { echo "test-deb: $program --version prints '$printed', not '$program $version'"; exit 1; }
done
echo "test-deb: both programs print version $version"

convert -seed 7 -size 64x48 plasma:fractal "$work/picture.jpg"
env -u DISPLAY -u QT_QPA_PLATFORM /usr/bin/moxelfilter-batch --levels 6 -o "$work/out" "$work/picture.jpg"
[ -s "$work/out/picture.png" ] || { echo "test-deb: no output from the installed moxelfilter-batch"; exit 1; }
echo "test-deb: the installed package filtered a picture"
