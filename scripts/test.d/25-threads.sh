#!/usr/bin/env bash
# CI stage: the suites whose code runs on more than one thread (the plug-in object, the
# editor's bridge, the engine and the response store, which prepares on one thread while
# another convolves or draws, and the LV2 bundle, whose worker runs beside run()) under
# ThreadSanitizer.
#   bash scripts/test.d/25-threads.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
build=$root/build/tsan
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARN_SANITIZE=thread \
  -DTARN_BUILD_BENCH=OFF -DTARN_WERROR=ON >/dev/null
suites=(tarn_tests_host tarn_tests_editor tarn_tests_dsp tarn_tests_lv2)
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
source "$root/scripts/test.d/suites.bash"
run_suites 25-threads "$build" "$jobs" "${suites[@]}"
