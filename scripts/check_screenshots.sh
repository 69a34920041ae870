#!/usr/bin/env bash
# Runs the demo's screenshot mode on the offscreen platform and fails when a picture is
# missing or blank (a single colour). Expects a finished build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${KAVRO_BUILD_DIR:-build}"

# Every window the screenshot mode pictures; the four views also at the main window's
# smallest size (1280 x 720) and 2560 px wide, each of exactly that size. contrast.txt lists
# every text shade with its background, each to read at 4.5:1 or more.
SHOTS=(launcher.png dashboard.png channel-insights.png video-intelligence.png video-detail.png strategy-lab.png
       settings.png about.png contrast.txt)
for view in dashboard channel-insights video-intelligence strategy-lab; do
  SHOTS+=("min-size-$view.png=1280x720" "wide-$view.png=2560x1440")
done

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
if ! env -u PROJECT_KAVRO_HOME QT_QPA_PLATFORM=offscreen \
    timeout 300 "$BUILD_DIR/src/kavro" --demo --screenshots "$out/shots" >"$out/run.log" 2>&1; then
  cat "$out/run.log"
  echo "check_screenshots: kavro --demo --screenshots failed"
  exit 1
fi
"$BUILD_DIR/tools/kavro-check-screenshots" "$out/shots" "${SHOTS[@]}"
echo "check_screenshots: all ${#SHOTS[@]} pictures present and not blank, every text at 4.5:1"
