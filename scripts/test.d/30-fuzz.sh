#!/usr/bin/env bash
# CI stage: a bounded libFuzzer run of the WAV import, built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, from a generated seed corpus.
# One job for TARN_FUZZ_SECONDS (120 by default); any finding fails the stage
# and leaves its input under build/fuzz/findings/.
#   bash scripts/test.d/30-fuzz.sh <repo-root> <jobs>
set -euo pipefail
root=${1:?repo root}
jobs=${2:-$(nproc)}
seconds=${TARN_FUZZ_SECONDS:-120}
build=$root/build/fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARN_FUZZ=ON \
  -DTARN_SANITIZE=address,undefined -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF \
  -DTARN_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target tarn_fuzz_wave tarn_fuzz_seeds >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }
corpus=$build/corpus
findings=$build/findings
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"
"$build/fuzz/tarn_fuzz_seeds" "$corpus"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/fuzz/tarn_fuzz_wave" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" 2>"$build/fuzz.log" ||
  { tail -n 60 "$build/fuzz.log"; echo "30-fuzz: finding(s) in $findings" >&2; exit 1; }
tail -n 12 "$build/fuzz.log"
