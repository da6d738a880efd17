#!/usr/bin/env bash
# Manual try-out, not part of the test suite (nothing runs it): the VST 3 bundle in
# Ardour 7, in a scratch HOME with a link to the bundle in ~/.vst3 (scanned with Ardour's
# own scanner) and a preset "Hall" for TARN and for TARN Zero (a .vstpreset file that
# names the library's hall; Ardour loads the processor's state from it).
#   scripts/tryout/ardour-vst3.sh headless [BUILD_DIR]
#       Without a display, on Ardour's "None (Dummy)" backend: a session for each plug-in
#       with the preset, exported (the tail after the input must be well above 0), and
#       one for each with the wet path silent, whose export must equal the recorded
#       input sample for sample once Ardour has compensated the latency it was told
#       (16384 for TARN, 0 for TARN Zero; only Ardour's 64-sample region fades differ).
#       TARN's session is reopened, saved as a new snapshot and exported again: the same
#       audio.
#   scripts/tryout/ardour-vst3.sh gui DISPLAY_NUMBER [BUILD_DIR]
#       The same scratch set-up and TARN's session, then a private Xvfb and JACK dummy
#       server (48 kHz) to open it in Ardour's window: see the steps it prints. Then
#   scripts/tryout/ardour-vst3.sh after SCRATCH_DIR
#       exports the session as saved in the GUI, reopens it headless, saves it as a new
#       snapshot, exports that and compares the two; and stops Xvfb and JACK.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

