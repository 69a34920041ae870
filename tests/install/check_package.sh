#!/usr/bin/env bash
# The Debian package made from a configured build tree, checked in steps that ctest runs as
# separate tests: `pack` makes the package once with CPack (or takes a ready one) and unpacks
# it into a scratch root; the other steps read that package and root and can run side by side.
#   check_package.sh pack     BUILD_DIR CPACK [PACKAGE.deb]
#   check_package.sh fields   BUILD_DIR      its fields, and every Depends met by this system
#   check_package.sh contents BUILD_DIR APP_ID
#                                           the installed files, desktop entry, AppStream
#                                           record and kavro --version
#   check_package.sh demo     BUILD_DIR CHECK_SCREENSHOTS_TOOL
#                                           the installed binary's demo screenshots
#   check_package.sh lintian  BUILD_DIR      no lintian error, no hardening or manual page tag
#   check_package.sh units    BUILD_DIR README...
#                                           the systemd units in the READMEs, verified by
#                                           systemd-analyze against the package's files
#                                           (status 77, a skip, without systemd)
set -euo pipefail
step=$1
build_dir=$2
scratch="$build_dir/package-check"
deb="$scratch/kavro.deb"
root="$scratch/root"

need_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is not installed (scripts/install-deps.sh installs it)"
      exit 1
    fi
  done
}

status=0
fail() {
  echo "$*"
  status=1
}

field() { dpkg-deb --field "$deb" "$1"; }

pack() {
  local cpack_cmd=$1
  need_tools dpkg-deb
  rm -rf "$scratch"
  mkdir -p "$scratch"
  local made
  if [ $# -ge 2 ]; then
    made=$2
  else
    "$cpack_cmd" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" \
      >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; echo "cpack failed"; exit 1; }
    made="$scratch/out/kavro_$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")_$(dpkg --print-architecture).deb"
  fi
  if [ ! -s "$made" ]; then
    echo "no package at $made"
    ls "$scratch/out" 2>/dev/null || true
    exit 1
  fi
  ln -s "$(realpath "$made")" "$deb"
  dpkg-deb -x "$deb" "$root"
}

fields() {
  need_tools dpkg-deb dpkg-query
  [ "$(field Package)" = kavro ] || fail "Package is '$(field Package)'"
  [ -n "$(field Section)" ] || fail "the package has no Section"
  [ -n "$(field Maintainer)" ] || fail "the package has no Maintainer"
  local description
  description=$(field Description)
  [ "$(printf '%s\n' "$description" | wc -l)" -gt 1 ] || fail "the package has no long description: $description"

  # Depends come from dpkg-shlibdeps, so Qt's libraries are among them; each must be installed
  # here at the version asked for.
  local depends
  depends=$(field Depends)
  case "$depends" in
    *libqt6widgets6*) ;;
    *) fail "Depends does not name Qt's libraries, so it was not computed: '$depends'" ;;
  esac
  case "$depends" in
    *libqt6dbus6*) ;;
    *) fail "Depends does not name Qt D-Bus, which the notifications need: '$depends'" ;;
  esac
  for needed in libqt6sql6-sqlite ca-certificates tzdata; do
    case ", $depends," in
      *", $needed,"* | *", $needed "*) ;;
      *) fail "Depends does not name $needed: '$depends'" ;;
    esac
  done
  local recommends
  recommends=$(field Recommends)
  for wanted in fonts-noto-color-emoji xdg-utils dbus-user-session; do
    case ", $recommends," in
      *", $wanted,"*) ;;
      *) fail "Recommends does not name $wanted: '$recommends'" ;;
    esac
  done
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
  local clauses alternatives clause alternative met name op wanted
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
}

contents() {
  local app_id=$1
  need_tools dpkg-deb desktop-file-validate appstreamcli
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
  need usr/share/man/man1/kavro.1.gz
  # The test server is a developer's tool.
  [ ! -e "$root/usr/bin/kavro-fake-google" ] || fail "the package installs kavro-fake-google"
  # The user's README, not the developer's, which tells to run build/src/kavro.
  if [ -s "$root/usr/share/doc/kavro/README.md" ]; then
    grep -q '^## First start' "$root/usr/share/doc/kavro/README.md" || fail "the installed README is not the user's"
    if grep -q 'build/src/kavro' "$root/usr/share/doc/kavro/README.md"; then
      fail "the installed README tells to run build/src/kavro"
    fi
  fi
  if grep -q '^Categories=.*Network' "$root/usr/share/applications/kavro.desktop"; then
    fail "the menu entry is under Network"
  fi

  desktop-file-validate "$root/usr/share/applications/kavro.desktop" || fail "desktop-file-validate rejected kavro.desktop"
  appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli rejected $app_id.metainfo.xml"

  local version
  version=$("$root/usr/bin/kavro" --version) || fail "the installed kavro --version failed"
  case "$version" in
    *"$(field Version)"*) ;;
    *) fail "kavro --version printed '$version', the package is $(field Version)" ;;
  esac
}

