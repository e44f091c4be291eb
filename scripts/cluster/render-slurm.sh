#!/usr/bin/env bash
# Renders a span of the show on a Slurm cluster: a job array of N segment
# tasks (korvo --render --segment K/N, one per task) and a join task that
# runs only when every segment task has succeeded (--dependency=afterok),
# which puts the segments together with the span's music (korvo --join).
# Everything goes to one folder that every node sees (a shared file system).
#
# usage: render-slurm.sh [--segments N] [--folder DIR] [--output FILE] [--korvo PATH]
#                        [--sbatch "ARGS"] [korvo options]
#        render-slurm.sh --resubmit K DIR
# korvo options: --size WxH --fps N --from MS --to MS (the segments), --song SONG
# and --soundbank FILE (the segments and the join).
# --resubmit K DIR submits segment K of the render in DIR again (after it
# failed or was cancelled) and makes the join wait for it instead.
set -euo pipefail

die() {
  echo "render-slurm: $*" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd)

# The ids of the render in $folder: "array ID", "join ID", "segment K ID" lines.
record() { echo "$1" >>"$folder/jobs"; }
# lookup array | lookup join | lookup segment K: the latest id recorded.
lookup() {
  awk -v key="$1" -v k="${2:-}" '$1 == key && (k == "" || $2 == k) { id = $NF } END { print id }' \
    "$folder/jobs"
}

# The join's dependency: the whole array at first (a task cancelled while
# pending leaves no record, and a dependency on a task id that has none counts
# as met; one on the array does not); after a resubmission every segment
# task by its latest submission.
dependency() {
  local array list="" k id
  array=$(lookup array)
  [[ -n $(lookup segment) ]] || { echo "afterok:$array"; return; }
  for ((k = 0; k < segments; ++k)); do
    id=$(lookup segment "$k")
    list+=":${id:-${array}_$k}"
  done
  echo "afterok$list"
}

submit_join() {
  sbatch --parsable --job-name=korvo-join --output="$folder/logs/join.log" \
    --dependency="$(dependency)" "${sbatch_args[@]}" "$folder/join.sh"
}

