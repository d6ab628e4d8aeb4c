#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The files of the wild: every file of the suites in suites.txt (pictures
# from Debian's source packages, fetched by scripts/wild-files.sh) through
# moxelfilter-batch, in PNG and in JPEG output, three times each. Fails when
#   - a run ends in anything but 0 or 1 (a crash, a usage error);
#   - a file is neither saved nor refused with a line "<file>: <reason>";
#   - a picture saved in the first run gives other bytes in the second or third;
#   - a suite's counts differ from the table (the line to put there is printed);
#     a picture read but not saved counts as read and not as saved, so the
#     table shows such a fault while it is known, and the test fails once the
#     count moves either way.
# Prints each suite's counts and every refusal's reason.
#
# Usage: tests/wild/run.sh MOXELFILTER_BATCH [CACHE]
# Ends with 77 (skipped) when the files cannot be fetched (see scripts/wild-files.sh).
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 MOXELFILTER_BATCH [CACHE]" >&2; exit 2; }
program=$(realpath -- "$1")
here=$(cd "$(dirname "$0")" && pwd)
table=$here/suites.txt
cache=${2:-${MOXEL_WILD_FILES:-${XDG_CACHE_HOME:-$HOME/.cache}/moxelfilter/wild-files}}

status=0
"$here/../../scripts/wild-files.sh" "$cache" || status=$?
[ $status -eq 0 ] || exit $status

