#!/usr/bin/env bash
# Formats every C++ file of src/, tests/, bench/, fuzz/ and tools/ in place with the
# project's .clang-format. `--check` changes nothing and fails, naming each file and line,
# when a file is not formatted (scripts/test.sh runs it).
#
# clang-format 14 (Debian 12's) is the formatter: other versions break some lines differently,
# so --check with another one would fail on code that is formatted. CLANG_FORMAT names another
# binary.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=format
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac

CLANG_FORMAT="${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}"
if [ -z "$CLANG_FORMAT" ]; then
  echo "format.sh: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
version="$("$CLANG_FORMAT" --version)"
if [[ ! "$version" =~ version\ 14\. ]]; then
  echo "format.sh: $CLANG_FORMAT is not clang-format 14 ($version)" >&2
  exit 1
fi

mapfile -d '' files < <(find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$mode" = check ]; then
  if ! printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "$(nproc)" "$CLANG_FORMAT" --dry-run -Werror; then
    echo "format.sh: the files above are not formatted; scripts/format.sh formats them" >&2
    exit 1
  fi
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "$(nproc)" "$CLANG_FORMAT" -i
fi
