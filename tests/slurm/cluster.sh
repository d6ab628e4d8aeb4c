#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs scripts/slurm-batch.sh on a real Slurm cluster of one node, started here
# on localhost for this test only: munged with its own key and socket,
# slurmctld and slurmd on private ports, all state in a temporary folder, every
# daemon stopped by its pid at the end (and by a watchdog should this script be
# killed). A 4-task array filters 40 small pictures; every output must exist
# once and equal, byte for byte, what a single process makes. Then a few
# outputs are removed and the array is run again: exactly those are rebuilt,
# the others are not touched.
#
# Usage: tests/slurm/cluster.sh MOXELFILTER_BATCH
# Needs the Debian packages slurm-wlm and munge (scripts/install-deps.sh). The
# daemons run as the user running the test, root or not: jobs are that user's
# own, so slurmd need not switch users. When Slurm cannot start, the test fails
# and says why.
set -euo pipefail

fail() {
  echo "slurm test: FAILED: $*" >&2
  exit 1
}

[ $# -eq 1 ] || { echo "usage: $0 MOXELFILTER_BATCH" >&2; exit 2; }
program=$(realpath -- "$1")
[ -x "$program" ] || fail "no program at $1"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in munged mungekey slurmctld slurmd sbatch sinfo scontrol; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
done

# A Slurm job around this test must not leak into the test's own cluster.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(SLURM|SBATCH|SALLOC|SRUN)_' || true)

work=$(mktemp -d "${TMPDIR:-/tmp}/moxel-slurm.XXXXXX")
chmod 755 "$work"
# The jobs' working folder: its name needs quoting everywhere, and % means
# something to Slurm.
run="$work/run 100%"
daemons=()
watchdog=""

stop_daemons() {
  local pid
  for pid in "${daemons[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${daemons[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 1 ] || break
    sleep 0.2
  done
  for pid in "${daemons[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
}

finish() {
  local status=$?
  trap - EXIT
  # Nothing may stop the cleaning up, not even a reader gone away.
  set +e
  trap '' PIPE
  stop_daemons
  [ -z "$watchdog" ] || kill "$watchdog" 2>/dev/null || true
  if [ $status -ne 0 ]; then
    for log in "$work"/log/*; do
      [ -s "$log" ] && { echo "--- $(basename "$log") (last lines)"; tail -n 15 "$log"; } >&2
    done
    for log in "$run"/moxelfilter-*.log; do
      [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; } >&2
    done
  fi
  rm -rf "$work"
  exit $status
}
trap finish EXIT
trap 'exit 130' INT TERM

started() { # name pid: record the daemon, and fail if it died at once
  daemons+=("$2")
  sleep 0.5
  kill -0 "$2" 2>/dev/null || fail "$1 did not start: $(tail -n 5 "$work/log/$1.out" 2>/dev/null)"
}

free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 30000))
    # Nothing answers there: connecting is refused.
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  fail "found no free port"
}

mkdir -p "$work/log" "$work/state" "$work/spool" "$run" "$work/munge"
mkdir -m 700 "$work/munge-key"

# munge: its own key and socket, in the foreground so that its pid is ours.
mungekey --create --keyfile="$work/munge-key/key" || fail "mungekey could not make a key"
munged --foreground --force --socket="$work/munge/socket" --key-file="$work/munge-key/key" \
  --pid-file="$work/munge/pid" --seed-file="$work/munge-key/seed" --log-file="$work/log/munged.log" \
  >"$work/log/munged.out" 2>&1 &
started munged $!
for _ in $(seq 50); do [ -S "$work/munge/socket" ] && break; sleep 0.2; done
[ -S "$work/munge/socket" ] || fail "munged made no socket: $(tail -n 5 "$work/log/munged.log")"

host=$(hostname -s)
cpus=$(slurmd -C 2>/dev/null | sed -n 's/.*CPUs=\([0-9]*\).*/\1/p' | head -n 1)
[ -n "$cpus" ] || cpus=$(nproc)
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=moxeltest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
NodeName=moxelnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=moxel Nodes=moxelnode Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -c -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
started slurmctld $!
slurmd -D -N moxelnode -f "$SLURM_CONF" >"$work/log/slurmd.out" 2>&1 &
started slurmd $!

# Should this script be killed outright (a test timeout), the daemons and
# the temporary folder go too.
(
  while kill -0 $$ 2>/dev/null; do sleep 2; done
  kill -KILL "${daemons[@]}" 2>/dev/null
  sleep 1
  rm -rf "$work"
) >/dev/null 2>&1 &
watchdog=$!

state=""
for _ in $(seq 120); do
  state=$(sinfo --noheader --nodes=moxelnode --format=%t 2>/dev/null || true)
  [ "$state" = "idle" ] && break
  sleep 0.5
done
[ "$state" = "idle" ] || fail "the node did not become idle within a minute (state: '${state:-no answer}')"
echo "slurm test: one-node cluster up ($cpus CPUs)"

# 40 small pictures (PPM, which every build reads) in folders whose names
# need quoting, listed with paths relative to the working folder.
cd "$run"
mkdir -p "pictures/day one" "pictures/day two"
for i in $(seq -w 1 40); do
  folder="pictures/day one"
  [ $((10#$i % 2)) -eq 0 ] && folder="pictures/day two"
  width=$((12 + 10#$i % 7)) height=$((8 + 10#$i % 5))
  { printf 'P6\n%d %d\n255\n' "$width" "$height"; head -c $((width * height * 3)) /dev/urandom; } \
    >"$folder/photo $i.ppm"
done
find pictures -name '*.ppm' | shuf >list.txt
[ "$(wc -l <list.txt)" -eq 40 ] || fail "made $(wc -l <list.txt) pictures, not 40"

# Mistakes in the command are refused before anything is submitted.
refused() { # part-of-the-message slurm-batch.sh-arguments...
  local expected=$1 output status=0
  shift
  output=$(MOXELFILTER_BATCH="$program" "$source_dir/scripts/slurm-batch.sh" "$@" 2>&1) || status=$?
  [ $status -eq 2 ] || fail "slurm-batch.sh $* ended with $status, not 2: $output"
  [[ $output == *"$expected"* ]] || fail "slurm-batch.sh $* said '$output', not '$expected'"
}
refused "TASKS must be a whole number" list.txt out 0
refused "TASKS must be a whole number" list.txt out 4x
refused "cannot read the list" missing.txt out 4
refused "--color takes an odd number" list.txt out 4 -- --color 32
refused "exclude each other" list.txt out 4 -- --overwrite
refused "may not contain --" list.txt out 4 -- --levels 6 -- x.png
refused "usage:" list.txt
[ -z "$(squeue --noheader)" ] || fail "a refused command reached the queue: $(squeue)"
[ ! -e out ] || fail "a refused command made the output folder"

options=(--levels 6 --jobs 1)
"$program" "${options[@]}" --files-from list.txt -o single >single.log 2>&1 || fail "the single run failed: $(cat single.log)"

submit() { # waits for the array to end; fails the test if a task failed
  local output
  output=$(SBATCH_WAIT=1 MOXELFILTER_BATCH="$program" \
    timeout 240 "$source_dir/scripts/slurm-batch.sh" list.txt out 4 -- "${options[@]}" 2>&1) \
    || fail "the job array did not succeed: $output"
  echo "$output"
}

summed() { # the tasks' summary lines added up: "F filtered, S skipped, X failed"
  cat moxelfilter-*.log | awk '/ filtered, .* skipped, .* failed$/ { f += $1; s += $3; x += $5 }
    END { printf "%d filtered, %d skipped, %d failed\n", f, s, x }'
}

same_as_single() {
  [ "$(ls -A out)" = "$(ls -A single)" ] || fail "out/ and single/ hold different files: $(diff <(ls -A out) <(ls -A single) | head)"
  local name
  for name in single/*; do
    cmp -s "$name" "out/${name#single/}" || fail "out/${name#single/} differs from the single run's"
  done
}

submit
[ "$(ls moxelfilter-*.log | wc -l)" -eq 4 ] || fail "expected 4 task logs, found: $(ls moxelfilter-*.log)"
[ "$(summed)" = "40 filtered, 0 skipped, 0 failed" ] || fail "tasks report $(summed)"
written=$(cat moxelfilter-*.log | grep ' -> ' | sed 's/.* -> //')
[ "$(echo "$written" | wc -l)" -eq 40 ] || fail "$(echo "$written" | wc -l) pictures were written, not 40"
[ "$(echo "$written" | sort -u | wc -l)" -eq 40 ] || fail "some output was written by two tasks"
[ "$(ls -A out | wc -l)" -eq 40 ] || fail "out/ holds $(ls -A out | wc -l) entries, not 40"
same_as_single
echo "slurm test: 4 tasks wrote the 40 outputs of a single run"

# Lose five outputs; the rerun must make exactly those.
removed=("photo 03.png" "photo 04.png" "photo 17.png" "photo 22.png" "photo 40.png")
for name in "${removed[@]}"; do rm "out/$name"; done
stat --format='%n %i %y' out/* >before.txt
rm moxelfilter-*.log
submit
[ "$(summed)" = "5 filtered, 35 skipped, 0 failed" ] || fail "the rerun's tasks report $(summed)"
same_as_single
stat --format='%n %i %y' out/* >after.txt
for name in "${removed[@]}"; do sed -i "\|^out/$name |d" after.txt; done
cmp -s before.txt after.txt || fail "outputs that existed were touched: $(diff before.txt after.txt | head)"
echo "slurm test: the rerun rebuilt exactly the 5 missing outputs"
