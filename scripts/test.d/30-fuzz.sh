#!/usr/bin/env bash
# CI stage: bounded libFuzzer runs of the WAV, FLAC and AIFF readers, built with clang
# under AddressSanitizer and UndefinedBehaviorSanitizer, each from a generated seed
# corpus. TARN_FUZZ_SECONDS (120 by default) is the stage's whole fuzzing time, shared
# out as half to the WAV import, a third to FLAC and the rest to AIFF, one job each,
# one after the other. Any finding fails the stage and leaves its input under
# build/fuzz/findings/<reader>/.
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
cmake --build "$build" -j "$jobs" --target tarn_fuzz_wave tarn_fuzz_aiff tarn_fuzz_flac \
  tarn_fuzz_seeds >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
corpus=$build/corpus
findings=$build/findings
rm -rf "$corpus" "$findings"
mkdir -p "$corpus"
"$build/fuzz/tarn_fuzz_seeds" "$corpus"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
wave_seconds=$((seconds / 2))
flac_seconds=$((seconds / 3))
aiff_seconds=$((seconds - wave_seconds - flac_seconds))
status=0
for run in "wave $wave_seconds" "flac $flac_seconds" "aiff $aiff_seconds"; do
  read -r reader time <<<"$run"
  ((time > 0)) || continue
  mkdir -p "$findings/$reader"
  log=$build/fuzz-$reader.log
  echo "30-fuzz: $reader for ${time}s" >&2
  if "$build/fuzz/tarn_fuzz_$reader" -max_total_time="$time" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$findings/$reader/" -print_final_stats=1 \
    "$corpus/$reader" 2>"$log"; then
    tail -n 12 "$log"
  else
    tail -n 60 "$log"
    echo "30-fuzz: finding(s) of the $reader reader in $findings/$reader" >&2
    status=1
  fi
done
exit $status
