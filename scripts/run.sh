#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and starts Kavro.
#
# Without a Google OAuth client (none built in, no client_secret.json found) it starts the
# demo, a made-up channel served on this machine. Without a display it runs the demo under
# xvfb-run, writes a picture of every window and prints where they are. Arguments are handed
# to kavro as they are (for example `bash scripts/run.sh report --text`); `--demo` alone
# asks for the demo even when a client is configured.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
KAVRO="${KAVRO_BUILD_DIR:-build}/src/kavro"

if [ $# -gt 0 ] && [ "$*" != "--demo" ]; then
  exec "$KAVRO" "$@"
fi

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ $# -eq 0 ] && "$KAVRO" --check-client >/dev/null; then
  if ! has_display; then
    echo "Kavro's windows need a desktop session, and there is no display here."
    echo "Run it from your desktop, or see the demo's pictures with: bash scripts/run.sh --demo"
    exit 1
  fi
  exec "$KAVRO"
fi

if has_display; then
  echo "No Google OAuth client is configured, so Kavro starts its demo with a made-up channel."
  echo "README.md, 'Running against your own channel', says how to use your own."
  exec "$KAVRO" --demo
fi

shots="${KAVRO_SCREENSHOTS_DIR:-$PWD/demo-screenshots}"
echo "No display here: running the demo under xvfb-run and taking a picture of every window…"
xvfb-run -a -s "-screen 0 1600x1000x24" "$KAVRO" --demo --screenshots "$shots"
echo
echo "The demo's screenshots are in $shots"
