# shellcheck shell=bash
# Stage times for .ci/run (sourced): `stage NAME` ends the running stage,
# prints its time and opens the next; at exit, on success or failure, a table
# of the stages' times and the total against the CI's 90-minute limit, with
# a warning once the total passes 75 minutes.
ci_budget=$((90 * 60))
ci_warn_at=$((75 * 60))
ci_start=$(date +%s)
ci_stage_names=()
ci_stage_times=()
ci_stage_start=

ci_clock() {
  printf '%d:%02d' $(( $1 / 60 )) $(( $1 % 60 ))
}

ci_end_stage() {
  [[ -n $ci_stage_start ]] || return 0
  local took=$(( $(date +%s) - ci_stage_start ))
  ci_stage_times+=("$took")
  ci_stage_start=
  echo "-- ${ci_stage_names[-1]}: $(ci_clock "$took") (total $(ci_clock $(( $(date +%s) - ci_start ))))"
}

stage() {
  ci_end_stage
  ci_stage_names+=("$1")
  ci_stage_start=$(date +%s)
  echo "== $1"
}

ci_report() {
  local status=$? k total
  ci_end_stage
  total=$(( $(date +%s) - ci_start ))
  echo "== stage times"
  for k in "${!ci_stage_times[@]}"; do
    printf '%8s  %s\n' "$(ci_clock "${ci_stage_times[k]}")" "${ci_stage_names[k]}"
  done
  if (( status != 0 )); then
    local last=set-up
    (( ${#ci_stage_names[@]} == 0 )) || last=${ci_stage_names[-1]}
    echo "   (stopped in: $last, exit status $status)"
  fi
  printf '%8s  total, of the %d-minute limit\n' "$(ci_clock "$total")" $(( ci_budget / 60 ))
  if (( total > ci_budget )); then
    echo "warning: CI took $(ci_clock "$total"), over its $(( ci_budget / 60 ))-minute limit"
  elif (( total > ci_warn_at )); then
    echo "warning: CI took $(ci_clock "$total"), past $(( ci_warn_at / 60 )) of its $(( ci_budget / 60 )) minutes"
  fi
}
trap ci_report EXIT
