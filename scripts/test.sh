#!/usr/bin/env bash
# The whole test suite: installs what it needs, then runs every stage of scripts/test.d/
# in the order of their numbers (the native build and its ctest run, the sanitizer runs,
# a bounded fuzzing run, the editor under Xvfb, the Windows builds under wine, the Debian
# package built, checked and installed in a scratch root). A stage that fails does not
# stop the others; the summary at the end lists every stage with its time, and the
# command fails when any stage failed.
# Stages can be skipped by name for a quick local run: TARN_SKIP="sanitize fuzz windows package".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
skip=" ${TARN_SKIP:-} "
# Nothing from the caller's session decides what the tests see: the editor's X11 cases
# run in their own stage on a virtual server, not on the caller's display, and the
# reference pictures are compared, not rewritten.
unset DISPLAY TARN_UPDATE_REFERENCE

banner() { printf '\n==== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }
skipped() { [[ $skip == *" $1 "* ]]; }
duration() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

deps=()
skipped windows || deps+=(--windows)
skipped package || deps+=(--package)
banner "dependencies"
scripts/install-deps.sh "${deps[@]}" || { echo "test: the dependencies could not be installed" >&2; exit 1; }

passed=0 failed=0
summary=()
start_all=$SECONDS
for s in scripts/test.d/[0-9]*.sh; do
  [[ -e $s ]] || continue
  name=$(basename "$s" .sh)
  name=${name#*-}
  if skipped "$name"; then
    banner "$name (skipped)"
    summary+=("$(printf '  %-10s skipped' "$name")")
    continue
  fi
  banner "$name"
  start=$SECONDS
  if bash "$s" "$root" "$jobs"; then
    result=passed
    passed=$((passed + 1))
  else
    result=FAILED
    failed=$((failed + 1))
  fi
  summary+=("$(printf '  %-10s %-7s %s' "$name" "$result" "$(duration $((SECONDS - start)))")")
  banner "$name $result"
done
banner "summary"
printf '%s\n' "${summary[@]}"
echo "total: $(duration $((SECONDS - start_all)))"
echo "stages: $passed passed, $failed failed"
((failed == 0))
