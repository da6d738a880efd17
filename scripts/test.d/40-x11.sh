#!/usr/bin/env bash
# The editor's X11 test for real: the editor suite's X11 cases under a virtual X server
# (they skip themselves in the ordinary ctest run, where no display is set).
# Arguments: the repository root and the number of jobs.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${TARN_BUILD_DIR:-$root/build/release}
suite="$build/tests/editor/tarn_tests_editor"
if [[ ! -x $suite ]]; then
  echo "40-x11: $suite is missing; build the native tree first" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
  "$suite" --gtest_filter='X11*' --gtest_brief=1
