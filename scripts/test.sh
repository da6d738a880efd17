#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds with warnings as errors, runs every
# GoogleTest suite through ctest, the file readers under AddressSanitizer and
# UndefinedBehaviorSanitizer, a bounded fuzzing run, and the Windows suites under wine.
# Stages can be skipped for a quick local run: TARN_SKIP="sanitize fuzz windows".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
skip=" ${TARN_SKIP:-} "
# Nothing from the caller's session decides what the tests see: the editor's X11 cases
# run in their own stage on a virtual server, not on the caller's display, and the
# reference pictures are compared, not rewritten.
unset DISPLAY TARN_UPDATE_REFERENCE

stage() { printf '\n==== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }
skipped() { [[ $skip == *" $1 "* ]]; }

deps=()
skipped windows || deps+=(--windows)
stage "dependencies"
scripts/install-deps.sh "${deps[@]}"

stage "native build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

passed=1
for s in scripts/test.d/*.sh; do
  [[ -e $s ]] || continue
  name=$(basename "$s" .sh)
  name=${name#*-}
  if skipped "$name"; then
    stage "$name (skipped)"
    continue
  fi
  stage "$name"
  bash "$s" "$root" "$jobs"
  passed=$((passed + 1))
done
stage "all stages passed"
echo "stages: $passed passed, 0 failed"
