#!/usr/bin/env bash
# Fails when a C++ file under src/, tests/, fuzz/ or bench/ is not formatted
# as .clang-format says, and names each such file.
#
#   tools/check_format.sh [ROOT]         check (ROOT: the top of the tree)
#   tools/check_format.sh --fix [ROOT]   format every file in place
set -u
fix=no
if [ "${1:-}" = --fix ]; then
  fix=yes
  shift
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd) || exit 2
cd "$root" || exit 2
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "check_format: $clang_format not found (Debian: apt-get install clang-format)" >&2
  exit 2
fi

mapfile -t files < <(find src tests fuzz bench \( -name '*.cpp' -o -name '*.h' \) -type f 2>/dev/null |
  LC_ALL=C sort)
if [ "$fix" = yes ]; then
  [ "${#files[@]}" -eq 0 ] || "$clang_format" -i --style=file "${files[@]}"
  exit $?
fi

unformatted=0
for file in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (see: $clang_format --style=file $file | diff $file -)"
    unformatted=$((unformatted + 1))
  fi
done
if [ "$unformatted" != 0 ]; then
  echo "check_format: $unformatted file(s) not formatted"
  exit 1
fi
echo "check_format: ${#files[@]} files checked"
