#!/usr/bin/env bash
# Fuzzes the WAV import for a given number of minutes, outside CI: the libFuzzer
# target of fuzz/ (clang, AddressSanitizer and UndefinedBehaviorSanitizer),
# started from the generated seeds and from the corpus of earlier runs, which
# it keeps and grows in build/fuzz-long/corpus. Findings are left in
# build/fuzz-long/findings and make the script fail.
#   scripts/fuzz-wav.sh MINUTES [WORKERS]
# WORKERS (default 1) fuzzing processes share the corpus. Needs clang
# (scripts/install-deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() { echo "usage: scripts/fuzz-wav.sh MINUTES [WORKERS]" >&2; exit 2; }
[[ $# -ge 1 && $# -le 2 ]] || usage
minutes=$1
workers=${2:-1}
[[ $minutes =~ ^[1-9][0-9]*$ ]] || usage
[[ $workers =~ ^[1-9][0-9]*$ ]] || usage

build=$root/build/fuzz-long
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARN_FUZZ=ON \
  -DTARN_SANITIZE=address,undefined,float-cast-overflow -DTARN_BUILD_TESTS=OFF \
  -DTARN_BUILD_BENCH=OFF -DTARN_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tarn_fuzz_wave tarn_fuzz_seeds >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }

corpus=$build/corpus
findings=$build/findings
seeds=$build/seeds
mkdir -p "$corpus" "$findings"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/fuzz/tarn_fuzz_seeds" "$seeds"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
seconds=$((minutes * 60))
echo "fuzz-wav: $minutes minute(s), $workers worker(s), corpus $corpus"
status=0
if ((workers == 1)); then
  "$build/fuzz/tarn_fuzz_wave" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 \
    "$corpus" "$seeds/wave" 2>"$build/fuzz.log" || status=$?
else
  # Each worker writes its own log (fuzz-N.log) into the current folder.
  (cd "$build" && "$build/fuzz/tarn_fuzz_wave" -max_total_time="$seconds" -max_len=65536 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 \
    -jobs="$workers" -workers="$workers" "$corpus" "$seeds/wave" 2>"$build/fuzz.log") || status=$?
fi
tail -n 20 "$build/fuzz.log"
if ((status != 0)) || [[ -n $(ls -A "$findings") ]]; then
  echo "fuzz-wav: finding(s) in $findings" >&2
  exit 1
fi
echo "fuzz-wav: no findings; the corpus holds $(ls "$corpus" | wc -l) inputs"
