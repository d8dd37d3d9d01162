#!/usr/bin/env bash
# The farm path on a real Slurm: starts munged, slurmctld and slurmd for one node on this machine (their own
# configuration, keys and state in a temporary folder, listening on loopback only, no systemd), then
#  1. renders a 48-frame sequence on one machine (undulon-render --frames 0-47), timed;
#  2. submits the same through farm/undulon-farm as 4 array tasks of one processor, timed, and checks
#     every frame byte-equal to step 1 (into a folder whose name needs quoting);
#  3. submits it again into a fresh folder, cancels task 2 midway (scancel), resubmits with --skip-existing
#     and checks the same bytes, the counts in each task's summary, and that no temporary file is left;
#  4. runs one task with 1 and one with 2 processors and checks the render threads each reports;
#  5. runs the README's farm example as written.
# The daemons stop at the end on every path (jobs are cancelled first, so no task outlives them). Needs root
# (slurmd starts the tasks) and a built undulon-render (UDN_BUILD_DIR, default build/). UDN_KEEP_SLURM_DIR=1
# keeps the temporary folder with the daemons' logs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${UDN_BUILD_DIR:-"$root/build"}
render="$build/renderer/undulon-render"
farm="$root/farm/undulon-farm"

fail() { printf 'slurm_check: FAILED: %s\n' "$*" >&2; exit 1; }
say() { printf 'slurm_check: %s\n' "$*"; }

[ "$(id -u)" -eq 0 ] || fail "needs root: slurmd starts the tasks"
for tool in munged mungekey slurmctld slurmd sbatch squeue scancel sinfo ss oiiotool; do
  command -v "$tool" > /dev/null || fail "$tool is missing (bash tools/dev/install_deps.sh)"
done
[ -x "$render" ] || fail "no $render: build undulon-render first"

work=$(mktemp -d /tmp/udn-slurm.XXXXXX)
chmod 755 "$work"  # munged wants every folder above its socket searchable
daemons=()         # pids of the daemons this script started, in start order

cleanup() {
  local status=$? pid i
  trap - EXIT INT TERM
  if [ -n "${SLURM_CONF:-}" ] && [ ${#daemons[@]} -ge 2 ]; then
    scancel --user="$(id -un)" 2> /dev/null || true
    for i in $(seq 100); do
      [ -z "$(squeue -h 2> /dev/null)" ] && break
      sleep 0.2
    done
  fi
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    pid=${daemons[i]}
    kill "$pid" 2> /dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  if [ "${UDN_KEEP_SLURM_DIR:-0}" = 1 ] || [ "$status" -ne 0 ]; then
    say "daemons stopped; their logs and the renders are in $work"
  else
    rm -rf "$work"
    say "daemons stopped"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Two free TCP ports for the controller and the node daemon.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 20000))
    if [ -z "$(ss -Htln "sport = :$port")" ]; then
      printf '%s' "$port"
      return
    fi
  done
  fail "no free port"
}
ctld_port=$(free_port)
slurmd_port=$(free_port)
[ "$ctld_port" != "$slurmd_port" ] || slurmd_port=$(free_port)

# ---- munge: its own key and socket.
mkdir -m 755 "$work/munge"
mungekey --create --keyfile="$work/munge/munge.key" > /dev/null
socket="$work/munge/munge.socket"
munged --foreground --socket="$socket" --key-file="$work/munge/munge.key" --log-file="$work/munged.log" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" > "$work/munged.out" 2>&1 &
daemons+=($!)
for i in $(seq 50); do
  [ -S "$socket" ] && break
  sleep 0.1
done
[ -S "$socket" ] || fail "munged did not start: $(cat "$work/munged.out")"

