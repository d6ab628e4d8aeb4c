#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The files that describe MoxelFilter to a distribution agree with the build:
# the newest release of the AppStream metainfo and of the package changelog is
# the CMake project version, and the metainfo provides exactly the picture
# types the .desktop entry opens.
# Usage: metadata.sh SOURCE_DIR VERSION
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR VERSION" >&2; exit 2; }
source=$1
version=$2
metainfo=$source/resources/org.moxelfilter.MoxelFilter.metainfo.xml
desktop=$source/resources/org.moxelfilter.MoxelFilter.desktop
changelog=$source/resources/debian/changelog
failed=0

newestRelease=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
if [ "$newestRelease" != "$version" ]; then
  echo "the newest release in $metainfo is '$newestRelease', the project's version $version"
  failed=1
fi
newestEntry=$(head -n 1 "$changelog" | sed -n 's/^moxelfilter (\([^)]*\)).*/\1/p')
if [ "$newestEntry" != "$version" ]; then
  echo "the newest entry of $changelog is '$newestEntry', the project's version $version"
  failed=1
fi

provided=$(grep -o '<mediatype>[^<]*' "$metainfo" | sed 's/<mediatype>//' | sort)
opened=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
if [ -z "$opened" ] || [ "$provided" != "$opened" ]; then
  echo "the metainfo provides other picture types than the .desktop entry opens (< metainfo, > .desktop):"
  diff <(echo "$provided") <(echo "$opened") | grep '^[<>]' || true
  failed=1
fi

[ $failed -eq 0 ] && echo "metadata: release $version, $(echo $opened | wc -w) picture types"
exit $failed
