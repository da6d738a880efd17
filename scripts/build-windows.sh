#!/usr/bin/env bash
# Builds the Windows plug-ins with the mingw-w64 cross compilers: tarn.dll and
# tarn-zero.dll (32-bit, in build/win32), tarn64.dll and tarn-zero64.dll (64-bit, in
# build/win64), the VST 3 bundle TARN.vst3 in each, each with tarn-render.exe and
# the test programs, and checks that each DLL exports `main` alone and needs no
# runtime DLL beyond Windows' own.
#   scripts/build-windows.sh              build and check both
#   scripts/build-windows.sh --test       also run the test suites under wine
#   scripts/build-windows.sh --arch 32    only one architecture (32 or 64)
#   scripts/build-windows.sh -j 4         parallel jobs (default: the number of cores)
# Needs scripts/install-deps.sh --windows (compilers and wine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc)
run_tests=0
arches=(32 64)
while (($#)); do
  case "$1" in
    --test) run_tests=1 ;;
    --arch) shift; arches=("${1:?--arch needs 32 or 64}") ;;
    -j) shift; jobs=${1:?-j needs a number} ;;
    -j*) jobs=${1#-j} ;;
    *) echo "build-windows: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

fail() { echo "build-windows: $*" >&2; exit 1; }

# The DLL must be a PE DLL of the right machine, export exactly `main` (tarn.clap:
# `clap_entry`; no decorated or duplicate names) and import only Windows' system DLLs:
# the C and C++ runtimes and winpthread are linked in statically.
check_dll() {
  local dll=$1 arch=$2 export=${3:-main} objdump kind
  [[ -f $dll ]] || fail "$dll was not built"
  if [[ $arch == 32 ]]; then
    objdump=i686-w64-mingw32-objdump
    kind='PE32 executable \(DLL\).*Intel 80386'
  else
    objdump=x86_64-w64-mingw32-objdump
    kind='PE32\+ executable \(DLL\).*x86-64'
  fi
  local what
  what=$(file -b "$dll")
  [[ $what =~ $kind ]] || fail "$dll: unexpected file type: $what"

  local dump exports imports
  dump=$("$objdump" -p "$dll")
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' <<<"$dump")
  [[ $exports == "$export" ]] || fail "$dll: exports must be exactly '$export', found: $(echo $exports)"

  imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump")
  local bad
  bad=$(grep -iE '^(lib|mingw|msvcp|vcruntime|ucrtbased)' <<<"$imports" || true)
  [[ -z $bad ]] || fail "$dll: imports runtime DLLs: $(echo $bad)"
  echo "$dll: $what; exports: $export; imports: $(echo $imports)"
}

# The VST 3 module of a tree: in its bundle folder, exporting exactly the entry points
# hosts look up (undecorated on 32-bit as well), importing only Windows' own DLLs.
check_vst3() {
  local dir=$1 arch=$2 folder objdump exports
  if [[ $arch == 32 ]]; then
    folder=x86-win objdump=i686-w64-mingw32-objdump
  else
    folder=x86_64-win objdump=x86_64-w64-mingw32-objdump
  fi
  local dll=$dir/TARN.vst3/Contents/$folder/TARN.vst3
  [[ -f $dll && -f $dir/TARN.vst3/Contents/Resources/moduleinfo.json ]] ||
    fail "$dir/TARN.vst3 is not a whole bundle"
  exports=$("$objdump" -p "$dll" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next}
    on && NF==0 {on=0} on {print $NF}' | sort)
  [[ $(echo $exports) == "ExitDll GetPluginFactory InitDll" ]] ||
    fail "$dll: exports must be GetPluginFactory, InitDll and ExitDll, found: $(echo $exports)"
  ! "$objdump" -p "$dll" | awk '/DLL Name:/ {print $3}' |
    grep -iqE '^(lib|mingw|msvcp|vcruntime|ucrtbased)' || fail "$dll imports runtime DLLs"
  echo "$dll: exports: $(echo $exports)"
}

# An X display for wine's windows (the editor test): the one there is, or an Xvfb of
# our own for the duration of the tests. Without either that test skips itself.
xvfb_pid=""
start_display() {
  [[ -z ${DISPLAY:-} ]] || return 0
  command -v Xvfb >/dev/null || return 0
  local n=90
  while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  local tries=0
  until [[ -e /tmp/.X11-unix/X$n ]]; do
    ((++tries < 100)) || { echo "build-windows: Xvfb did not start; the editor test will skip" >&2; return 0; }
    sleep 0.05
  done
  export DISPLAY=:$n
}

