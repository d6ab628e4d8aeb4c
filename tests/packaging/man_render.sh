#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Each manual page renders at 80 columns without a warning from man or groff
# (a misspelt macro, a line that cannot be broken, a bad escape).
# Usage: man_render.sh PAGE...   (roff source, gzipped or not)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PAGE..." >&2; exit 2; }
command -v man >/dev/null || { echo "man is not installed (package man-db)"; exit 1; }
failed=0
for page in "$@"; do
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null) || { echo "$page: man failed"; failed=1; }
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    failed=1
  fi
  lines=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | wc -l)
  [ "$lines" -gt 20 ] || { echo "$page renders to $lines lines only"; failed=1; }
done
[ $failed -eq 0 ] && echo "man pages render without warnings: $*"
exit $failed
