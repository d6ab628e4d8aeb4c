#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# One task of the job array that scripts/slurm-batch.sh submits: filters this
# task's share of the list. sbatch copies this file, so it stands alone.
# Arguments: PROGRAM LIST OUTDIR [moxelfilter-batch options...]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 PROGRAM LIST OUTDIR [OPTIONS...]" >&2; exit 2; }
: "${SLURM_ARRAY_TASK_ID:?is not set: run through scripts/slurm-batch.sh}"
: "${SLURM_ARRAY_TASK_COUNT:?is not set: run through scripts/slurm-batch.sh}"
program=$1
list=$2
outdir=$3
shift 3
# The task's own options come last, so that they win over any repeated in
# OPTIONS. ${1+"$@"}: old shells call "$@" unbound under set -u when it is empty.
exec "$program" ${1+"$@"} --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
  --files-from "$list" --skip-existing -o "$outdir"
