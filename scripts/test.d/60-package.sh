#!/usr/bin/env bash
# CI stage: the Debian package built, checked by lintian, its dependencies resolved as
# on a machine with nothing installed, and installed and removed with dpkg in a scratch
# root (scripts/package-deb.sh). About a minute on two cores.
#   bash scripts/test.d/60-package.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
exec bash "$root/scripts/package-deb.sh" -j "$jobs"
