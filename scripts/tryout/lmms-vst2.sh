#!/usr/bin/env bash
# Manual try-out, not part of the test suite (nothing runs it): the 32-bit TARN and TARN
# Zero DLLs in LMMS 1.2 under wine, rendered from the command line. A sample track plays
# a click at 0.1 s through the plug-in on the master channel; the response (a single
# impulse 1000 frames in) is named through the plug-in's parameters, which the Windows
# tarn-render saves as a preset and the project carries. Prints where the dry click and
# its echo come out: TARN at 4410 + 16384 (LMMS does not compensate latency), TARN Zero
# at 4410, each echo 1000 frames later.
# LMMS renders with 2x oversampling unless told otherwise, so the plug-ins run at 88.2 kHz
# and TARN's 16384 frames of latency come out as 8192 at 44.1 kHz; -x 1 keeps the rates
# equal.
# Needs the i386 LMMS with its VST server (apt-get install lmms:i386 lmms-vst-server:i386),
# wine, Xvfb and the Windows build (scripts/build-windows.sh).
# Usage: scripts/tryout/lmms-vst2.sh [WIN32_BUILD_DIR]   (default build/win32)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/win32}" && pwd)
w=$(mktemp -d /tmp/tarn-lmms.XXXXXX)
export HOME=$w/home WINEPREFIX=$w/wine WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
mkdir -p "$HOME"
num=219
while [ -e "/tmp/.X11-unix/X$num" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1200x800x24 -nolisten tcp > "$w/xvfb.log" 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=:$num
wineboot -i > /dev/null 2>&1

python3 - "$w" <<'EOF'
import struct, sys, wave
w = sys.argv[1]
def write(name, frames, at, value):
    data = b''.join(struct.pack('<hh', value, value) if i == at else b'\0\0\0\0'
                    for i in range(frames))
    f = wave.open(f'{w}/{name}', 'wb')
    f.setnchannels(2); f.setsampwidth(2); f.setframerate(44100); f.writeframes(data); f.close()
write('click.wav', 88200, 4410, 20000)
write('ir.wav', 4000, 1000, 30000)
EOF
winpath() { echo "Z:${1//\//\\}"; }
wine "$build/tarn-render.exe" --ir "$(winpath "$w/ir.wav")" --save-fxp "$(winpath "$w/ir.fxp")" \
  > /dev/null 2>&1

python3 - "$w" "$build" <<'EOF'
import struct, sys
w, build = sys.argv[1], sys.argv[2]
d = open(f'{w}/ir.fxp', 'rb').read()
count = struct.unpack('>i', d[24:28])[0]
values = struct.unpack(f'>{count}f', d[56:56 + 4 * count])
params = ' '.join(f'param{i}="{i}:p:{v!r}"' for i, v in enumerate(values))
for dll in ('tarn', 'tarn-zero'):
    open(f'{w}/{dll}.mmp', 'w').write(f'''<?xml version="1.0"?>
<!DOCTYPE lmms-project>
<lmms-project type="song" version="1.0" creator="LMMS" creatorversion="1.2.2">
  <head timesig_denominator="4" bpm="120" masterpitch="0" mastervol="100" timesig_numerator="4"/>
  <song>
    <trackcontainer visible="1" width="600" height="300" type="song" x="6" y="5" maximized="0" minimized="0">
      <track type="2" muted="0" name="Click" solo="0">
        <sampletrack vol="100" pan="0" fxch="0"/>
        <sampletco muted="0" pos="0" len="192" src="{w}/click.wav" off="0"/>
      </track>
    </trackcontainer>
    <fxmixer visible="1" width="561" height="332" x="5" y="310" maximized="0" minimized="0">
      <fxchannel num="0" muted="0" volume="1" name="Master" soloed="0">
        <fxchain numofeffects="1" enabled="1">
          <effect autoquit="8000" gate="0" autoquit_denominator="4" wet="1" name="vsteffect" on="1" autoquit_numerator="4" syncmode="0">
            <vsteffectcontrols guivisible="0" numparams="{count}" {params}/>
            <key><attribute name="file" value="{build}/{dll}.dll"/></key>
          </effect>
        </fxchain>
      </fxchannel>
    </fxmixer>
    <timeline lp0pos="0" lp1pos="192" lpstate="0"/>
    <controllers/>
  </song>
</lmms-project>
''')
EOF

for dll in tarn tarn-zero; do
  timeout 180 lmms --allowroot render "$w/$dll.mmp" -f wav -s 44100 -x 1 -o "$w/$dll.wav" \
    > "$w/$dll.log" 2>&1
  python3 - "$w/$dll.wav" "$dll" <<'EOF'
import struct, sys, wave
f = wave.open(sys.argv[1]); n = f.getnframes()
left = struct.unpack(f'<{2 * n}h', f.readframes(n))[0::2]
peaks = [i for i, v in enumerate(left) if abs(v) > 0.02 * 32768]
print(f'{sys.argv[2]}: sounds at frames {peaks[:4]} (click at 4410)')
EOF
done
echo "scratch: $w"
