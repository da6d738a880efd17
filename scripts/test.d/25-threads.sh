#!/usr/bin/env bash
# CI stage: the plug-in object's suites (threads included) under ThreadSanitizer,
# and the store's tests that prepare on one thread while another convolves or
# draws (the tests of the DSP suite with "Thread" in their names).
#   bash scripts/test.d/25-threads.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
build=$root/build/tsan
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARN_SANITIZE=thread \
  -DTARN_BUILD_BENCH=OFF -DTARN_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target tarn_tests_host tarn_tests_dsp >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$build/tests/host/tarn_tests_host" --gtest_brief=1
"$build/tests/dsp/tarn_tests_dsp" --gtest_brief=1 --gtest_filter='*Thread*'