if [[ ${1:-} == --resubmit ]]; then
  [[ $# -eq 3 && $2 =~ ^[0-9]+$ && -f $3/settings ]] ||
    die "usage: render-slurm.sh --resubmit K DIR (DIR: the folder of the render)"
  k=$2
  folder=$(cd "$3" && pwd)
  # shellcheck source=/dev/null
  source "$folder/settings"
  ((k < segments)) || die "segment $k does not exist: the render has segments 0 to $((segments - 1))"
  id=$(sbatch --parsable --array="$k" --job-name=korvo-segment \
    --output="$folder/logs/segment-%a.log" "${sbatch_args[@]}" "$folder/segment.sh")
  id=${id%%;*}
  record "segment $k ${id}_$k"
  join=$(lookup join)
  # The join still waits (its old dependency can no longer be met): point it
  # at the new task. A join that is gone (ended, or cancelled for its
  # dependency) is submitted again.
  if [[ -n $join ]] && scontrol update JobId="$join" Dependency="$(dependency)" 2>/dev/null; then
    echo "render-slurm: segment $k resubmitted as job ${id}_$k; join job $join now waits for it"
  else
    join=$(submit_join)
    join=${join%%;*}
    record "join $join"
    echo "render-slurm: segment $k resubmitted as job ${id}_$k; new join job $join"
  fi
  exit 0
fi

segments=4
folder=
output=
korvo=${KORVO:-$(cd "$here/../.." && pwd)/build/korvo}
sbatch_args=()
segment_opts=()
join_opts=()
while (($#)); do
  case $1 in
    --segments) segments=${2:-}; shift 2 || die "--segments needs N" ;;
    --folder) folder=${2:-}; shift 2 || die "--folder needs DIR" ;;
    --output) output=${2:-}; shift 2 || die "--output needs FILE" ;;
    --korvo) korvo=${2:-}; shift 2 || die "--korvo needs PATH" ;;
    --sbatch) read -r -a sbatch_args <<<"${2:-}"; shift 2 || die "--sbatch needs ARGS" ;;
    --size | --fps | --from | --to)
      (($# >= 2)) || die "$1 needs a value"
      segment_opts+=("$1" "$2"); shift 2 ;;
    --song | --soundbank)
      (($# >= 2)) || die "$1 needs a value"
      segment_opts+=("$1" "$(realpath -- "$2")"); join_opts+=("$1" "$(realpath -- "$2")"); shift 2 ;;
    -h | --help) awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) die "unknown option '$1' (see render-slurm.sh --help)" ;;
  esac
done
[[ $segments =~ ^[1-9][0-9]*$ ]] || die "--segments needs a whole number from 1"
[[ -x $korvo ]] || die "no korvo at $korvo (build it, or give --korvo PATH on the shared file system)"
command -v sbatch >/dev/null || die "sbatch not found: this script needs a Slurm cluster"
korvo=$(realpath -- "$korvo")
# Checked here, before anything is queued: korvo refuses bad options and songs
# with status 2 before any work (the output's folder named here does not
# exist, so a good command stops at once with status 1).
status=0
check=$("$korvo" --render "${TMPDIR:-/tmp}/korvo-none-$$/check.mp4" \
  --segment "$((segments - 1))/$segments" "${segment_opts[@]}" 2>&1 >/dev/null) || status=$?
((status != 2)) || die "${check#korvo: }"

folder=${folder:-korvo-render-$(date +%Y%m%d-%H%M%S)}
[[ ! -e $folder/jobs ]] || die "$folder already holds a render (give another --folder)"
# The folders this run makes, so that a failure before the jobs are queued
# takes them back (only when empty: nothing of the user's goes).
made=()
for dir in "$folder" "$folder/parts" "$folder/logs"; do [[ -e $dir ]] || made=("$dir" "${made[@]}"); done
mkdir -p "$folder/parts" "$folder/logs"
folder=$(cd "$folder" && pwd)
output=$(realpath -m -- "${output:-$folder/korvo.mp4}")
array=
queued=
undo() {
  [[ -z $queued ]] || return 0
  [[ -z $array ]] || scancel "$array" 2>/dev/null || true
  rm -f "$folder/settings" "$folder/segment.sh" "$folder/join.sh" "$folder/jobs"
  local dir
  for dir in "${made[@]}"; do rmdir "$dir" 2>/dev/null || true; done
  echo "render-slurm: nothing queued; took back the files this run made in $folder" >&2
}
trap undo EXIT

{
  echo "segments=$segments"
  declare -p korvo output folder segment_opts join_opts sbatch_args
} >"$folder/settings"
# sbatch runs a copy of each script from its spool: they name the folder.
settings="source $(printf '%q' "$folder/settings")"
cat >"$folder/segment.sh" <<SCRIPT
#!/usr/bin/env bash
# One segment task of the array: segment \$SLURM_ARRAY_TASK_ID of the render.
set -euo pipefail
$settings
SCRIPT
cat >>"$folder/segment.sh" <<'SCRIPT'
k=$SLURM_ARRAY_TASK_ID
exec "$korvo" --render "$folder/parts/part-$k.mp4" --segment "$k/$segments" "${segment_opts[@]}"
SCRIPT
cat >"$folder/join.sh" <<SCRIPT
#!/usr/bin/env bash
# The join task: every segment, with the span's music, into the output.
set -euo pipefail
$settings
SCRIPT
cat >>"$folder/join.sh" <<'SCRIPT'
parts=()
for ((k = 0; k < segments; ++k)); do parts+=("$folder/parts/part-$k.mp4"); done
exec "$korvo" --join "$output" "${parts[@]}" "${join_opts[@]}"
SCRIPT
chmod +x "$folder/segment.sh" "$folder/join.sh"

array=$(sbatch --parsable --array="0-$((segments - 1))" --job-name=korvo-segment \
  --output="$folder/logs/segment-%a.log" "${sbatch_args[@]}" "$folder/segment.sh")
array=${array%%;*}
record "array $array"
join=$(submit_join)
join=${join%%;*}
record "join $join"
queued=1

cat <<TEXT
render-slurm: $segments segment tasks (job array $array) and the join (job $join) submitted
  parts:  $folder/parts/part-K.mp4 (K = 0 to $((segments - 1)))
  logs:   $folder/logs/
  output: $output (when the join has run)
  watch:  squeue -j $array,$join
  a failed or cancelled segment K: $0 --resubmit K $folder
TEXT
