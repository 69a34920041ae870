#!/usr/bin/env bash
# Builds a Release tree (build-release/, or $KAVRO_PACKAGE_BUILD_DIR) and makes the Debian
# package kavro_<version>_<arch>.deb in its package/ folder with CPack, then runs lintian on
# it: an error fails the script, warnings are shown. Arguments go to CMake's configure step;
# KAVRO_JOBS limits the parallel compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${KAVRO_PACKAGE_BUILD_DIR:-build-release}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF "$@"
cmake --build "$BUILD_DIR" -j "${KAVRO_JOBS:-$(nproc)}"
rm -f "$BUILD_DIR"/package/kavro_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
deb=$(ls "$BUILD_DIR"/package/kavro_*.deb)
lintian --fail-on error --no-tag-display-limit "$deb"
echo "package.sh: $deb"
