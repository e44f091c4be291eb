#!/usr/bin/env bash
# The cluster scripts without a cluster: --help prints the usage and nothing
# else, and render-slurm.sh takes back what it made when sbatch refuses the
# jobs (a fresh folder goes; an existing folder keeps the user's files; the
# segment array already queued when the join is refused is cancelled).
# usage: cluster_scripts_test.sh SCRIPTS_DIR
set -uo pipefail
scripts=$1
D=$(mktemp -d /tmp/korvo-cluster-scripts.XXXXXX)
trap 'rm -rf "$D"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for script in render-slurm.sh measure-segments.sh; do
  for option in --help -h; do
    out=$("$scripts/$script" "$option" 2>"$D/err")
    status=$?
    [[ $status == 0 ]] || fail "$script $option: status $status"
    [[ ! -s $D/err ]] || fail "$script $option: stderr: $(cat "$D/err")"
    grep -q "^usage: $script" <<<"$out" || fail "$script $option: no usage line"
    ! grep -qE '^(set |#!)' <<<"$out" || fail "$script $option: prints code: $out"
  done
done

# Stand-ins: korvo accepts every check (status 1: the check's output folder
# does not exist), sbatch takes the job array (id 41) and refuses the join,
# or refuses everything; scancel notes what it cancels.
mkdir "$D/bin"
printf '#!/bin/sh\nexit 1\n' >"$D/bin/korvo"
cat >"$D/bin/sbatch" <<'SH'
#!/bin/sh
case "$*" in
  *--array=*) if [ -n "$SBATCH_TAKES_ARRAY" ]; then echo 41; exit 0; fi ;;
esac
echo "sbatch: error: Batch job submission failed: Invalid partition name specified" >&2
exit 1
SH
printf '#!/bin/sh\necho "$@" >>"%s/cancelled"\n' "$D" >"$D/bin/scancel"
chmod +x "$D/bin/korvo" "$D/bin/sbatch" "$D/bin/scancel"
render() { PATH=$D/bin:$PATH "$scripts/render-slurm.sh" --korvo "$D/bin/korvo" "$@" >/dev/null 2>"$D/err"; }

render --segments 2 --folder "$D/fresh" && fail "render-slurm.sh succeeded without sbatch"
[[ ! -e $D/fresh ]] || fail "a refused render left its folder: $(ls -R "$D/fresh")"
grep -q "Invalid partition" "$D/err" || fail "sbatch's reason is not shown: $(cat "$D/err")"

mkdir "$D/mine"
echo notes >"$D/mine/notes.txt"
SBATCH_TAKES_ARRAY=1 render --segments 2 --folder "$D/mine" && fail "render-slurm.sh succeeded without the join"
[[ $(ls -A "$D/mine") == notes.txt ]] || fail "the user's folder holds: $(ls -A "$D/mine")"
[[ $(cat "$D/cancelled" 2>/dev/null) == 41 ]] || fail "the queued array was not cancelled"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "cluster scripts: all checks passed"
