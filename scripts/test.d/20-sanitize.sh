#!/usr/bin/env bash
# CI stage: the import and DSP suites (the malformed-file tests among them) and
# the torture suite, which drives the plug-in built the same way, under
# AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow included).
# gcc's restrict check misreads some string copies in sanitized code (the
# editor's, which the plug-in links): it warns there without failing.
#   bash scripts/test.d/20-sanitize.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
build=$root/build/asan
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARN_SANITIZE=address,undefined,float-cast-overflow \
  -DCMAKE_CXX_FLAGS="-Wno-error=restrict" \
  -DTARN_BUILD_BENCH=OFF -DTARN_WERROR=ON >/dev/null
suites=(tarn_tests_wavio tarn_tests_wavio_load tarn_tests_dsp tarn_torture_tests)
export TARN_PLUGIN=$build/tarn.so
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Each suite is built and run on its own, so that one that does not build still
# lets the others report; any failure fails the stage.
failed=()
for suite in "${suites[@]}"; do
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
  echo "20-sanitize: failed: ${failed[*]}" >&2
  exit 1
fi
