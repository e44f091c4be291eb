#!/usr/bin/env bash
# The Slurm script on a real cluster: munge, slurmctld and slurmd started on
# this machine with a minimal configuration in a temporary folder (stopped by
# their process ids at the end, also when the test is interrupted). A short
# span in 4 segments is submitted and its joined file compared with one
# korvo --render of the span; then, in 2 segments, the last segment task is
# cancelled on purpose: the join must wait (never run on the other segment
# alone) until the segment is resubmitted, and then complete.
# usage: slurm_render_test.sh KORVO RENDER_SLURM_SCRIPT MEDIA_LAYOUT
set -uo pipefail
korvo=$1 script=$2 layout=$3

skip() {
  echo "SKIP: $*"
  exit 77
}
for b in mungekey munged munge unmunge slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
  command -v "$b" >/dev/null || skip "$b not found (Debian packages slurm-wlm and munge; scripts/setup.sh)"
done
[[ $(id -u) -eq 0 ]] || skip "the test cluster's daemons run as root"

D=$(mktemp -d /tmp/korvo-slurm.XXXXXX)
chmod 755 "$D"
pids=()
stop() {
  # Jobs still queued or running first, so no task outlives the cluster.
  if [[ -n ${SLURM_CONF:-} ]] && squeue -h >/dev/null 2>&1; then
    scancel --full $(squeue -h -o %i) 2>/dev/null
    for _ in $(seq 50); do [[ -z $(squeue -h 2>/dev/null) ]] && break; sleep 0.2; done
  fi
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null
    for _ in $(seq 100); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$D"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*"
  for f in "$D"/*.log "$D"/munge/*.log; do [[ -f $f ]] && { echo "--- $f"; tail -20 "$f"; }; done
  exit 1
}

# munge with its own key and socket.
mkdir -m 755 "$D/munge"
mungekey -c -k "$D/munge/munge.key" || die "mungekey failed"
munged -F --key-file="$D/munge/munge.key" --socket="$D/munge/munge.socket" \
  --pid-file="$D/munge/munged.pid" --log-file="$D/munge/munged.log" \
  --seed-file="$D/munge/munged.seed" >"$D/munge/munged.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -S $D/munge/munge.socket ]] && break; sleep 0.1; done
munge -S "$D/munge/munge.socket" -n | unmunge -S "$D/munge/munge.socket" >/dev/null ||
  die "munge does not answer"

# Two free ports, apart from other test runs on this machine.
ports_in_use=$(ss -Htln 2>/dev/null | awk '{ n = split($4, a, ":"); print a[n] }')
port=$((20000 + ($$ % 5000) * 2))
while grep -qxE "$port|$((port + 1))" <<<"$ports_in_use"; do port=$((port + 2)); done
node=$(hostname -s)
mkdir -p "$D/state" "$D/spool"
: >"$D/plugstack.conf"
cat >"$D/slurm.conf" <<CONF
ClusterName=korvotest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$D/munge/munge.socket,cred_expire=10
StateSaveLocation=$D/state
SlurmdSpoolDir=$D/spool
SlurmctldPidFile=$D/slurmctld.pid
SlurmdPidFile=$D/slurmd.pid
SlurmctldLogFile=$D/slurmctld.log
SlurmdLogFile=$D/slurmd.log
PlugStackConfig=$D/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=2 RealMemory=1000 State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$D/slurm.conf
slurmctld -D -c -f "$SLURM_CONF" >"$D/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$D/slurmd.out.log" 2>&1 &
pids+=($!)
# The node comes up, or the daemon that ended says why.
node_state() { timeout 10 sinfo -h -N -o %T 2>/dev/null; }
for _ in $(seq 150); do
  [[ $(node_state) == idle ]] && break
  for i in 1 2; do
    kill -0 "${pids[i]}" 2>/dev/null && continue
    name=$( ((i == 1)) && echo slurmctld || echo slurmd)
    die "$name ended: $(tail -n 3 "$D/$name.out.log" | tr '\n' ' ')"
  done
  sleep 0.2
done
[[ $(node_state) == idle ]] || die "the node did not come up"

# 22.0 s to 23.2 s at 10 fps: 12 frames across the fade into scene 2.
span=(--size 128x72 --fps 10 --from 22000 --to 23200)
"$korvo" --render "$D/whole.mp4" "${span[@]}" 2>"$D/whole.log" || die "the single render failed"
"$layout" "$D/whole.mp4" 10 >"$D/whole.layout" || die "cannot read the single render"

# Waits until none of the jobs named is queued or running; false after 10 minutes.
wait_gone() {
  for _ in $(seq 3000); do
    [[ -z $(squeue -h -j "$1" 2>/dev/null) ]] && return 0
    sleep 0.2
  done
  return 1
}
ids() { awk -v key="$2" '$1 == key { id = $NF } END { print id }' "$1/jobs"; }

# 1. Submitted, run and joined.
out=$("$script" --segments 4 --folder "$D/r1" --korvo "$korvo" "${span[@]}") ||
  die "render-slurm.sh failed: $out"
echo "$out"
grep -q "parts:  $D/r1/parts" <<<"$out" || fail "the script does not say where the parts are"
grep -q "output: $D/r1/korvo.mp4" <<<"$out" || fail "the script does not say where the file is"
grep -q "squeue -j" <<<"$out" || fail "the script does not say how to watch the queue"
wait_gone "$(ids "$D/r1" array),$(ids "$D/r1" join)" || die "the jobs did not finish"
[[ -f $D/r1/korvo.mp4 ]] || die "no joined file; join log: $(cat "$D/r1/logs/join.log" 2>&1)"
"$layout" "$D/r1/korvo.mp4" 10 >"$D/r1.layout" || fail "cannot read the joined file"
diff "$D/whole.layout" "$D/r1.layout" || fail "the joined file differs from the single render"
for k in 0 1 2 3; do
  grep -q "segment $k/4" "$D/r1/logs/segment-$k.log" || fail "segment $k logged no line of its own"
done

# 2. A segment task cancelled: the join waits for it, and runs once it has
# been resubmitted and done. Two segments show it as four would (the split
# into four is run 1's).
out=$("$script" --segments 2 --folder "$D/r2" --korvo "$korvo" "${span[@]}") ||
  die "render-slurm.sh failed: $out"
array=$(ids "$D/r2" array) join=$(ids "$D/r2" join)
scancel "${array}_1" || fail "cannot cancel segment 1"
wait_gone "$array" || die "the other segment did not finish"
[[ -f $D/r2/parts/part-0.mp4 ]] || fail "segment 0 is missing"
[[ ! -e $D/r2/parts/part-1.mp4 ]] || fail "the cancelled segment left a file"
# The scheduler marks the join as never to run (until the resubmission).
for _ in $(seq 50); do
  reason=$(squeue -h -j "$join" -o "%T %r")
  [[ $reason == "PENDING DependencyNeverSatisfied" ]] && break
  sleep 0.2
done
[[ $reason == "PENDING DependencyNeverSatisfied" ]] || fail "the join is '$reason', not waiting"
[[ ! -e $D/r2/korvo.mp4 ]] || fail "the join ran without segment 1"
"$script" --resubmit 1 "$D/r2" || fail "the resubmission failed"
wait_gone "$(ids "$D/r2" segment),$join" || die "the resubmitted segment or the join did not finish"
[[ -f $D/r2/korvo.mp4 ]] || die "no joined file after the resubmission: $(cat "$D/r2/logs/join.log" 2>&1)"
"$layout" "$D/r2/korvo.mp4" 10 >"$D/r2.layout" || fail "cannot read the joined file"
diff "$D/whole.layout" "$D/r2.layout" || fail "the file joined after the resubmission differs"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "slurm render: all checks passed"
