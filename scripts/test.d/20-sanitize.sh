#!/usr/bin/env bash
# CI stage: the import and DSP suites (the malformed-file tests among them) under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#   bash scripts/test.d/20-sanitize.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
build=$root/build/asan
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARN_SANITIZE=address,undefined \
  -DTARN_BUILD_BENCH=OFF -DTARN_WERROR=ON >/dev/null
suites=(tarn_tests_wavio tarn_tests_wavio_load tarn_tests_dsp)
cmake --build "$build" -j "$jobs" --target "${suites[@]}" >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for suite in "${suites[@]}"; do
  exe=$(find "$build/tests" -type f -name "$suite" -perm -u+x | head -n 1)
  [[ -n $exe ]] || { echo "20-sanitize: $suite was not built" >&2; exit 1; }
  echo "-- $suite"
  "$exe" --gtest_brief=1
done
