#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the whole test suite, then the
# demo's screenshot check.
set -euo pipefail
cd "$(dirname "$0")/.."
KAVRO_WERROR=ON bash scripts/build.sh
(
  cd "${KAVRO_BUILD_DIR:-build}"
  export QT_QPA_PLATFORM=offscreen
  ctest --output-on-failure -j "$(nproc)" --timeout 600
)
bash scripts/check_screenshots.sh
