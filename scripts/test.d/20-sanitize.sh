#!/usr/bin/env bash
# CI stage: the import, DSP, plug-in object, built plug-in, response library, LV2 and
# VST 3 bundle suites (the malformed-file tests among them) and the torture suite, which drives
# the plug-in built the same way, under AddressSanitizer and UndefinedBehaviorSanitizer
# (float-cast-overflow included).
# GCC's false warnings in sanitized code stay warnings (cmake/TarnTargets.cmake).
#   bash scripts/test.d/20-sanitize.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
build=$root/build/asan
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARN_SANITIZE=address,undefined,float-cast-overflow \
  -DTARN_BUILD_BENCH=OFF -DTARN_WERROR=ON >/dev/null
suites=(tarn_tests_wavio tarn_tests_dsp tarn_tests_host tarn_tests_plugin tarn_tests_responses
        tarn_torture_tests tarn_tests_lv2 tarn_tests_vst3)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
source "$root/scripts/test.d/suites.bash"
run_suites 20-sanitize "$build" "$jobs" "${suites[@]}"