# ---- Slurm: one node of 2 processors, tasks bound to the processors they are given (task/affinity).
host=$(hostname -s)
mkdir -p "$work/state" "$work/spool" "$work/logs"
export SLURM_CONF="$work/slurm.conf"
cat > "$SLURM_CONF" <<EOF
ClusterName=udncheck
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
KillWait=10
JobCompType=jobcomp/filetxt
JobCompLoc=$work/jobcomp.log
AccountingStorageType=accounting_storage/none
NodeName=udnnode NodeAddr=127.0.0.1 NodeHostname=$host CPUs=2 State=UNKNOWN
PartitionName=render Nodes=udnnode Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -i > "$work/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -N udnnode > "$work/slurmd.out" 2>&1 &
daemons+=($!)
for i in $(seq 150); do
  [ "$(sinfo -h -n udnnode -o %T 2> /dev/null)" = idle ] && break
  sleep 0.2
done
[ "$(sinfo -h -n udnnode -o %T 2> /dev/null)" = idle ] ||
  fail "the node did not come up: $(tail -3 "$work/slurmctld.out" "$work/slurmd.out")"
# Loopback only: every socket the daemons listen on.
listening=$(ss -Htln "( sport = :$ctld_port or sport = :$slurmd_port )" | awk '{print $4}')
[ -n "$listening" ] || fail "the daemons listen on nothing"
if grep -qv '^127\.0\.0\.1:' <<< "$listening"; then
  fail "a daemon listens beyond loopback: $(tr '\n' ' ' <<< "$listening")"
fi
say "munged, slurmctld (port $ctld_port) and slurmd (port $slurmd_port) up on $(tr '\n' ' ' <<< "$listening")"

# ---- The input and the render options every run shares.
cd "$work"
oiiotool --pattern checker:width=40:height=40:color1=0.9,0.5,0.1,1:color2=0.1,0.3,0.8,1 1280x720 4 \
  -d uint8 -o in.png
options=(--wave-height 20 --wave-speed 0.75 --fps 24)

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# The job id in what undulon-farm printed; nothing when it submitted none.
job_of() { sed -n 's/^undulon-farm: submitted job \([0-9][0-9]*\):.*/\1/p' <<< "$1"; }

# Submits through undulon-farm; prints the job id.
submit() {
  local said
  said=$("$farm" "$@" -- --output="$work/logs/%A_%a.out") || fail "undulon-farm: $said"
  printf '%s\n' "$said" >&2
  job_of "$said"
}

wait_for_job() {  # job id, seconds
  local i
  for i in $(seq $(($2 * 5))); do
    [ -z "$(squeue -h -j "$1" 2> /dev/null)" ] && return 0
    sleep 0.2
  done
  fail "job $1 did not finish in $2 s: $(squeue -j "$1")"
}

# Task K's summary line ends as given.
expect_summary() {  # job, task, text
  local log="$work/logs/$1_$2.out"
  [ -f "$log" ] || fail "no log for task $2 of job $1"
  grep -q "(chunk $2/4)[^:]*: $3\$" "$log" || fail "task $2 of job $1 did not end with '$3': $(tail -2 "$log")"
}
# The folder holds the 48 frames of step 1, byte for byte, and nothing else.
expect_same_frames() {  # folder
  local n left
  for n in $(seq -w 0 47); do
    cmp -s "ref/f_$n.png" "$1/f_$n.png" || fail "frame $n in '$1' differs from the single-machine render"
  done
  left=$(find "$1" -name '*.partial*' | head -1)
  [ -z "$left" ] || fail "a temporary file is left: $left"
  [ "$(find "$1" -type f | wc -l)" -eq 48 ] || fail "'$1' holds other files: $(ls -A "$1")"
}

# ---- 1. One machine.
mkdir ref
start=$(now)
"$render" in.png ref/f_##.png --frames 0-47 "${options[@]}" 2> /dev/null > ref.out
single=$(seconds "$start" "$(now)")
say "single machine: 48 frames in $single s ($(cat ref.out))"

# ---- 2. Four array tasks, into a folder whose name would break unquoted shell words.
farm_dir="farm out's \$(touch injected)"
mkdir "$farm_dir"
script=$("$farm" in.png "$farm_dir/f_##.png" --frames 0-47 --tasks 4 --cpus-per-task 1 "${options[@]}" --dry-run)
grep -q '^#SBATCH --array=1-4$' <<< "$script" && grep -q '^#SBATCH --cpus-per-task=1$' <<< "$script" ||
  fail "--dry-run did not print the job script: $script"
