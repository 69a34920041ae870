#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy (bugprone-*, performance-*) over every source
# file of src/ and the headers of src/ they include; any finding fails. It reads the compile
# commands of a configured build (KAVRO_BUILD_DIR, default build/), which must have been
# built once, so that the generated headers exist.
# About 8 CPU-minutes, measured (clang-tidy parses Qt and nlohmann/json for every file): four
# minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${KAVRO_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "tidy.sh: $BUILD_DIR/compile_commands.json is missing; configure and build first (scripts/build.sh)" >&2
  exit 1
fi
RUN_CLANG_TIDY="$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)"
if [ -z "$RUN_CLANG_TIDY" ]; then
  echo "tidy.sh: run-clang-tidy is not installed (scripts/install-deps.sh installs clang-tidy)" >&2
  exit 1
fi
# The file pattern keeps the tests, the tools and the generated moc files out.
"$RUN_CLANG_TIDY" -p "$BUILD_DIR" -j "${KAVRO_TIDY_JOBS:-$(nproc)}" -quiet "^$PWD/src/.*\\.cpp\$"
