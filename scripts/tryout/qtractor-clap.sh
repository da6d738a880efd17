#!/usr/bin/env bash
# Manual try-out, not part of the test suite (nothing runs it): TARN's CLAP plug-ins in
# Qtractor (Debian 12's 0.9.31) on a private X display and a private JACK dummy server.
#   scripts/tryout/qtractor-clap.sh start DISPLAY_NUMBER [BUILD_DIR]   e.g. start 231
#   scripts/tryout/qtractor-clap.sh name-response SESSION.qts RESPONSE  (Qtractor closed)
#   scripts/tryout/qtractor-clap.sh show-response SESSION.qts
#   scripts/tryout/qtractor-clap.sh stop SCRATCH_DIR
# "start" makes a scratch HOME with tarn.clap in ~/.clap, copies the responses to
# SCRATCH/library, starts Xvfb and jackd and writes SCRATCH/env to source before running
# qtractor. Without /dev/snd/seq (a container) Qtractor says its engine could not be
# started: click OK; the audio engine comes up with the next session (File > New, or the
# session opened at the start), without MIDI.
# What to look at (screenshots with `import -window root shot.png`, windows with
# `xdotool search --name . getwindowname %@`):
#   1. Track > Add Track, Audio, Plugins, Add..., type CLAP: TARN and TARN Zero, 2:2
#      audio, 28 controls, GUI. Pick TARN: its editor opens, "CLAP plug-in, free to use".
#   2. OK, File > Save As (a session folder of its own), quit Qtractor; then
#      `name-response SESSION.qts SCRATCH/library/hall.wav` writes a TARN state naming
#      the response into the session, as a restored project names it.
#   3. qtractor SESSION.qts, double-click TARN on the track: the editor names hall.wav,
#      draws it and lists the library; click another file: the title gains "[modified]";
#      File > Save, and `show-response` prints the path the saved state names; open the
#      session again: the editor names that file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The TARN state inside a Qtractor session: a <config key="state"> of base64 text of
# Qt's compressed form (4 bytes of big-endian length, then zlib) of TARN's own state.
state_tool() {
  python3 - "$@" <<'EOF'
import base64, re, struct, sys, zlib
mode, session = sys.argv[1], sys.argv[2]
text = open(session).read()
m = re.search(r'<config key="state">\s*([A-Za-z0-9+/=\s]+)</config>', text)
if not m:
    sys.exit("no plug-in state in " + session)
raw = base64.b64decode("".join(m.group(1).split()))
state = zlib.decompress(raw[4:])
if state[:8] != b"TARNSTAT":
    sys.exit("the state is not TARN's")
count = struct.unpack("<I", state[12:16])[0]
end = 16 + 8 * count
length = struct.unpack("<I", state[end:end + 4])[0]
if mode == "show":
    print(state[end + 4:end + 4 + length].decode())
    sys.exit(0)
path = sys.argv[3].encode()
state = state[:end] + struct.pack("<I", len(path)) + path
packed = base64.b64encode(struct.pack(">I", len(state)) + zlib.compress(state)).decode()
open(session, "w").write(text[:m.start(1)] + "\n       " + packed + text[m.end(1):])
EOF
}

case "${1:-}" in
stop)
  w=$2
  for p in xvfb jack; do
    [ -f "$w/$p.pid" ] && kill "$(cat "$w/$p.pid")" 2>/dev/null || true
  done
  exit 0 ;;
name-response) state_tool name "$2" "$(realpath "$3")"; exit 0 ;;
show-response) state_tool show "$2"; exit 0 ;;
start) ;;
*) sed -n '2,7p' "$0"; exit 2 ;;
esac
num=$2
build=$(cd "${3:-$here/../../build/release}" && pwd)
[ -e "/tmp/.X11-unix/X$num" ] && { echo "display :$num is taken" >&2; exit 1; }
command -v qtractor >/dev/null ||
  { echo "qtractor is not installed (apt install qtractor)" >&2; exit 1; }
w=$(mktemp -d /tmp/tarn-qtractor.XXXXXX)
mkdir -p "$w/home/.clap"
ln -s "$build/tarn.clap" "$w/home/.clap/tarn.clap"
cp -r "$build/responses" "$w/library"
cat > "$w/env" <<EOF
export HOME=$w/home XDG_CONFIG_HOME=$w/home/.config DISPLAY=:$num
export JACK_DEFAULT_SERVER=tarn-qtractor-$num
EOF
# shellcheck disable=SC1091
. "$w/env"
Xvfb ":$num" -screen 0 1600x1000x24 -nolisten tcp > "$w/xvfb.log" 2>&1 & echo $! > "$w/xvfb.pid"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 > "$w/jack.log" 2>&1 &
echo $! > "$w/jack.pid"
echo "scratch: $w   (. $w/env; cd $w; qtractor &)"
echo "stop:    $0 stop $w"
