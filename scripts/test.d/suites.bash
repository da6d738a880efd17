# Sourced by the sanitizer stages: builds each named suite in a sanitizer tree and runs
# it on its own, so that one suite that does not build or fails still lets the others
# report; any failure fails the stage.
#   run_suites <stage name> <build folder> <jobs> <suite>...
run_suites() {
  local stage=$1 build=$2 jobs=$3
  shift 3
  local suite exe failed=()
  # The plug-in suite loads the plug-in of the same tree.
  export TARN_PLUGIN=$build/tarn.so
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
    elif ! "$exe" --gtest_brief=1; then
      failed+=("$suite")
    fi
  done
  if ((${#failed[@]} > 0)); then
    echo "$stage: failed: ${failed[*]}" >&2
    return 1
  fi
}
