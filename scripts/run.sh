#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and starts Kavro.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec "${KAVRO_BUILD_DIR:-build}/src/kavro" "$@"
