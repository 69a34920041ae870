#!/usr/bin/env bash
# Installs what is missing, then configures and builds Kavro in ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${KAVRO_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR="${KAVRO_WERROR:-OFF}" "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
