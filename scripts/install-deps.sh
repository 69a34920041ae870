#!/usr/bin/env bash
# Installs every Debian package Kavro needs to build, run and test.
# Only packages that are missing are installed; re-running is cheap.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-charts-dev qt6-svg-dev
  # Qt SQL's SQLite driver, a plugin loaded at run time, for the snapshot histories; the sqlite3
  # shell opens that database by hand (README); the growth readers use the driver's SQLite handle.
  libqt6sql6-sqlite sqlite3 libsqlite3-dev
  libgl-dev libxkbcommon-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy python3
  xvfb xauth
  # The screen-reader and notification tests: a private session bus (dbus-daemon), the AT-SPI
  # bus and registry Qt's bridge joins, and python3's D-Bus module that walks the tree as a
  # reader would. Qt D-Bus itself comes with qt6-base-dev.
  dbus at-spi2-core python3-dbus
  desktop-file-utils appstream
  dpkg-dev lintian
  g++-mingw-w64-x86-64
  fonts-dejavu-core fonts-noto-color-emoji
  # Nothing above pulls these in: the CA bundle every HTTPS call to Google is checked
  # against, and the zone data that tells when the daily quota renews (midnight Pacific).
  ca-certificates tzdata
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
