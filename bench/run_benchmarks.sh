#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them one after another, printing for each the
# ratios of runs measured side by side in the same process; absolute times on a shared
# machine are noise, the ratios are the result. Everything runs on 127.0.0.1.
#
#   bench/run_benchmarks.sh            all four programs (about two minutes)
#   bench/run_benchmarks.sh engines    only the named ones: refresh, engines, startup, window
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAVRO_BENCH_BUILD_DIR:-$root/build-bench}"
jobs="${KAVRO_BENCH_JOBS:-8}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=ON >/dev/null
if ! cmake --build "$build" -j "$jobs" --target refresh_bench engines_bench startup_bench window_bench; then
  echo "Building the benchmarks failed; they need Google Benchmark (libbenchmark-dev, scripts/install-deps.sh)." >&2
  exit 1
fi

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=(refresh engines startup window)
fi
for name in "${programs[@]}"; do
  echo
  echo "=== ${name} ==="
  if [ "$name" = "window" ]; then
    # One process per measurement: peak memory only grows within a process, and a window's
    # first showing happens once. A single start varies by half between runs on a shared
    # machine, so each size is started five times and the median of each figure is kept.
    runs="${KAVRO_BENCH_WINDOW_RUNS:-5}"
    out="$(mktemp -d)"
    for size in 50 500; do
      for _ in $(seq "$runs"); do
        QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" --videos "$size" 2>/dev/null >>"$out/$size"
      done
    done
    median_of() {  # file key
      awk -v k="$2" '$1 == k { print $2 }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
    }
    echo "median of ${runs} starts per size"
    for key in launcher_shown_ms open_main_shown_ms peak_rss_kib; do
      a="$(median_of "$out/50" "$key")"
      b="$(median_of "$out/500" "$key")"
      awk -v k="$key" -v a="$a" -v b="$b" 'BEGIN { printf "%-20s 50 videos %10.1f   500 videos %10.1f   ratio %.2fx\n", k, a, b, (a > 0 ? b / a : 0) }'
    done
    rm -rf "$out"
    continue
  fi
  # The console table is kept short; the ratios follow it.
  QT_QPA_PLATFORM=offscreen "$build/bench/${name}_bench"
done
