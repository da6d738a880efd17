#!/usr/bin/env bash
# CI stage: cross-builds the 32-bit and 64-bit Windows plug-ins, checks their exports
# and imports, runs the test suites of both under wine, and compares their renders with
# each other and with the native build's.
#   bash scripts/test.d/50-windows.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
# The Windows renders are compared with the native build's, on every machine (the
# native stage has built it; on its own this stage builds what the comparison needs).
if [[ -z ${TARN_NATIVE_BUILD:-} ]]; then
  native=$root/build/release
  [[ -f $native/build.ninja ]] ||
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON >/dev/null
  export TARN_NATIVE_BUILD=$native
fi
exec bash "$root/scripts/build-windows.sh" --test -j "$jobs"
