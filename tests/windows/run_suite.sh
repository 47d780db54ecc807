#!/usr/bin/env bash
# Cross-builds the Windows executable with mingw-w64 and runs the golden
# cases against it under wine.
#
#   tests/windows/run_suite.sh [BUILD_DIR]      (default: build-windows)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$repo/build-windows}")
wine=/usr/lib/wine/wine64

cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR="$wine"
cmake --build "$build" -j 4

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
# With a UTF-8 locale wine hands the arguments to the program in the ANSI
# code page, as the Windows console would.
export LC_ALL=C.UTF-8
# Cases with Japanese file names run in a Japanese locale, so in code page
# 932. It is generated here (Debian's locales package has its source) rather
# than installed on the machine.
locales="$build/locales"
if [ ! -f "$locales/ja_JP.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$locales"
  localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8"
fi
export TARVOK_LOCPATH="$locales"
# One server kept running for the whole suite makes each start fast; the
# first start creates the prefix, which takes a few seconds.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k' EXIT
"$wine" "$build/tarvok_ca78k0r.exe" -V >/dev/null 2>&1 </dev/null
status=0
ctest --test-dir "$build" --output-on-failure -j 4 || status=$?
# Cases that passed print nothing, so name those that wine failed to start
# the first time.
retried=$(grep -h '^RETRY ' "$build/Testing/Temporary/LastTest.log" || true)
if [ -n "$retried" ]; then
  echo "Wine failed to start in these cases, which were run once more:"
  echo "$retried" | sed 's/^/  /'
fi
exit "$status"
