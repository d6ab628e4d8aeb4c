#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Keeps a manual page true to its program: the options its OPTIONS section
# documents are exactly the ones --help lists, the program's option reader
# takes each of them, and --version prints the project's version.
# Usage: manual_options.sh PROGRAM PAGE VERSION
#   PAGE is the roff source (the .1.in); VERSION the CMake project version.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 PROGRAM PAGE VERSION" >&2; exit 2; }
program=$1
page=$2
version=$3
name=$(basename "$program")

# Runs the program as a user without a display would: a window program that
# does not answer an option on its own then fails instead of opening a window.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$program" "$@"
}

# The option names of the items (.TP) of the OPTIONS section: every bold word
# that begins with a dash on the line after .TP, "\-" read as "-".
documented=$(awk '/^\.SH/ { inOptions = ($2 == "OPTIONS") }
                  inOptions && afterItem { print }
                  { afterItem = /^\.TP/ }' "$page" |
  sed 's/\\-/-/g' | grep -o '\\fB-[^\\]*\\fR' | sed 's/^\\fB//; s/\\fR$//' | sort -u)
# The options --help lists: a line that begins with two blanks and a dash,
# "-h, --help" giving both names.
listed=$(run --help | grep -oE '^  -[^ ,]+(, -[^ ,]+)?' | sed 's/^  //; s/, /\n/' | sort -u)

failed=0
if [ -z "$documented" ]; then
  echo "$page documents no option"
  failed=1
fi
if [ "$documented" != "$listed" ]; then
  echo "$page and $name --help list different options (< manual, > --help):"
  diff <(echo "$documented") <(echo "$listed") | grep '^[<>]' || true
  failed=1
fi

# An option the reader knows either does its job (exit 0) or is refused for
# its value or for what else is missing (usage error, 2); an unknown one is
# refused as unknown.
for option in $documented; do
  status=0
  output=$(run "$option" 2>&1 >/dev/null) || status=$?
  if ! { [ $status -eq 0 ] || { [ $status -eq 2 ] && ! grep -q "unknown option" <<<"$output"; }; }; then
    echo "$name does not take $option, which $page documents (exit $status: $output)"
    failed=1
  fi
done

printed=$(run --version)
if [ "$printed" != "$name $version" ]; then
  echo "$name --version prints '$printed', not '$name $version'"
  failed=1
fi

[ $failed -eq 0 ] && echo "$page: $(echo $documented) documented, listed by --help and taken by $name"
exit $failed
