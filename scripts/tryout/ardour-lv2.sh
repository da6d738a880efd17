#!/usr/bin/env bash
# Manual try-out, not part of the test suite (nothing runs it): the LV2 bundle in Ardour 7
# without a display, on the "None (Dummy)" backend, in a scratch HOME with a copy of the
# bundle in ~/.lv2. A session with TARN Fixed Latency on a track, its factory preset
# "Hall" applied; exported (the tail's RMS must be well above 0). Then the preset's
# response is taken away, the session reopened and saved under a new snapshot (the log
# says the file is not existent; the tail is silent), the file put back and that snapshot
# exported again: the reverb is back, since the save kept the path. Last, the plug-in is
# bypassed the host's way: its latency and the route's stay 16384.
# Usage: scripts/tryout/ardour-lv2.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
work=$(mktemp -d /tmp/tarn-lv2-tryout.XXXXXX)
export HOME=$work/home LV2_PATH=$work/home/.lv2
mkdir -p "$LV2_PATH"
cp -r "$build/tarn.lv2" "$LV2_PATH/"
hall=$LV2_PATH/tarn.lv2/responses/hall.wav
tail_rms() { sox "$1" -n trim 0.9 0.5 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
export_session() { timeout 200 ardour7-export -b float -o "$3" "$1" "$2" > /dev/null 2>&1; }
s=$work/session
timeout 120 ardour7-lua "$here/ardour_lv2_session.lua" "$s" session \
  https://tarn-reverb.invalid/plugins/tarn-fixed Hall 2>&1 | grep -E '^(preset|latency)'
export_session "$s" session "$work/fresh.wav"
echo "preset Hall: tail RMS $(tail_rms "$work/fresh.wav")"
mv "$hall" "$work/hall.away"
timeout 120 ardour7-lua "$here/ardour_lv2_reopen.lua" "$s" session away 2>&1 \
  | grep -E 'latency|TARN:'
export_session "$s" away "$work/away.wav"
echo "response away: tail RMS $(tail_rms "$work/away.wav")"
mv "$work/hall.away" "$hall"
export_session "$s" away "$work/back.wav"
echo "response back, snapshot saved while it was away: tail RMS $(tail_rms "$work/back.wav")"
timeout 120 ardour7-lua "$here/ardour_lv2_reopen.lua" "$s" session bypassed bypass 2>&1 \
  | grep -E 'latency'
echo "scratch folder: $work"
