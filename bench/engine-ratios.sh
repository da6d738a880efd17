#!/usr/bin/env bash
# The engines' figures against zita-convolver in one run: TARN's fixed-latency
# engine against the peer's 8192-sample configuration, TARN Zero in 64-, 32- and
# 16-frame calls against the cheapest of the peer's low-latency configurations
# (partitions from 64 up to 1024, 2048, 4096 or 8192) at 0.5, 2, 5 and 21.8 s,
# pinned to one core, repetitions interleaved; the ratios are printed at the end.
#   bench/engine-ratios.sh [build-tree] [core] [repetitions]
# e.g. bench/engine-ratios.sh build/release 3 5 (the defaults). The build tree needs
# Google Benchmark and zita-convolver (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
core=${2:-3}
repetitions=${3:-5}
bench=$tree/bench/engine_bench
[[ -x $bench ]] || { echo "engine-ratios: $bench is not built" >&2; exit 1; }
exec taskset -c "$core" "$bench" \
  --benchmark_filter='^BM_(Engine|Peer|PeerLowLatency|ZeroEngine)/' \
  --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true
