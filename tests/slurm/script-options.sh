#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# scripts/slurm-batch.sh and slurm-task.sh with no options and with some,
# against a stand-in sbatch that records what it is given (no cluster needed).
# Bash before 4.4 calls an empty "${array[@]}" unbound under set -u; this bash
# may be newer, so the scripts are also checked for array and "$@" expansions
# that are not guarded. Set MOXEL_OLD_BASH to an old bash to run them with it.
#
# Usage: tests/slurm/script-options.sh MOXELFILTER_BATCH
set -euo pipefail

fail() {
  echo "slurm script test: FAILED: $*" >&2
  exit 1
}

[ $# -eq 1 ] || { echo "usage: $0 MOXELFILTER_BATCH" >&2; exit 2; }
program=$(realpath -- "$1")
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
shell=${MOXEL_OLD_BASH:-bash}
work=$(mktemp -d "${TMPDIR:-/tmp}/moxel-slurm-script.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Unguarded expansions that an empty array or argument list breaks on old bash.
if grep -nE '"\$\{[a-z_]+\[@\]\}"|"\$@"' "$scripts/slurm-batch.sh" "$scripts/slurm-task.sh" \
  | grep -vE '\$\{[a-z_]+\[@\]\+"\$\{[a-z_]+\[@\]\}"\}|\$\{1\+"\$@"\}|^[^:]+:[0-9]+:\s*#|options=\("\$@"\)'; then
  fail "the lines above expand an array or \"\$@\" without a guard"
fi

mkdir -p "$work/bin" "$work/run"
# sbatch records its arguments, one per line, and runs nothing.
cat >"$work/bin/sbatch" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$SBATCH_RECORD"
STUB
chmod +x "$work/bin/sbatch"
printf 'a.png\nb.png\n' >"$work/run/list.txt"
cd "$work/run"

submitted() { # slurm-batch.sh arguments... : runs it, prints what sbatch got
  SBATCH_RECORD=$work/record PATH=$work/bin:$PATH MOXELFILTER_BATCH=$program \
    "$shell" "$scripts/slurm-batch.sh" "$@" >/dev/null 2>"$work/err" || fail "slurm-batch.sh $* failed: $(cat "$work/err")"
  tail -n +5 "$work/record" | tr '\n' ' '
}

out=$(realpath -m out)
expected="$scripts/slurm-task.sh $program $work/run/list.txt $out "
[ "$(submitted list.txt out 2)" = "$expected" ] || fail "no options: sbatch got '$(submitted list.txt out 2)'"
[ "$(submitted list.txt out)" = "$expected" ] || fail "no TASKS, no options: sbatch got '$(submitted list.txt out)'"
[ "$(submitted list.txt out 2 --)" = "$expected" ] || fail "an empty --: sbatch got '$(submitted list.txt out 2 --)'"
[ "$(submitted list.txt out 2 -- --levels 6)" = "$expected--levels 6 " ] \
  || fail "options: sbatch got '$(submitted list.txt out 2 -- --levels 6)'"

# The task with no options runs the program with the task's own.
cat >"$work/bin/fake-batch" <<'STUB'
#!/usr/bin/env bash
printf '%s ' "$@"
STUB
chmod +x "$work/bin/fake-batch"
task=$(SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_COUNT=2 "$shell" "$scripts/slurm-task.sh" "$work/bin/fake-batch" list.txt out) \
  || fail "slurm-task.sh with no options failed"
[ "$task" = "--shard 1/2 --files-from list.txt --skip-existing -o out " ] || fail "slurm-task.sh ran '$task'"
echo "slurm script test: passed with $("$shell" -c 'echo $BASH_VERSION')"
