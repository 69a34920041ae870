#!/usr/bin/env bash
# Makes the Debian package from a configured build tree with CPack (or takes a ready one),
# checks its fields and that every Depends is met by the installed system, unpacks it into a
# scratch root and runs the installed binary from there: --version, and the demo's
# screenshots on the offscreen platform. The installed desktop entry and AppStream record
# are validated, and lintian must find no error.
#   check_package.sh BUILD_DIR CPACK APP_ID CHECK_SCREENSHOTS_TOOL [PACKAGE.deb]
set -euo pipefail
build_dir=$1
cpack_cmd=$2
app_id=$3
check_screenshots=$4
scratch="$build_dir/package-check"

for tool in dpkg-deb dpkg-query dpkg-shlibdeps lintian desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)"
    exit 1
  fi
done

rm -rf "$scratch"
mkdir -p "$scratch"
if [ $# -ge 5 ]; then
  deb=$5
else
  "$cpack_cmd" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; echo "cpack failed"; exit 1; }
  deb="$scratch/out/kavro_$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")_$(dpkg --print-architecture).deb"
fi
if [ ! -s "$deb" ]; then
  echo "no package at $deb"
  ls "$scratch/out" 2>/dev/null || true
  exit 1
fi

status=0
fail() {
  echo "$*"
  status=1
}

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kavro ] || fail "Package is '$(field Package)'"
[ -n "$(field Section)" ] || fail "the package has no Section"
[ -n "$(field Maintainer)" ] || fail "the package has no Maintainer"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -gt 1 ] || fail "the package has no long description: $description"

# Depends come from dpkg-shlibdeps, so Qt's libraries are among them; each must be installed
# here at the version asked for.
depends=$(field Depends)
case "$depends" in
  *libqt6widgets6*) ;;
  *) fail "Depends does not name Qt's libraries, so it was not computed: '$depends'" ;;
esac
installed_provides=$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' | sed -n 's/^ii *|//p' | tr ',' '\n' |
  sed 's/^[[:space:]]*//; s/[[:space:]]*$//; s/ *(.*//')
satisfied() {
  local name=$1 op=$2 wanted=$3 have
  have=$(dpkg-query -W -f='${Status} ${Version}\n' "$name" 2>/dev/null | sed -n 's/^install ok installed //p' | head -n 1)
  if [ -z "$have" ]; then
    # A virtual package: some installed package must provide it (an unversioned provide
    # meets only an unversioned dependency).
    # A here-string, not a pipe: grep -q stops reading at the first match, and under
    # pipefail the writer's broken pipe would turn a match into a failure.
    [ -z "$op" ] && grep -qxF "$name" <<<"$installed_provides"
    return
  fi
  [ -z "$op" ] || dpkg --compare-versions "$have" "$op" "$wanted"
}
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  met=0
  IFS='|' read -ra alternatives <<<"$clause"
  for alternative in "${alternatives[@]}"; do
    name=$(echo "$alternative" | sed 's/[[:space:]]*(.*//; s/:any$//; s/[[:space:]]//g')
    op=$(echo "$alternative" | sed -n 's/.*(\([<>=]*\)[[:space:]]*\(.*\))[[:space:]]*$/\1/p')
    wanted=$(echo "$alternative" | sed -n 's/.*(\([<>=]*\)[[:space:]]*\(.*\))[[:space:]]*$/\2/p')
    if satisfied "$name" "$op" "$wanted"; then
      met=1
      break
    fi
  done
  [ $met -eq 1 ] || fail "Depends not met on this system:$clause"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
need() {
  [ -s "$root/$1" ] || fail "missing from the package: $1"
}
need usr/bin/kavro
need usr/share/applications/kavro.desktop
need "usr/share/metainfo/$app_id.metainfo.xml"
need usr/share/icons/hicolor/scalable/apps/kavro.svg
for size in 48 128 256; do
  need "usr/share/icons/hicolor/${size}x${size}/apps/kavro.png"
done
need usr/share/doc/kavro/README.md
need usr/share/doc/kavro/PRIVACY.md
need usr/share/doc/kavro/copyright
need usr/share/doc/kavro/changelog.gz

desktop-file-validate "$root/usr/share/applications/kavro.desktop" || fail "desktop-file-validate rejected kavro.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli rejected $app_id.metainfo.xml"

version=$("$root/usr/bin/kavro" --version) || fail "the installed kavro --version failed"
case "$version" in
  *"$(field Version)"*) ;;
  *) fail "kavro --version printed '$version', the package is $(field Version)" ;;
esac

# The demo keeps its files in a scratch home, never the user's own.
mkdir -p "$scratch/home"
if ! PROJECT_KAVRO_HOME="$scratch/home" QT_QPA_PLATFORM=offscreen timeout 300 \
    "$root/usr/bin/kavro" --demo --screenshots "$scratch/shots" >"$scratch/demo.log" 2>&1; then
  cat "$scratch/demo.log"
  fail "the installed kavro --demo --screenshots failed"
fi
"$check_screenshots" "$scratch/shots" dashboard.png video-detail.png strategy-lab.png about.png ||
  fail "the installed demo's screenshots are missing or blank"

lintian --fail-on error "$deb" || fail "lintian found errors in the package"

[ $status -ne 0 ] || rm -rf "$scratch"
exit $status
