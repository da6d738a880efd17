#!/usr/bin/env bash
# CI stage: the native release build with warnings as errors, and every GoogleTest suite
# through ctest (the editor's X11 cases skip themselves here; the x11 stage runs them).
#   bash scripts/test.d/10-native.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
build=$root/build/release
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
