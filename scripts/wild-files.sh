#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Fetches the picture files that Debian's source packages carry for their own
# tests (libpng's PngSuite, libtiff's test images...), the folders that
# tests/wild/suites.txt names, into a cache outside the source tree, once:
# a package whose folders are there already is not fetched again. Only the
# Debian archive is needed (`apt-get source --download-only`, then the
# folders taken from the upstream tarball with tar; Debian's patches do not
# touch them).
#
# apt-get needs a deb-src entry to fetch sources. Run as root, this script
# adds one for bookworm when there is none and updates the package lists;
# otherwise it says what to add and ends with 77 (CTest's "skipped").
#
# Usage: scripts/wild-files.sh [CACHE]
#   CACHE  default: $MOXEL_WILD_FILES, else ${XDG_CACHE_HOME:-~/.cache}/moxelfilter/wild-files
# Prints nothing but progress and problems; the files end up in
# CACHE/<package>/<folder>.
set -euo pipefail
table=$(cd "$(dirname "$0")/.." && pwd)/tests/wild/suites.txt
cache=${1:-${MOXEL_WILD_FILES:-${XDG_CACHE_HOME:-$HOME/.cache}/moxelfilter/wild-files}}
skip=77

# package -> the folders of its source that the table names, one per line.
declare -A folders=()
while read -r suite package folder _; do
  case $suite in '' | '#'*) continue ;; esac
  folders[$package]+="$folder"$'\n'
done <"$table"

# What a package's cached copy was made from: the folders, sorted.
wanted() { sort -u <<<"${folders[$1]}" | sed '/^$/d'; }

missing=()
for package in "${!folders[@]}"; do
  marker=$cache/$package/.fetched
  [ -f "$marker" ] && [ "$(cat "$marker")" = "$(wanted "$package")" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

root=false
[ "$(id -u)" -eq 0 ] && root=true
debsrc_file=/etc/apt/sources.list.d/moxelfilter-debsrc.sources
has_sources() { apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; }
if ! has_sources; then
  if ! $root; then
    cat >&2 <<EOF
SKIPPED: the test files of Debian's source packages cannot be fetched: apt has no
deb-src entry. As root, add one (or run this script as root, which adds it):
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' > $debsrc_file
  apt-get update
EOF
    exit $skip
  fi
  echo "Adding $debsrc_file so that apt can fetch source packages"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    >"$debsrc_file"
  DEBIAN_FRONTEND=noninteractive apt-get update
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/moxel-wild-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write here, or apt warns that it downloads unsandboxed.
chmod 777 "$work"
echo "Fetching the source packages ${missing[*]} into $cache"
if ! (cd "$work" && apt-get source --download-only "${missing[@]}" >download.log 2>&1); then
  # The deb-src entry may be newer than the package lists.
  if $root && DEBIAN_FRONTEND=noninteractive apt-get update >/dev/null \
    && (cd "$work" && apt-get source --download-only "${missing[@]}" >download.log 2>&1); then
    :
  else
    cat "$work/download.log" >&2
    if $root; then
      echo "FAILED: apt-get source ${missing[*]}" >&2
      exit 1
    fi
    echo "SKIPPED: apt-get source ${missing[*]} failed (as root, apt-get update may help)" >&2
    exit $skip
  fi
fi

for package in "${missing[@]}"; do
  # libwebp's source also holds the tarball's signature, *.orig.tar.gz.asc.
  tarballs=("$work/${package}_"*.orig.tar.{gz,bz2,xz})
  tarball=
  for candidate in "${tarballs[@]}"; do
    [ -f "$candidate" ] && tarball=$candidate
  done
  [ -n "$tarball" ] || { echo "FAILED: no upstream tarball of $package in $(ls "$work")" >&2; exit 1; }
  patterns=()
  while read -r folder; do
    patterns+=("*/$folder/*")
  done < <(wanted "$package")
  rm -rf "${cache:?}/$package"
  mkdir -p "$cache/$package"
  # The tarball's top folder (libpng-1.6.39/) is dropped: folders are named from the source's top.
  tar -xf "$tarball" -C "$cache/$package" --strip-components=1 --wildcards "${patterns[@]}"
  wanted "$package" >"$cache/$package/.fetched"
done
