#!/usr/bin/env bash
# Makes the Windows zip, build/package/tarn-<version>-windows.zip:
#   tarn-<version>-windows/tarn.dll      for 32-bit hosts
#   tarn-<version>-windows/tarn64.dll    for 64-bit hosts
#   tarn-<version>-windows/tarn-zero.dll, tarn-zero64.dll   TARN Zero, no latency
#   tarn-<version>-windows/TARN.vst3/    the VST 3 bundle (TARN and TARN Zero) for 32-bit
#                                        and 64-bit hosts: Contents/x86-win/TARN.vst3,
#                                        Contents/x86_64-win/TARN.vst3, moduleinfo.json
#   tarn-<version>-windows/clap-64-bit/tarn.clap, clap-32-bit/tarn.clap
#                                        the CLAP plug-ins (TARN and TARN Zero in one file)
#   tarn-<version>-windows/responses/    the response library (the plug-in looks for
#                                        moved responses in the folder beside its DLL)
#   tarn-<version>-windows/README.md, LICENSE
#   tarn-<version>-windows/Windows.txt   which DLL, where it goes, where the responses go
# The DLLs come from the cross builds of scripts/build-windows.sh (build/win32, build/win64),
# which it runs first; the responses, the same files on every platform, from a native
# build (build/release), whose generator the cross builds cannot run.
#   scripts/package-windows.sh             build both DLLs, then zip
#   scripts/package-windows.sh --no-build  zip what the builds hold already
#   scripts/package-windows.sh -j 4        parallel jobs (default: the number of cores, at most 8)
# Needs scripts/install-deps.sh --windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(($(nproc) < 8 ? $(nproc) : 8))
build=1
while (($#)); do
  case "$1" in
    --no-build) build=0 ;;
    -j) shift; jobs=${1:?-j needs a number} ;;
    -j*) jobs=${1#-j} ;;
    *) echo "package-windows: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

fail() { echo "package-windows: $*" >&2; exit 1; }

version=$(sed -n 's/^project(tarn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version in CMakeLists.txt"

native=build/release
if ((build)); then
  scripts/build-windows.sh -j "$jobs"
  [[ -f $native/build.ninja ]] ||
    cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON >/dev/null
  cmake --build "$native" -j "$jobs" --target tarn_response_files >/dev/null
fi

name=tarn-$version-windows
out=$root/build/package
stage=$out/$name
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage/responses"
for dll in build/win32/tarn.dll build/win32/tarn-zero.dll build/win64/tarn64.dll \
           build/win64/tarn-zero64.dll; do
  [[ -f $dll ]] || fail "$dll is missing (scripts/build-windows.sh)"
  cp "$dll" "$stage/"
done
# One VST 3 bundle with both architectures' binaries side by side.
for tree in win32 win64; do
  bundle=build/$tree/TARN.vst3
  [[ -d $bundle/Contents ]] || fail "$bundle is missing (scripts/build-windows.sh)"
  cp -r "$bundle" "$stage/"
done
# One tarn.clap for each architecture, under the one name CLAP hosts look for.
for arch in 64 32; do
  clap=build/win$arch/tarn.clap
  [[ -f $clap ]] || fail "$clap is missing (scripts/build-windows.sh)"
  mkdir -p "$stage/clap-$arch-bit"
  cp "$clap" "$stage/clap-$arch-bit/"
done
shopt -s nullglob
responses=("$native"/responses/*.wav)
((${#responses[@]} > 0)) || fail "no responses in $native/responses (build the target tarn_response_files)"
cp "${responses[@]}" "$stage/responses/"
cp README.md LICENSE "$stage/"
# The text for Windows users, with the line ends every Windows editor shows.
sed 's/$/\r/' cmake/windows/Windows.txt >"$stage/Windows.txt"

# The same zip from the same files: fixed times, names in order.
(cd "$out" && find "$name" -type f | LC_ALL=C sort >"$name.list" &&
  cmake -E tar cf "$name.zip" --format=zip --mtime="2026-01-01 00:00:00" --files-from="$name.list")
rm -f "$out/$name.list"
cmake -E tar tf "$out/$name.zip"
echo "package: $out/$name.zip ($(du -k "$out/$name.zip" | cut -f1) kB)"
