#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The bash completion of moxelfilter-batch, in a bash with bash-completion
# loaded: every option --help lists completes, --format offers its formats,
# files are pictures and folders, -o takes a folder.
# Usage: completion.sh PROGRAM [COMPLETION_FILE]
#   Without COMPLETION_FILE the completion is found as bash-completion finds
#   that of an installed program, which checks where it was installed.
set -euo pipefail
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 PROGRAM [COMPLETION_FILE]" >&2; exit 2; }
program=$(realpath "$1")
completion=${2:+$(realpath "$2")}
[ -r /usr/share/bash-completion/bash_completion ] || { echo "bash-completion is not installed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/pictures" "$work/pictures/holiday"
ln -s "$program" "$work/bin/moxelfilter-batch"
touch "$work/pictures/"{beach.jpg,SUNSET.PNG,notes.txt,scan.bmp}

cd "$work/pictures"
PATH="$work/bin:$PATH" COMPLETION="$completion" bash --norc --noprofile -c '
set -u
source /usr/share/bash-completion/bash_completion
if [ -n "$COMPLETION" ]; then
  source "$COMPLETION"
else
  _completion_loader moxelfilter-batch
fi
function=$(complete -p moxelfilter-batch 2>/dev/null | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
[ -n "$function" ] || { echo "no completion is known for moxelfilter-batch"; exit 1; }

# The words offered for the command line "$1" with the cursor at its end.
offered() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -r -a COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" moxelfilter-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf "%s\n" "${COMPREPLY[@]}" | sort
}

failed=0
# expect LINE WORD... : every WORD is offered for LINE; a WORD "!x" must not be.
expect() {
  local line=$1 words word
  shift
  words=$(offered "$line")
  for word in "$@"; do
    if [[ $word == !* ]]; then
      ! grep -qxF -- "${word#!}" <<<"$words" && continue
      echo "\"$line\" offers ${word#!}; it offers: $(echo $words)"
    else
      grep -qxF -- "$word" <<<"$words" && continue
      echo "\"$line\" does not offer $word; it offers: $(echo $words)"
    fi
    failed=1
  done
}

options=$(moxelfilter-batch --help | grep -oE "^  -[^ ,]+(, -[^ ,]+)?" | sed "s/^  //; s/, /\n/")
expect "moxelfilter-batch -" $options
expect "moxelfilter-batch --for" --format "!--levels"
expect "moxelfilter-batch --format " png bmp "!beach.jpg"
expect "moxelfilter-batch --format=" png bmp
expect "moxelfilter-batch --levels 6 -o out " beach.jpg SUNSET.PNG scan.bmp holiday "!notes.txt"
expect "moxelfilter-batch -o " holiday "!beach.jpg"
expect "moxelfilter-batch -- " beach.jpg "!--levels"
[ $failed -eq 0 ] && echo "completion: $(echo $options | wc -w) options, formats and picture files complete"
exit $failed
'
