#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Filters every picture of a list on a Slurm cluster: submits a job array of
# TASKS tasks, task K running
#   moxelfilter-batch [OPTIONS] --shard K/TASKS --files-from LIST --skip-existing -o OUTDIR
# so that each filters its own share of the list. Outputs that exist are
# skipped, so the same command run again after failed or cancelled tasks
# makes only what is missing.
#
# Usage: scripts/slurm-batch.sh LIST OUTDIR [TASKS] [-- OPTIONS...]
#   LIST     input paths, one per line; relative ones are taken from the
#            current folder, which (like LIST and OUTDIR) every node must see
#   OUTDIR   folder for the results
#   TASKS    tasks in the array (default 8)
#   OPTIONS  moxelfilter-batch options (--levels 6, --format bmp, --jobs 2...),
#            not file names
# The program is $MOXELFILTER_BATCH if set, else moxelfilter-batch on the PATH,
# else this checkout's build/batch/moxelfilter-batch. sbatch reads its usual
# SBATCH_* variables (SBATCH_PARTITION, SBATCH_TIMELIMIT, SBATCH_WAIT...).
# Each task's log is moxelfilter-<job>_<task>.log in the current folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: $0 LIST OUTDIR [TASKS] [-- moxelfilter-batch options]" >&2
  exit 2
}

[ $# -ge 2 ] || usage
list=$1
outdir=$2
shift 2
tasks=8
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  tasks=$1
  shift
fi
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] || usage
  shift
fi
options=("$@")
# Bash before 4.4 (the default of long-term clusters) calls "${options[@]}"
# unbound under set -u when the array is empty; ${options[@]+...} expands to
# nothing then, and to the options otherwise.

[[ $tasks =~ ^[1-9][0-9]{0,5}$ ]] || { echo "$0: TASKS must be a whole number from 1, not '$tasks'" >&2; exit 2; }
if [ ! -f "$list" ] || [ ! -r "$list" ]; then
  echo "$0: cannot read the list $list" >&2
  exit 2
fi
for option in ${options[@]+"${options[@]}"}; do
  # After "--" the batch would take the task's own options for file names.
  [ "$option" != "--" ] || { echo "$0: OPTIONS may not contain --" >&2; exit 2; }
done

program=${MOXELFILTER_BATCH:-}
if [ -z "$program" ]; then
  program=$(command -v moxelfilter-batch || true)
  [ -n "$program" ] || program=$here/../build/batch/moxelfilter-batch
fi
[ -x "$program" ] || { echo "$0: no moxelfilter-batch at $program (set MOXELFILTER_BATCH)" >&2; exit 2; }
program=$(realpath -- "$program")
list=$(realpath -- "$list")
outdir=$(realpath -m -- "$outdir")

# Options, the output folder and the program itself are checked here, once,
# rather than failing in every task: an empty list filters nothing, but is
# refused for the same reasons a task would be.
if ! check=$("$program" ${options[@]+"${options[@]}"} --files-from /dev/null --skip-existing -o "$outdir" 2>&1); then
  echo "$check" >&2
  exit 2
fi

# The arguments reach the task as they are: no shell reads them again. In
# --output, Slurm reads % as the start of a field (%A job, %a task): a % of
# the folder's own name is written %%.
exec sbatch --job-name=moxelfilter --array="0-$((tasks - 1))" --chdir="$PWD" \
  --output="${PWD//%/%%}/moxelfilter-%A_%a.log" \
  "$here/slurm-task.sh" "$program" "$list" "$outdir" ${options[@]+"${options[@]}"}
