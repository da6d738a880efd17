#!/usr/bin/env bash
# Manual try-out, not part of the test suite (nothing runs it): TARN and TARN Zero in
# Ardour 7 without a display, on the "None (Dummy)" backend. For each plug-in it records
# half a second of the backend's noise on a stereo track, puts the plug-in on it, names a
# response through the plug-in's parameters, saves, exports with ardour7-export and
# prints the reported latency and the RMS of the tail (it must be well above 0 once the
# input has stopped). Then it moves a session, removes the response from the folder the
# session names, exports again (no tail), copies the response into the user's response
# folder and exports once more (the tail is back).
# Runs in its own scratch HOME so Ardour's caches and ~/.local/share/tarn stay apart.
# Usage: scripts/tryout/ardour-vst2.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
work=$(mktemp -d /tmp/tarn-tryout.XXXXXX)
export HOME=$work/home LXVST_PATH=$work/home/.lxvst
mkdir -p "$LXVST_PATH"
ln -s "$build/tarn.so" "$LXVST_PATH/tarn.so"
ln -s "$build/tarn-zero.so" "$LXVST_PATH/tarn-zero.so"
# Ardour lists VST 2 plug-ins from its scanner's cache only
for p in tarn tarn-zero; do
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f -q "$LXVST_PATH/$p.so"
done
cp -r "$build/responses" "$work/library"
tail_rms() { sox "$1" -n trim 0.6 0.4 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
session() { # dir name plugin response
  timeout 120 ardour7-lua "$here/ardour_vst2_session.lua" "$1" "$2" "$3" "$4" 2>&1 | grep -E '^(latency|path)'
}
export_session() { timeout 200 ardour7-export -b float -o "$3" "$1" "$2" > /dev/null 2>&1; }

for plugin in "TARN" "TARN Zero"; do
  name=${plugin// /}
  session "$work/$name" "$name" "$plugin" "$work/library/hall.wav"
  export_session "$work/$name" "$name" "$work/$name.wav"
  echo "$plugin: tail RMS 0.6-1.0 s = $(tail_rms "$work/$name.wav")"
  timeout 120 ardour7-lua "$here/ardour_reopen.lua" "$work/$name" "$name" reopened 2>&1 | grep -E 'latency|^path'
  export_session "$work/$name" reopened "$work/$name-reopened.wav"
  echo "$plugin reopened and saved again: tail RMS = $(tail_rms "$work/$name-reopened.wav")"
done

session "$work/moving" moving TARN "$work/library/studio.wav"
mkdir "$work/moved" && mv "$work/moving" "$work/moved/"
mv "$work/library/studio.wav" "$work/studio.wav"
export_session "$work/moved/moving" moving "$work/missing.wav"
echo "moved, response gone: tail RMS = $(tail_rms "$work/missing.wav")"
mkdir -p "$HOME/.local/share/tarn/responses" && cp "$work/studio.wav" "$HOME/.local/share/tarn/responses/"
export_session "$work/moved/moving" moving "$work/found.wav"
echo "moved, response in ~/.local/share/tarn/responses: tail RMS = $(tail_rms "$work/found.wav")"
echo "scratch folder: $work"
