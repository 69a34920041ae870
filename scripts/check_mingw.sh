#!/usr/bin/env bash
# Compiles for Windows with the MinGW-w64 cross compiler (Debian's g++-mingw-w64-x86-64): the
# Windows crash capture, linked into a small program so its Win32 imports resolve, and every
# other source file that builds without Qt (Qt for Windows is not installed here, so the
# rest is left to a native Windows build). nlohmann-json, spdlog and fmt are header-only and
# taken from the host's include folder; only their headers are used.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${KAVRO_BUILD_DIR:-build}"
# The posix thread model: the win32 one of GCC 12 has no std::mutex.
cxx=x86_64-w64-mingw32-g++-posix
if ! command -v "$cxx" >/dev/null; then
  echo "check_mingw: $cxx is not installed (scripts/install-deps.sh installs it)"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/include"
for lib in nlohmann spdlog fmt; do
  ln -s "/usr/include/$lib" "$work/include/$lib"
done

includes=(-Isrc)
if [ -d "$BUILD_DIR/src/generated" ]; then
  includes+=(-I"$BUILD_DIR/src/generated")
fi
flags=(-std=c++20 -Wall -Wextra -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor -Wsuggest-override -Werror
       -DSPDLOG_HEADER_ONLY -DSPDLOG_FMT_EXTERNAL -DFMT_HEADER_ONLY "${includes[@]}" -isystem "$work/include")

# A file needs Qt when the host's dependency list of it names a Qt header.
qt_headers=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
qt_includes=(-I"$qt_headers")
for module in "$qt_headers"/Qt*; do
  qt_includes+=(-I"$module")
done

"$cxx" "${flags[@]}" -c src/base/crash_handler_windows.cpp -o "$work/crash_handler_windows.o"
checked=(src/base/crash_handler_windows.cpp)
while IFS= read -r file; do
  case "$file" in
    # Built for other platforms only, or compiled above.
    */crash_handler_linux.cpp | */crash_handler_posix.cpp | */crash_handler_portable.cpp | */crash_handler_windows.cpp)
      continue
      ;;
    *)
      if ! deps=$(g++ -std=c++20 -MM "${includes[@]}" "${qt_includes[@]}" "$file" 2>&1); then
        echo "$deps"
        echo "check_mingw: cannot list the headers of $file"
        exit 1
      fi
      case "$deps" in
        *"$qt_headers"*) continue ;;
      esac
      ;;
  esac
  checked+=("$file")
done < <(find src -name '*.cpp' | sort)
printf '%s\n' "${checked[@]:1}" | xargs -r -P "${KAVRO_JOBS:-3}" -I{} "$cxx" "${flags[@]}" -fsyntax-only {}

cat >"$work/crash_driver.cpp" <<'CPP'
#include "base/crash_handler.h"
int main()
{
    kavro::base::enable_crash_dumps("kavro-fault.log");
    kavro::base::prepare_thread_for_crash_dumps();
}
CPP
"$cxx" "${flags[@]}" -static "$work/crash_driver.cpp" "$work/crash_handler_windows.o" -ldbghelp -o "$work/crash_driver.exe"

echo "check_mingw: ${#checked[@]} files compile for Windows: ${checked[*]}"
