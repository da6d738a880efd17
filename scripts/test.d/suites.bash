# Sourced by the sanitizer stages: builds each named suite in a sanitizer tree and runs
# it on its own, so that one suite that does not build or fails still lets the others
# report; any failure fails the stage. A suite's tests are spread over up to four
# processes at once (GoogleTest's sharding: each runs every n-th test), each with a
# log of its own, shown in order when all are done.
#   run_suites <stage name> <build folder> <jobs> <suite>...
run_suites() {
  local stage=$1 build=$2 jobs=$3
  shift 3
  local shards=$((jobs < 4 ? jobs : 4))
  ((shards >= 1)) || shards=1
  local suite exe failed=()
  # The plug-in suites load the plug-in of the same tree.
  export TARN_PLUGIN=$build/tarn.so TARN_ZERO_PLUGIN=$build/tarn-zero.so
  for suite in "$@"; do
    echo "-- $suite"
    if ! cmake --build "$build" -j "$jobs" --target "$suite" >"$build/build-$suite.log" 2>&1; then
      grep -E "error|FAILED" "$build/build-$suite.log" | head -n 40
      failed+=("$suite (build)")
      continue
    fi
    exe=$(find "$build/tests" -type f -name "$suite" -perm -u+x | head -n 1)
    if [[ -z $exe ]]; then
      failed+=("$suite (not found)")
    elif ! run_sharded "$exe" "$shards" "$build/run-$suite.log"; then
      failed+=("$suite")
    fi
  done
  if ((${#failed[@]} > 0)); then
    echo "$stage: failed: ${failed[*]}" >&2
    return 1
  fi
}

# run_sharded <suite program> <shards> <log stem>: fails when any shard fails.
run_sharded() {
  local exe=$1 shards=$2 log=$3 i status=0 pids=()
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$exe" --gtest_brief=1 >"$log.$i" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "$log.$i"
  done
  return "$status"
}
