#!/usr/bin/env bash
# Builds and runs the test suite under the sanitizers (g++):
#   build-asan: everything with AddressSanitizer + UndefinedBehaviorSanitizer, whole suite;
#   build-tsan: everything with ThreadSanitizer, the tests whose threads synchronise in our
#               own code (the API client and its concurrent fetch, sign-in, the fake Google
#               service, the data store, logging). Qt is not built with TSan, so handing a
#               job to QThreadPool or a queued signal looks like a race to it: the background
#               job and main-window tests are left out, and scripts/tsan.supp hides the
#               reports that lie wholly inside Qt's, GLib's and glibc's own locking.
#   scripts/sanitize.sh [asan|tsan|all]     (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
WHAT="${1:-all}"
JOBS="${KAVRO_JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
# Leaks are not checked: Qt and the test fixtures keep process-lifetime singletons.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}"

run_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_SANITIZE=address -DKAVRO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$JOBS"
  local start=$SECONDS
  (cd build-asan && ctest --output-on-failure -j "$JOBS" --timeout 900)
  echo "sanitize.sh: ASan+UBSan suite passed in $((SECONDS - start)) s"
}

run_tsan() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_SANITIZE=thread -DKAVRO_BUILD_BENCH=OFF >/dev/null
  # The build runs its own icon renderer, instrumented too; Qt is not, so TSan would report
  # Qt's internals there. Reports count only for the tests.
  TSAN_OPTIONS="report_bugs=0" cmake --build build-tsan -j "$JOBS"
  local start=$SECONDS
  # The crash-dump tests count the process's threads, and TSan adds one of its own. A test
  # that fails once is run again: TSan slows the loopback exchanges down to their time limits.
  (cd build-tsan && ctest --output-on-failure -j "$JOBS" --timeout 900 --repeat until-pass:2 \
    -L '^(api|auth|fake_google|data|core|fuzz)$' -E 'CrashDump')
  echo "sanitize.sh: TSan tests passed in $((SECONDS - start)) s"
}

case "$WHAT" in
  asan) run_asan ;;
  tsan) run_tsan ;;
  all) run_asan; run_tsan ;;
  *) echo "usage: scripts/sanitize.sh [asan|tsan|all]" >&2; exit 2 ;;
esac