tail_rms() { sox "$1" -n trim 0.6 0.4 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
export_session() { timeout 200 ardour7-export -b float -o "$3" "$1" "$2" > /dev/null 2>&1; }
session() { # dir name plugin wetDB
  timeout 120 ardour7-lua "$here/ardour_vst3_session.lua" "$1" "$2" "$3" Hall "wet$4" dry0 \
    2>&1 | grep -E '^(plugin|latency)'
}
same_audio() { cmp -s <(sox "$1" -t f32 - 2>/dev/null) <(sox "$2" -t f32 - 2>/dev/null); }

# The export of a session against the input its track recorded, frame by frame.
compare_with_input() { # session-dir name export.wav
  local files=("$1"/interchange/"$2"/audiofiles/*)
  sox -M "${files[0]}" "${files[1]}" -b 32 -e floating-point "$1/input.wav" 2>/dev/null
  python3 - "$3" "$1/input.wav" <<'EOF'
import struct, subprocess, sys
def raw(f):
    b = subprocess.run(['sox', f, '-t', 'f32', '-'], capture_output=True).stdout
    return struct.unpack('<%df' % (len(b) // 4), b)
out, inp = raw(sys.argv[1]), raw(sys.argv[2])
frames = len(inp) // 2
differing = [k for k in range(frames) if out[2 * k:2 * k + 2] != inp[2 * k:2 * k + 2]]
inner = [k for k in differing if 64 <= k < frames - 64]
print(f"  export against the recorded input: {frames} frames, {len(differing)} differ, "
      f"{len(inner)} of them outside the region's 64-sample fades")
EOF
}

setup() { # build-dir
  build=$(cd "${1:-$here/../../build/release}" && pwd)
  work=$(mktemp -d /tmp/tarn-vst3-tryout.XXXXXX)
  export HOME=$work/home
  mkdir -p "$HOME/.vst3"
  ln -s "$build/TARN.vst3" "$HOME/.vst3/TARN.vst3"
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q \
    "$HOME/.vst3/TARN.vst3"
  cp -r "$build/responses" "$work/library"
  # A preset file: the header with the processor's class ID, the processor's state (the
  # format of formats/vst3/state.h: no values, the library's hall) and the chunk list.
  local product cid folder
  for product in "TARN:47A7FB4AA2E1184D819434E5FA09F7E5" \
                 "TARN Zero:D69CAA1BA0EA8813570C3D8234730D53"; do
    cid=${product##*:}
    folder=$HOME/.vst3/presets/ZQRT/${product%%:*}
    mkdir -p "$folder"
    python3 - "$cid" "$work/library/hall.wav" "$folder/Hall.vstpreset" <<'EOF'
import struct, sys
cid, path, out = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
state = b'TARN' + struct.pack('<II', 1, 0) + struct.pack('<I', len(path)) + path
header = b'VST3' + struct.pack('<i', 1) + cid.encode()
start = len(header) + 8
chunks = b'List' + struct.pack('<i', 1) + b'Comp' + struct.pack('<qq', start, len(state))
open(out, 'wb').write(header + struct.pack('<q', start + len(state)) + state + chunks)
EOF
  done
}

case "${1:-}" in
headless)
  setup "${2:-}"
  for plugin in "TARN" "TARN Zero"; do
    name=${plugin// /}
    session "$work/$name" "$name" "$plugin" -6
    export_session "$work/$name" "$name" "$work/$name.wav"
    echo "$plugin with Hall: tail RMS 0.6-1.0 s = $(tail_rms "$work/$name.wav")"
    session "$work/$name-dry" "$name-dry" "$plugin" -100
    export_session "$work/$name-dry" "$name-dry" "$work/$name-dry.wav"
    echo "$plugin, wet silent: tail RMS = $(tail_rms "$work/$name-dry.wav")"
    compare_with_input "$work/$name-dry" "$name-dry" "$work/$name-dry.wav"
  done
  timeout 120 ardour7-lua "$here/ardour_vst3_reopen.lua" "$work/TARN" TARN reopened 2>&1 |
    grep '^reopened'
  export_session "$work/TARN" reopened "$work/TARN-reopened.wav"
  if same_audio "$work/TARN.wav" "$work/TARN-reopened.wav"; then
    echo "TARN reopened and saved again: the same audio"
  else
    echo "TARN reopened and saved again: the audio differs"
  fi
  echo "scratch folder: $work"
  ;;
gui)
  num=${2:?gui needs a display number}
  [ -e "/tmp/.X11-unix/X$num" ] && { echo "display :$num is taken" >&2; exit 1; }
  setup "${3:-}"
  session "$work/s1" s1 TARN -6
  cat > "$work/env" <<EOF
export HOME=$HOME DISPLAY=:$num JACK_DEFAULT_SERVER=tarn-vst3-$num
EOF
  Xvfb ":$num" -screen 0 1600x1000x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  echo $! > "$work/xvfb.pid"
  jackd -n "tarn-vst3-$num" -d dummy -r 48000 -p 1024 > "$work/jack.log" 2>&1 &
  echo $! > "$work/jack.pid"
  cat <<EOF
scratch: $work
  . $work/env; ardour $work/s1/s1.ardour &
Then, looking at screenshots (import -window root shot.png; xdotool mousemove X Y click 1):
  1. the first start's questions: Forward to the end; the I/O warning: OK; Audio/MIDI
     Setup: Audio System "JACK", "Connect to JACK"; the memory warning: OK;
  2. "Mix", double-click "TARN" in the track's strip: TARN's editor, its latency 341.3 ms
     (16384 at 48 kHz), the preset Hall, the library listed with hall.wav marked;
  3. click plate.wav in the list: the waveform and the gain change and the session's name
     gains "*"; Session > Save, Session > Quit;
  4. $0 after $work
EOF
  ;;
after)
  work=${2:?after needs the scratch folder}
  # shellcheck disable=SC1091
  . "$work/env"
  for p in xvfb jack; do
    [ -f "$work/$p.pid" ] && kill "$(cat "$work/$p.pid")" 2>/dev/null || true
  done
  python3 - "$work/s1/s1.ardour" <<'EOF'
import base64, re, sys
chunk = base64.b64decode(re.search(r'<chunk>([^<]*)</chunk>', open(sys.argv[1]).read()).group(1))
start = chunk.find(b'/')
print("the saved state names", chunk[start:chunk.find(b'.wav', start) + 4].decode())
EOF
  export_session "$work/s1" s1 "$work/picked.wav"
  timeout 120 ardour7-lua "$here/ardour_vst3_reopen.lua" "$work/s1" s1 reopened 2>&1 |
    grep '^reopened'
  export_session "$work/s1" reopened "$work/reopened.wav"
  echo "picked in the editor: tail RMS = $(tail_rms "$work/picked.wav")"
  if same_audio "$work/picked.wav" "$work/reopened.wav"; then
    echo "reopened and saved again: the same audio"
  else
    echo "reopened and saved again: the audio differs"
  fi
  ;;
*)
  sed -n '2,19p' "$0"
  exit 2
  ;;
esac