[ -z "$(squeue -h)" ] || fail "--dry-run submitted a job"
start=$(now)
job=$(submit in.png "$farm_dir/f_##.png" --frames 0-47 --tasks 4 --cpus-per-task 1 "${options[@]}")
wait_for_job "$job" 600
farmed=$(seconds "$start" "$(now)")
[ ! -e injected ] || fail "a file name ran as a command"
for k in 1 2 3 4; do
  expect_summary "$job" "$k" "12 rendered, 0 skipped, 0 failed"
done
expect_same_frames "$farm_dir"
say "4 array tasks of 1 processor: 48 frames in $farmed s (submission to the last task's end), byte-equal"

# ---- 3. Task 2 cancelled midway, then resumed with --skip-existing.
mkdir resumed
job=$(submit in.png resumed/f_##.png --frames 0-47 --tasks 4 --cpus-per-task 1 "${options[@]}")
# Task 2 renders frames 12-23: cancel it once three of them are written.
for i in $(seq 3000); do
  [ "$(find resumed -name 'f_1[2-9].png' -o -name 'f_2[0-3].png' | wc -l)" -ge 3 ] && break
  sleep 0.1
done
scancel "${job}_2"
wait_for_job "$job" 600
written=$(find resumed -name 'f_1[2-9].png' -o -name 'f_2[0-3].png' | wc -l)
[ "$written" -ge 3 ] && [ "$written" -lt 12 ] || fail "task 2 was not cancelled midway ($written of 12 frames)"
grep -q "CANCELLED" "$work/logs/${job}_2.out" || fail "task 2's log does not say it was cancelled"
left=$(find resumed -name '*.partial*' | head -1)
[ -z "$left" ] || fail "the cancelled task left a temporary file: $left"
say "task 2 cancelled after $written of its 12 frames: $(grep -o 'interrupted at frame.*' "$work/logs/${job}_2.out" || echo 'no interruption line')"
job=$(submit in.png resumed/f_##.png --frames 0-47 --tasks 4 --cpus-per-task 1 "${options[@]}" --skip-existing)
wait_for_job "$job" 600
for k in 1 3 4; do
  expect_summary "$job" "$k" "0 rendered, 12 skipped, 0 failed"
done
expect_summary "$job" 2 "$((12 - written)) rendered, $written skipped, 0 failed"
expect_same_frames resumed
say "resubmitted with --skip-existing: task 2 rendered the $((12 - written)) missing frames, byte-equal, no temporary file"

# ---- 4. Render threads follow the processors Slurm gives the task.
for cpus in 1 2; do
  mkdir "threads$cpus"
  job=$(submit in.png "threads$cpus/f_#.png" --frames 0-1 --tasks 1 --cpus-per-task "$cpus" "${options[@]}")
  wait_for_job "$job" 120
  summary=$(grep '^frames 0-1 ' "$work/logs/${job}_1.out" || true)
  [ -n "$summary" ] || fail "no summary from the $cpus-processor task: $(cat "$work/logs/${job}_1.out")"
  say "a task given $cpus processor(s): $summary"
  grep -q ", $cpus thread" <<< "$summary" || fail "a task given $cpus processor(s) did not run $cpus render thread(s)"
done

# ---- 5. The README's farm example, as written, in a folder of its own.
mkdir readme readme/out
ln -s "$root/farm" readme/farm
cp in.png readme/in.png
example=$(awk '/^<!-- farm example -->$/ { on = 1; next } on && /^```/ { if (started) exit; started = 1; next }
               on && started' "$root/README.md")
[ -n "$example" ] || fail "no farm example in README.md"
(
  cd readme
  while IFS= read -r line; do
    case $line in
      "$ "*) ;;
      *) continue ;;
    esac
    command=${line#\$ }
    say "README: $command"
    said=$(bash -c "$command" 2>&1) || fail "README example: '$command' failed: $said"
    printf '%s\n' "$said"
    job=$(job_of "$said")
    [ -z "$job" ] || wait_for_job "$job" 600
  done <<< "$example"
)
expect_same_frames readme/out
say "the README's farm example ran as written: the same 48 frames"
say "passed"
