#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them one after another, printing for each the
# ratios of runs measured side by side in the same process; absolute times on a shared
# machine are noise, the ratios are the result. Everything runs on 127.0.0.1.
#
#   bench/run_benchmarks.sh            all seven programs (about four minutes)
#   bench/run_benchmarks.sh engines    only the named ones: refresh, engines, startup, window, json_read, history,
#                                      history_view
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAVRO_BENCH_BUILD_DIR:-$root/build-bench}"
jobs="${KAVRO_BENCH_JOBS:-8}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=ON >/dev/null
if ! cmake --build "$build" -j "$jobs" --target refresh_bench engines_bench startup_bench window_bench json_read_bench history_bench \
  history_view_bench; then
  echo "Building the benchmarks failed; they need Google Benchmark (libbenchmark-dev, scripts/install-deps.sh)." >&2
  exit 1
fi

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=(refresh engines startup window json_read history history_view)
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
    sizes=(50 500 5000 50000)
    for size in "${sizes[@]}"; do
      for _ in $(seq "$runs"); do
        QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" --videos "$size" 2>/dev/null >>"$out/$size"
      done
    done
    median_of() {  # file key
      awk -v k="$2" '$1 == k { print $2 }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
    }
    echo "median of ${runs} starts per size; ratios against 50 videos"
    for key in launcher_shown_ms open_main_shown_ms peak_rss_kib load_more_blocked_ms load_more_longest_block_ms; do
      a="$(median_of "$out/50" "$key")"
      b="$(median_of "$out/500" "$key")"
      c="$(median_of "$out/5000" "$key")"
      d="$(median_of "$out/50000" "$key")"
      awk -v k="$key" -v a="$a" -v b="$b" -v c="$c" -v d="$d" 'BEGIN {
        printf "%-27s 50: %9.1f   500: %9.1f (%.2fx)   5,000: %9.1f (%.2fx)   50,000: %9.1f (%.2fx)\n", k, a, b, (a > 0 ? b / a : 0), c, (a > 0 ? c / a : 0), d, (a > 0 ? d / a : 0) }'
    done
    # The goals for a channel with thousands of uploads, each a ratio of 5,000 to 50 videos.
    goal() {  # key limit label [size]
      a="$(median_of "$out/50" "$1")"
      c="$(median_of "$out/${4:-5000}" "$1")"
      awk -v a="$a" -v c="$c" -v limit="$2" -v label="$3" 'BEGIN {
        r = (a > 0 ? c / a : 0); printf "goal %-48s %.2fx (at most %.1fx): %s\n", label, r, limit, (a > 0 && r <= limit ? "met" : "NOT met") }'
    }
    goal open_main_shown_ms 1.5 "open_main, 5,000 vs 50 videos"
    goal load_more_blocked_ms 1.5 "load-more of 50 blocking the GUI, onto 5,000 vs 50"
    goal peak_rss_kib 2.0 "peak memory, 5,000 vs 50 videos"
    # The start reads the caches' stamps, not the caches.
    goal launcher_shown_ms 1.2 "launcher, 50,000 vs 50 videos" 50000
    goal open_main_shown_ms 1.5 "open_main, 50,000 vs 50 videos" 50000
    rm -rf "$out"
    continue
  fi
  if [ "$name" = "history" ]; then
    # One process per size, as for the window: a refresh of 50 videos with 0, 100,000 and
    # 1,000,000 video snapshots already stored, three starts per size, the median of each kept.
    runs="${KAVRO_BENCH_HISTORY_RUNS:-3}"
    out="$(mktemp -d)"
    sizes=(0 100000 1000000)
    for size in "${sizes[@]}"; do
      for _ in $(seq "$runs"); do
        "$build/bench/history_bench" --stored "$size" 2>/dev/null >>"$out/$size"
      done
    done
    median_of() {  # file key
      awk -v k="$2" '$1 == k { print $2 }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
    }
    echo "median of ${runs} starts per size; ratios against none stored"
    for key in refresh_ms first_refresh_ms peak_rss_kib; do
      a="$(median_of "$out/0" "$key")"
      b="$(median_of "$out/100000" "$key")"
      c="$(median_of "$out/1000000" "$key")"
      awk -v k="$key" -v a="$a" -v b="$b" -v c="$c" 'BEGIN {
        printf "%-17s 0: %9.1f   100,000: %9.1f (%.2fx)   1,000,000: %9.1f (%.2fx)\n", k, a, b, (a > 0 ? b / a : 0), c, (a > 0 ? c / a : 0) }'
    done
    a="$(median_of "$out/0" refresh_ms)"
    c="$(median_of "$out/1000000" refresh_ms)"
    awk -v a="$a" -v c="$c" 'BEGIN { r = (a > 0 ? c / a : 0)
      printf "goal %-48s %.2fx (at most 1.2x): %s\n", "refresh, 1,000,000 stored vs none", r, (a > 0 && r <= 1.2 ? "met" : "NOT met") }'
    a="$(median_of "$out/0" peak_rss_kib)"
    c="$(median_of "$out/1000000" peak_rss_kib)"
    awk -v a="$a" -v c="$c" 'BEGIN { d = (c - a) / 1024
      printf "goal %-48s %+.1f MiB (at most +20 MiB): %s\n", "peak memory, 1,000,000 stored vs none", d, (d <= 20 ? "met" : "NOT met") }'
    # Reading outside JSON (a history file brought over, a big cache) against a plain parse.
    "$build/bench/json_read_bench" || true
    rm -rf "$out"
    continue
  fi
  # The console table is kept short; the ratios follow it.
  QT_QPA_PLATFORM=offscreen "$build/bench/${name}_bench"
done
