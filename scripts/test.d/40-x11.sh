#!/usr/bin/env bash
# The editor's X11 test for real: the editor suite's X11 cases, the LV2 UI's (the
# bundle's tarn_ui.so in a host window, with and without the plug-in instance), the
# VST 3 view's (on a run loop of the test's, beside the VST 2 editor) and the CLAP
# editor's (tarn.clap's gui, with and without the host's timer and descriptor) under
# a virtual X server (they skip themselves in the ordinary ctest run, where no display
# is set). The suites run on one server; a failing one fails the stage.
# Arguments: the repository root and the number of jobs.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${TARN_BUILD_DIR:-$root/build/release}
jobs=${2:-$(nproc)}
suites=("$build/tests/editor/tarn_tests_editor" "$build/tests/lv2/tarn_tests_lv2"
        "$build/tests/vst3/tarn_tests_vst3"
        "$build/tests/clap/tarn_tests_clap")
# The native stage has built the suites already; this stage run alone builds them.
if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "$jobs" --target tarn_tests_editor tarn_tests_lv2 tarn_tests_vst3 \
  tarn_tests_clap \
  >"$build/build-x11.log" 2>&1 || { tail -n 40 "$build/build-x11.log"; exit 1; }
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash -c '
  status=0
  for suite in "$@"; do
    "$suite" --gtest_filter="X11*" --gtest_brief=1 || status=1
  done
  exit $status' x11 "${suites[@]}"
