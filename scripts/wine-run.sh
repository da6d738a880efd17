#!/usr/bin/env bash
# Runs a Windows program under wine, as the cross builds' tests do (ctest calls it with
# the program and its arguments). Wine has been seen, rarely, to fail to start a
# program at all; then, and only then, the program is started once more. A program
# that starts and fails is never run again.
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
set -uo pipefail
errors=$(mktemp)
output=$(mktemp)
trap 'rm -f "$errors" "$output"' EXIT
# Wine's own words when it could not start the program (its loader, its server,
# start.exe), as opposed to anything the program itself says or does. The loader
# speaks on standard error, start.exe ("Application could not be started") on
# standard output, so both are looked at.
not_started='^wine: (failed to (start|load|open|create main module|map)|could not (load|find|exec))|Application could not be started|could not exec (wineserver|the wine loader)|wine client error'
for attempt in 1 2; do
  # Both streams go through as they come and are kept, to be looked at.
  { wine "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2; } 3>&1 | tee "$output"
  status=${PIPESTATUS[0]}
  ((status != 0)) || exit 0
  if ((attempt == 1)) && grep -qE "$not_started" "$errors" "$output"; then
    echo "wine-run: wine did not start $1 (status $status); starting it once more" >&2
    continue
  fi
  exit "$status"
done
