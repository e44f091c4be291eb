# shellcheck shell=bash
# The frame .ci/clean-root.sh and .ci/wine10.sh share (sourced; the caller
# defines say() and, inside, $root). The host side makes a fresh work folder
# marked as the stage's own and runs the script again with --inside in a
# private mount namespace: the host never sees the mounts below the root, and
# they vanish with the stage even if it is killed. The inside side ends the
# processes left in the root and unmounts everything below it on every exit;
# the work folder is deleted only when nothing is mounted below it.

# Mount points at or below $1 in this process's mount namespace, deepest first.
mounts_below() {
  awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print length($5), $5 }' \
    /proc/self/mountinfo | sort -rn | cut -d' ' -f2-
}

# Deletes the work folder $1 unless something is still mounted below it or it
# lacks the marker run_in_mount_namespace puts there; stays on its file system.
remove_tree() {
  [[ -e $1 ]] || return 0
  if [[ ! -e $1/.korvo-ci-root ]]; then
    say "not deleting $1: it was not made by this script (no .korvo-ci-root)"
    return 1
  fi
  if [[ -n $(mounts_below "$1") ]]; then
    say "not deleting $1: still mounted below it:"
    mounts_below "$1" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

# Host side: makes the work folder $1 afresh (a root left by a killed run: its
# mounts died with its namespace), runs "$0" --inside ARGS... in a private
# mount namespace and exits with its status. INT and TERM stop the inside
# part first; the work folder is removed on every exit.
run_in_mount_namespace() {
  ns_work=$1
  shift
  remove_tree "$ns_work"
  mkdir -p "$ns_work"
  touch "$ns_work/.korvo-ci-root"
  ns_inner=
  # shellcheck disable=SC2317  # called from the traps below
  stop_inner() {
    if [[ -n $ns_inner ]]; then
      kill -TERM "$ns_inner" 2>/dev/null || true
      wait "$ns_inner" || true
    fi
    exit "$1"
  }
  trap 'remove_tree "$ns_work"' EXIT
  trap 'stop_inner 130' INT
  trap 'stop_inner 143' TERM
  unshare --mount --propagation private -- "$0" --inside "$@" &
  ns_inner=$!
  local status=0
  wait "$ns_inner" || status=$?
  ns_inner=
  exit "$status"
}

# ---- inside the namespace.

# Says what a step did and how long it took since the last one.
step_done() {
  local now
  now=$(date +%s)
  say "$1 ($((now - step_start)) s)"
  step_start=$now
}

# Processes whose root directory is the chroot: whatever is left of the run.
# shellcheck disable=SC2154  # $root is the caller's
root_processes() {
  local p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/root" 2>/dev/null) == "$root" ]] && echo "${p#/proc/}"
  done
  return 0
}

# Ends what runs in the root and unmounts everything below it; false when
# something stays mounted.
cleanup() {
  local pids m i
  pids=$(root_processes)
  if [[ -n $pids ]]; then
    # shellcheck disable=SC2086  # one pid per word
    kill -TERM $pids 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      [[ -z $(root_processes) ]] && break
      sleep 0.1
    done
    pids=$(root_processes)
    # shellcheck disable=SC2086
    [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
  fi
  while IFS= read -r m; do
    [[ -n $m ]] || continue
    umount "$m" 2>/dev/null || umount -l "$m" || say "cannot unmount $m"
  done < <(mounts_below "$root")
  if [[ -n $(mounts_below "$root") ]]; then
    say "still mounted below $root:"
    mounts_below "$root" >&2
    return 1
  fi
  return 0
}

# Starts the stage's clock and cleans the root up on every exit.
enter_namespace() {
  stage_start=$(date +%s)
  step_start=$stage_start
  trap 'cleanup' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
