#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them one after another, printing for each the
# ratios of runs measured side by side in the same process; absolute times on a shared
# machine are noise, the ratios are the result. Everything runs on 127.0.0.1.
#
#   bench/run_benchmarks.sh            all three programs (about a minute)
#   bench/run_benchmarks.sh engines    only the named ones: refresh, engines, startup
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAVRO_BENCH_BUILD_DIR:-$root/build-bench}"
jobs="${KAVRO_BENCH_JOBS:-8}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=ON >/dev/null
if ! cmake --build "$build" -j "$jobs" --target refresh_bench engines_bench startup_bench; then
  echo "Building the benchmarks failed; they need Google Benchmark (libbenchmark-dev, scripts/install-deps.sh)." >&2
  exit 1
fi

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=(refresh engines startup)
fi
for name in "${programs[@]}"; do
  echo
  echo "=== ${name} ==="
  # The console table is kept short; the ratios follow it.
  QT_QPA_PLATFORM=offscreen "$build/bench/${name}_bench"
done
