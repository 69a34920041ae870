#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the whole test suite, the format
# and clang-tidy checks (scripts/format.sh --check, scripts/tidy.sh), the demo's screenshot
# check, the Windows compile check (scripts/check_mingw.sh) and a short run of every fuzz
# target. KAVRO_TEST_SANITIZE=1 also runs the
# suite under ASan + UBSan (scripts/sanitize.sh asan); it is off by default because the extra
# instrumented build takes about half an hour on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# A failed format or tidy check is reported at the end, so that the other checks still run.
failed_checks=()
bash scripts/format.sh --check || failed_checks+=("format (scripts/format.sh formats the tree)")

KAVRO_WERROR=ON bash scripts/build.sh
(
  cd "${KAVRO_BUILD_DIR:-build}"
  export QT_QPA_PLATFORM=offscreen
  ctest --output-on-failure -j "$(nproc)" --timeout 600
)

bash scripts/tidy.sh || failed_checks+=("clang-tidy (scripts/tidy.sh)")

bash scripts/check_screenshots.sh
bash scripts/check_mingw.sh

if command -v clang++ >/dev/null 2>&1; then
  FUZZ_RUNS="${KAVRO_FUZZ_SMOKE_RUNS:-2000}" bash scripts/fuzz.sh
else
  echo "test.sh: clang++ is not installed; the fuzz smoke run is skipped"
fi

if [ "${KAVRO_TEST_SANITIZE:-}" = "1" ]; then
  bash scripts/sanitize.sh asan
fi

if [ ${#failed_checks[@]} -gt 0 ]; then
  printf 'test.sh: failed: %s\n' "${failed_checks[@]}" >&2
  exit 1
fi