work=$(mktemp -d "${TMPDIR:-/tmp}/moxel-wild.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
failures=()
fail() {
  echo "FAILED: $*"
  failures+=("$*")
  failed=1
}

# What one run made of each input, one line each, sorted:
#   <input> TAB saved TAB <output name>
#   <input> TAB unsaved TAB <reason>   (read, but its result was not written)
#   <input> TAB refused TAB <reason>
#   <input> TAB silent TAB             (no word about it: a failure in itself)
# A saved file's line is "[k/n] <input> -> <output>", perhaps followed by a
# note; every other line about a file begins "<input>: ", the library
# warnings first, the refusal last. Reasons name the output folder as OUT.
outcomes() {
  local list=$1 log=$2 out=$3
  awk -v out="$out/" '
    function strip(text) { while ((at = index(text, out)) > 0) text = substr(text, 1, at - 1) "OUT/" substr(text, at + length(out)); return text }
    FNR == NR { inputs[++count] = $0; known[$0] = 1; next }
    /^\[[0-9]+\/[0-9]+\] / {
      line = substr($0, index($0, "] ") + 2)
      arrow = index(line, " -> ")
      input = substr(line, 1, arrow - 1)
      output = substr(line, arrow + 4)
      sub(/ \([^()]*\)$/, "", output)   # "(first of 3 pictures)"
      n = split(output, parts, "/")
      if (input in known) saved[input] = parts[n]
      next
    }
    {
      colon = index($0, ": ")
      if (colon == 0) next
      input = substr($0, 1, colon - 1)
      reason = substr($0, colon + 2)
      if ((input in known) && reason !~ /^damaged: /) last[input] = strip(reason)
    }
    END {
      for (i = 1; i <= count; ++i) {
        input = inputs[i]
        if (input in saved) print input "\tsaved\t" saved[input]
        else if (!(input in last) || last[input] ~ /^[ \t]*$/) print input "\tsilent\t"
        else if (last[input] ~ /^cannot write |could not be filtered|not enough memory to filter|to save as /) print input "\tunsaved\t" last[input]
        else print input "\trefused\t" last[input]
      }
    }' "$list" "$log" | LC_ALL=C sort
}

suites=0
start=$SECONDS
while read -r suite package folder patterns expected; do
  case $suite in '' | '#'*) continue ;; esac
  suites=$((suites + 1))
  # Paths relative to the cache, so that messages and names are the same on every machine.
  names=()
  IFS=, read -ra globs <<<"$patterns"
  for glob in "${globs[@]}"; do
    names+=(-o -name "$glob")
  done
  list=$work/$suite.list
  (cd "$cache" && find "$package/$folder" -type f \( "${names[@]:1}" \) | LC_ALL=C sort) >"$list"
  files=$(wc -l <"$list")
  [ "$files" -gt 0 ] || fail "$suite: no files match $patterns in $cache/$package/$folder"
  counts=()
  for format in png jpg; do
    began=$SECONDS
    # Runs 2 and 3 take only the files run 1 saved: they are there to
    # compare bytes, and a refusal costs a damaged file's whole reading.
    for run in 1 2 3; do
      out=$work/$suite/$format/$run
      log=$work/$suite.$format.$run.log
      runlist=$list
      if [ $run -gt 1 ]; then
        runlist=$work/$suite.$format.again
        awk -F'\t' '$2 == "saved" { print $1 }' "$work/$suite.$format.1.outcomes" >"$runlist"
        [ -s "$runlist" ] || continue
      fi
      code=0
      (cd "$cache" && "$program" --format "$format" -o "$out" --files-from "$runlist" </dev/null) >"$log" 2>&1 || code=$?
      if [ $code -ne 0 ] && [ $code -ne 1 ]; then
        fail "$suite, $format output, run $run: moxelfilter-batch ended with $code; its last lines:"
        tail -n 20 "$log"
      fi
      outcomes "$runlist" "$log" "$out" >"$work/$suite.$format.$run.outcomes"
    done
    first=$work/$suite.$format.1.outcomes
    for run in 2 3; do
      [ -f "$work/$suite.$format.$run.outcomes" ] || continue
      # The output names may differ from run 1's, where refused files had claimed names.
      while IFS=$'\t' read -r input what name; do
        [ "$what" = saved ] || continue
        again=$(awk -F'\t' -v input="$input" '$1 == input { print $2 "\t" $3 }' "$work/$suite.$format.$run.outcomes")
        if [ "${again%%$'\t'*}" != saved ]; then
          fail "$suite, $format output: $input was saved in run 1 but not in run $run: ${again#*$'\t'}"
        elif ! cmp -s "$work/$suite/$format/1/$name" "$work/$suite/$format/$run/${again#*$'\t'}"; then
          fail "$suite, $format output: $input gave other bytes in run $run than in run 1"
        fi
      done <"$first"
    done

    saved=0 unsaved=0 refused=0
    while IFS=$'\t' read -r input what detail; do
      case $what in
        saved)
          if [ ! -s "$work/$suite/$format/1/$detail" ]; then
            fail "$suite, $format output: $input: the output $detail is missing or empty"
          fi
          saved=$((saved + 1))
          ;;
        unsaved)
          unsaved=$((unsaved + 1))
          echo "  READ BUT NOT SAVED: $input: $detail"
          ;;
        refused) refused=$((refused + 1)) ;;
        silent) fail "$suite, $format output: $input was neither saved nor refused with a reason" ;;
      esac
    done <"$first"
    read=$((saved + unsaved))
    echo "$suite, $format output: $files files: $read read, $saved saved, $refused refused ($((SECONDS - began)) s)"
    counts+=("$read $saved $refused")
    # The reasons; for JPEG only those that differ from PNG's.
    if [ "$format" = png ]; then
      awk -F'\t' '$2 == "refused" { print "  refused: " $1 ": " $3 }' "$first"
    else
      awk -F'\t' 'FNR == NR { png[$0] = 1; next }
        $2 == "refused" && !($0 in png) { print "  refused (JPEG output): " $1 ": " $3 }' "$work/$suite.png.1.outcomes" "$first"
    fi
  done

  got="${counts[0]}  ${counts[1]}"
  if [ "$(echo $expected)" != "$(echo $got)" ]; then
    fail "$suite: the counts (read saved refused, PNG then JPEG) were $got; the table says $expected. If the change is meant, the line in tests/wild/suites.txt is:"
    printf '%-16s %-17s %-28s %-27s %s\n' "$suite" "$package" "$folder" "$patterns" "$got"
  fi
done <"$table"

echo "$suites suites in $((SECONDS - start)) s"
[ $suites -gt 0 ] || fail "no suites in $table"
# Once more at the end, where a log cut short for its length still shows them.
for failure in "${failures[@]}"; do
  echo "FAILED: $failure"
done
exit $failed
