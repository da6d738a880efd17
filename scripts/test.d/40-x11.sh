#!/usr/bin/env bash
# The editor's X11 test for real: the editor suite's X11 cases under a virtual X server
# (they skip themselves in the ordinary ctest run, where no display is set).
# Arguments: the repository root and the number of jobs.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${TARN_BUILD_DIR:-$root/build/release}
jobs=${2:-$(nproc)}
suite="$build/tests/editor/tarn_tests_editor"
# The native stage has built the suite already; this stage run alone builds it.
if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "$jobs" --target tarn_tests_editor >"$build/build-x11.log" 2>&1 ||
  { tail -n 40 "$build/build-x11.log"; exit 1; }
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
  "$suite" --gtest_filter='X11*' --gtest_brief=1
