#!/usr/bin/env bash
# Manual try-out, not part of the test suite (nothing runs it): sets up the Ardour 7 GUI
# and jalv re-checks of TARN on a private X display and a private JACK dummy server.
#   scripts/tryout/gui-recheck.sh start DISPLAY_NUMBER [BUILD_DIR]  e.g. start 201
#   scripts/tryout/gui-recheck.sh stop SCRATCH_DIR
# "start" makes a scratch HOME (plug-in links, scanner cache), copies the responses to
# SCRATCH/library, builds four sessions headless (s1 = TARN, z1 = TARN Zero, both on
# library/hall.wav; l1 = LV2 TARN, l2 = LV2 TARN Fixed Latency, no response), starts Xvfb
# and jackd, and writes SCRATCH/env to source before running ardour or jalv.gtk3.
# Ardour's first start asks its setup questions; pick "JACK" in Audio/MIDI Setup.
# What to look at (screenshots with `import -window root shot.png`, windows with
# `xdotool search --name . getwindowname %@`: the main window's name starts with "*"
# once the session is modified):
#   1. ardour s1/s1.ardour, Mixer, double-click TARN, click another file in the list:
#      the name gains "*"; save; then `ardour7-lua scripts/tryout/ardour_reopen.lua
#      SCRATCH/s1 s1` prints the path the parameters name (or reopen and look).
#   2. ardour z1/z1.ardour, TARN Zero's editor, "Help": "This TARN works without latency".
#   3. ardour l1/l1.ardour: the plug-in selector lists TARN and TARN Fixed Latency by ZQRT;
#      the plug-in window's latency: 0 ms for TARN, 341.3 ms (16384 at 48 kHz) for Fixed;
#      Alt+double-click TARN, choose the response with the file button, save, reopen,
#      double-click TARN: its editor names library/<file> and lists library's files.
#   4. jalv.gtk3 -g https://tarn-reverb.invalid/plugins/tarn, choose the response, File >
#      Save to a folder, then jalv.gtk3 -l FOLDER ...: the editor lists library's files.
# Without a window manager, move dialogs that open off screen with `xdotool windowmove`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
stop)
  w=$2
  for p in xvfb jack; do [ -f "$w/$p.pid" ] && kill "$(cat "$w/$p.pid")" 2>/dev/null || true; done
  exit 0 ;;
start) ;;
*) sed -n '2,5p' "$0"; exit 2 ;;
esac
num=$2
build=$(cd "${3:-$here/../../build/release}" && pwd)
[ -e "/tmp/.X11-unix/X$num" ] && { echo "display :$num is taken" >&2; exit 1; }
w=$(mktemp -d /tmp/tarn-gui.XXXXXX)
mkdir -p "$w/home/.lxvst" "$w/home/.lv2"
ln -s "$build/tarn.so" "$build/tarn-zero.so" "$w/home/.lxvst/"
ln -s "$build/tarn.lv2" "$w/home/.lv2/tarn.lv2"
cp -r "$build/responses" "$w/library"
cat > "$w/env" <<EOF
export HOME=$w/home LXVST_PATH=$w/home/.lxvst DISPLAY=:$num
export LV2_PATH=$w/home/.lv2:/usr/lib/x86_64-linux-gnu/lv2 JACK_DEFAULT_SERVER=tarn-gui-$num
EOF
# shellcheck disable=SC1091
. "$w/env"
for p in tarn tarn-zero; do
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f -q "$LXVST_PATH/$p.so"
done
mk() { DISPLAY= timeout 120 ardour7-lua "$here/ardour_vst2_session.lua" "$w/$1" "$1" "$2" "$3" \
         2>&1 | grep -E '^latency'; }
mk s1 TARN "$w/library/hall.wav"
mk z1 "TARN Zero" "$w/library/hall.wav"
mk l1 lv2:https://tarn-reverb.invalid/plugins/tarn -
mk l2 lv2:https://tarn-reverb.invalid/plugins/tarn-fixed -
Xvfb ":$num" -screen 0 1600x1000x24 -nolisten tcp > "$w/xvfb.log" 2>&1 & echo $! > "$w/xvfb.pid"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 > "$w/jack.log" 2>&1 &
echo $! > "$w/jack.pid"
echo "scratch: $w   (. $w/env; cd $w; ardour s1/s1.ardour &)"
echo "stop:    $0 stop $w"
