#!/usr/bin/env bash
# CI stage: cross-builds the 32-bit and 64-bit Windows plug-ins, checks their exports
# and imports, and runs the test suites of both under wine.
#   bash scripts/test.d/50-windows.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
exec bash "$root/scripts/build-windows.sh" --test -j "$jobs"