demo() {
  local check_screenshots=$1
  local run="$scratch/demo"
  rm -rf "$run"
  # The demo keeps its files in a scratch home, never the user's own. The pictures show that
  # the installed binary finds everything it needs; their polish is the screenshot check's
  # business, so the windows get a short settle instead of the usual one.
  mkdir -p "$run/home"
  if ! PROJECT_KAVRO_HOME="$run/home" QT_QPA_PLATFORM=offscreen KAVRO_SCREENSHOT_SETTLE_MS=50 timeout 300 \
      "$root/usr/bin/kavro" --demo --screenshots "$run/shots" >"$run/demo.log" 2>&1; then
    cat "$run/demo.log"
    fail "the installed kavro --demo --screenshots failed"
  fi
  "$check_screenshots" "$run/shots" dashboard.png video-detail.png strategy-lab.png about.png ||
    fail "the installed demo's screenshots are missing or blank"
}

run_lintian() {
  need_tools lintian
  local report
  report=$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb" 2>&1) ||
    fail "lintian found errors in the package"
  printf '%s\n' "$report"
  # Warnings and notes the package has answers for: its manual page and Debian's hardening flags.
  if grep -E ': (hardening-[a-z-]+|no-manual-page|manpage-has-[a-z-]+)( |$)' <<<"$report"; then
    fail "lintian names a hardening flag or the manual page"
  fi
}

units() {
  if ! command -v systemd-analyze >/dev/null || [ ! -d /usr/lib/systemd/system ]; then
    echo "systemd-analyze or systemd's units are not installed here; skipped"
    exit 77
  fi
  need_tools python3
  # A root holding systemd's own units, the package's files and the READMEs' units, so that
  # ExecStart=/usr/bin/kavro is checked against the packaged binary.
  local check
  check=$(realpath -m "$scratch/units")
  rm -rf "$check"
  mkdir -p "$check/root/usr/lib/systemd" "$check/root/etc/systemd/system"
  cp -a /usr/lib/systemd/system "$check/root/usr/lib/systemd/"
  cp -a "$root/usr" "$check/root/"
  local readme names name
  for readme in "$@"; do
    # One README at a time, so that a unit of the same name in another cannot hide this one's.
    rm -f "$check/root/etc/systemd/system/"*
    names=$(python3 - "$check/root/etc/systemd/system" "$readme" <<'PY'
import pathlib, re, sys
out = pathlib.Path(sys.argv[1])
names = []
lines = pathlib.Path(sys.argv[2]).read_text(encoding="utf-8").splitlines()
for i, line in enumerate(lines):
    named = re.search(r"`~/\.config/systemd/user/([^`/]+)`", line)
    if not named:
        continue
    # The ini block that follows the name, within a few lines.
    for j in range(i + 1, min(i + 4, len(lines))):
        if lines[j].strip() == "```ini":
            end = lines.index("```", j + 1)
            (out / named.group(1)).write_text("\n".join(lines[j + 1:end]) + "\n", encoding="utf-8")
            names.append(named.group(1))
            break
print(" ".join(sorted(set(names))))
PY
    )
    [ -n "$names" ] || fail "no systemd units found in $readme"
    for name in $names; do
      echo "$readme: systemd-analyze verify $name"
      (cd "$check/root/etc/systemd/system" && systemd-analyze verify --root="$check/root" "$name") ||
        fail "systemd-analyze rejected $name of $readme"
    done
  done
  for readme in "$@"; do
    grep -q 'loginctl enable-linger' "$readme" || fail "$readme does not say a user timer needs lingering"
    if grep -oE '\* \* \* [^ `]*kavro refresh' "$readme" | grep -vq '\* /usr/bin/kavro refresh'; then
      fail "$readme has a cron line that does not run /usr/bin/kavro"
    fi
  done
}

case "$step" in
  pack) pack "${@:3}" ;;
  fields | contents | demo | lintian | units)
    if [ ! -s "$deb" ] || [ ! -d "$root" ]; then
      echo "no unpacked package in $scratch: the pack step did not run or failed"
      exit 1
    fi
    case "$step" in
      fields) fields ;;
      contents) contents "${@:3}" ;;
      demo) demo "${@:3}" ;;
      lintian) run_lintian ;;
      units) units "${@:3}" ;;
    esac
    ;;
  *)
    echo "unknown step '$step'"
    exit 2
    ;;
esac
exit $status
