#!/usr/bin/env bash
# Installs the build into a staging prefix, checks that everything a desktop needs is there,
# and validates the desktop entry and the AppStream record with the distribution's tools.
#   check_install.sh BUILD_DIR CMAKE APP_ID
set -euo pipefail
build_dir=$1
cmake_cmd=$2
app_id=$3
stage="$build_dir/install-staging"

rm -rf "$stage"
"$cmake_cmd" --install "$build_dir" --prefix "$stage" >/dev/null

status=0
need() {
  if [ ! -s "$stage/$1" ]; then
    echo "missing from the installation: $1"
    status=1
  fi
}
need bin/kavro
need share/applications/kavro.desktop
need "share/metainfo/$app_id.metainfo.xml"
need share/icons/hicolor/scalable/apps/kavro.svg
for size in 48 128 256; do
  need "share/icons/hicolor/${size}x${size}/apps/kavro.png"
done
need share/doc/kavro/README.md
need share/doc/kavro/PRIVACY.md
need share/man/man1/kavro.1.gz
if [ -e "$stage/bin/kavro-fake-google" ]; then
  echo "a plain install installs the test server kavro-fake-google"
  status=1
fi
# A development install keeps it, under its own component.
"$cmake_cmd" --install "$build_dir" --prefix "$stage" --component development >/dev/null
if [ ! -x "$stage/bin/kavro-fake-google" ]; then
  echo "the development component does not install kavro-fake-google"
  status=1
fi

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)"
    exit 1
  fi
done
if ! desktop-file-validate "$stage/share/applications/kavro.desktop"; then
  echo "desktop-file-validate rejected kavro.desktop"
  status=1
fi
if ! appstreamcli validate --no-net "$stage/share/metainfo/$app_id.metainfo.xml"; then
  echo "appstreamcli rejected $app_id.metainfo.xml"
  status=1
fi
exit $status