# Ends the wine processes of our prefix, then our Xvfb.
stop_wine() {
  if [[ -n ${WINEPREFIX:-} ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}

# One wine prefix under build/, created once; its first start takes a while. The
# display must be there before wine starts, since wine's desktop process keeps the
# display it started with.
setup_wine() {
  command -v wine >/dev/null || fail "wine is missing (scripts/install-deps.sh --windows)"
  export WINEPREFIX=$root/build/wine
  # The prefix runs both the 32-bit and the 64-bit programs, whatever the caller's
  # environment asks for.
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko installers on the first start, and no debugger: a program that
  # crashes must end and fail, not wait in wine's debugger until CI's time runs out.
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
  # A wine server of an earlier run of ours may still hold the prefix with another display.
  wineserver -k >/dev/null 2>&1 || true
  start_display
  trap stop_wine EXIT
  # One wine server for all test programs instead of one per program.
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1 || true
  # Wine's own service processes start with the session and live as long as the
  # server: started here, they hold no test's output pipe open (ctest would wait
  # for them).
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "build-windows: creating the wine prefix $WINEPREFIX" >&2
    wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot failed"
  else
    wineboot </dev/null >/dev/null 2>&1 || fail "wineboot failed"
  fi
}

for arch in "${arches[@]}"; do
  case "$arch" in
    32) triple=i686-w64-mingw32; dlls=(tarn.dll tarn-zero.dll) ;;
    64) triple=x86_64-w64-mingw32; dlls=(tarn64.dll tarn-zero64.dll) ;;
    *) fail "unknown architecture $arch (32 or 64)" ;;
  esac
  dir=build/win$arch
  echo "==== Windows $arch-bit: $dir" >&2
  cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON \
    -DTARN_BUILD_BENCH=OFF -DTARN_FUZZ=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  for dll in "${dlls[@]}"; do check_dll "$dir/$dll" "$arch"; done
  check_vst3 "$dir" "$arch"
  check_dll "$dir/tarn.clap" "$arch" clap_entry
done

# Largest sample difference between two WAV files of equal length, from sox (its
# figures read with a decimal point, whatever the machine's locale).
max_difference() {
  LC_ALL=C sox -m -v 1 "$1" -v -1 "$2" -n stat 2>&1 |
    LC_ALL=C awk '/Maximum amplitude/ {mx=$3} /Minimum amplitude/ {mn=-$3} END {print (mx > mn ? mx : mn)}'
}

# The same material rendered by every build: the Windows builds must agree with each
# other and with the native build (when there is one) to within float rounding.
compare_renders() {
  local dir=build/wincheck reference="" out arch engine
  rm -rf "$dir"
  mkdir -p "$dir"
  "$root/scripts/wine-run.sh" "build/win${arches[0]}/tarn-demo-material.exe" "$dir" >/dev/null
  # A native build to compare with: TARN_NATIVE_BUILD names one (the test command's
  # windows stage names the release build).
  local native=${TARN_NATIVE_BUILD:-}
  if [[ -n $native ]]; then
    cmake --build "$native" -j "$jobs" --target tarn tarn-zero tarn-render >/dev/null
  fi
  # Both engines: TARN and TARN Zero, with the stereo hall and with its four paths.
  local ir name
  for ir in hall hall-paths; do
  for engine in uniform zero; do
    name=$engine${ir#hall}
    for arch in "${arches[@]}"; do
      out=$dir/$name-out$arch.wav
      "$root/scripts/wine-run.sh" "build/win$arch/tarn-render.exe" --quiet --engine "$engine" \
        --ir "$dir/$ir.wav" --set Dry=0.8 --set Wet=0.6 "$dir/dry.wav" "$out"
      [[ -s $out ]] || fail "tarn-render.exe ($arch-bit, $engine, $ir) wrote no output"
    done
    if [[ -n $native ]]; then
      "$native/tarn-render" --quiet --engine "$engine" --ir "$dir/$ir.wav" --set Dry=0.8 \
        --set Wet=0.6 "$dir/dry.wav" "$dir/$name-native.wav"
    fi
    reference=$dir/$name-out${arches[0]}.wav
    for out in "$dir/$name"-out*.wav "$dir/$name"-native.wav; do
      [[ -f $out && $out != "$reference" ]] || continue
      if cmp -s "$reference" "$out"; then
        echo "render: $(basename "$out") is identical to $(basename "$reference")"
      elif command -v sox >/dev/null; then
        local d
        d=$(max_difference "$reference" "$out")
        LC_ALL=C awk -v d="$d" 'BEGIN {exit !(d <= 0.00001)}' ||
          fail "render: $(basename "$out") differs from $(basename "$reference") by $d"
        echo "render: $(basename "$out") differs from $(basename "$reference") by at most $d (sox's 6 decimals)"
      else
        fail "render: $(basename "$out") differs from $(basename "$reference") (no sox to measure)"
      fi
    done
  done
  done
}

if ((run_tests)); then
  setup_wine
  # Every suite runs once: a program that wine fails to start is started once more by
  # scripts/wine-run.sh, the emulator the toolchain files name; a failing test is a failure.
  for arch in "${arches[@]}"; do
    echo "==== Windows $arch-bit tests under wine (display ${DISPLAY:-none})" >&2
    ctest --test-dir "build/win$arch" --output-on-failure -j "$jobs"
  done
  echo "==== renders of the Windows builds compared" >&2
  compare_renders
fi
