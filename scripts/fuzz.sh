#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in ./build-fuzz and runs each for a while.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]      (default 60 s, every target)
# FUZZ_RUNS=N runs N inputs per target instead of a time (the smoke run of scripts/test.sh).
# New coverage goes to a scratch corpus (build-fuzz/corpus/<target>), never into the
# committed seeds; a crash input lands in build-fuzz/crashes/<target>/ and the script fails.
# Copy such an input to fuzz/regressions/<target>/ once fixed: the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET="${1:-60}"
shift || true
if ! [[ "$SECONDS_PER_TARGET" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]" >&2
  exit 2
fi
ALL_TARGETS=(data_files preferences auth_cache client_secret api_answers engines oauth_redirect)
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=("${ALL_TARGETS[@]}")
fi

BUILD_DIR="${KAVRO_FUZZ_BUILD_DIR:-build-fuzz}"
CXX_CLANG="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$CXX_CLANG" ]; then
  echo "fuzz.sh: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX_CLANG" \
  -DKAVRO_FUZZ=ON -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${KAVRO_JOBS:-$(nproc)}" --target kavro_fuzzers

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
for target in "${TARGETS[@]}"; do
  scratch="$BUILD_DIR/corpus/$target"
  crashes="$BUILD_DIR/crashes/$target"
  mkdir -p "$scratch" "$crashes"
  limit=(-max_total_time="$SECONDS_PER_TARGET")
  if [ -n "${FUZZ_RUNS:-}" ]; then
    limit=(-runs="$FUZZ_RUNS")
  fi
  dict=()
  if [ -f "fuzz/dict/$target.dict" ]; then
    dict=(-dict="fuzz/dict/$target.dict")
  elif [ -f fuzz/dict/json.dict ]; then
    dict=(-dict=fuzz/dict/json.dict)
  fi
  if [ -n "${FUZZ_RUNS:-}" ]; then
    echo "== fuzz_$target ($FUZZ_RUNS runs)"
  else
    echo "== fuzz_$target ($SECONDS_PER_TARGET s)"
  fi
  start=$(date +%s)
  if ! "$BUILD_DIR/fuzz/fuzz_$target" "${limit[@]}" "${dict[@]}" -max_len=131072 -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$scratch" "fuzz/corpus/$target" \
      >"$BUILD_DIR/fuzz_$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$BUILD_DIR/fuzz_$target.log"
  fi
  grep -E "^stat::number_of_executed_units|^Done|^#[0-9]+.*DONE" "$BUILD_DIR/fuzz_$target.log" | tail -n 2 || true
  echo "   $(($(date +%s) - start)) s"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: crashes in: ${failed[*]} (inputs in $BUILD_DIR/crashes/)" >&2
  exit 1
fi
echo "fuzz.sh: no crashes"
