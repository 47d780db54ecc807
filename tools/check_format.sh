#!/usr/bin/env bash
# Fails when a C++ file under src/, tests/, fuzz/ or bench/ is not formatted
# as .clang-format says, and names each such file.
#
#   tools/check_format.sh [ROOT]         check (ROOT: the top of the tree)
#   tools/check_format.sh --fix [ROOT]   format every file in place
#
# Files named in tools/format_pending.txt, one path a line, are reported
# but do not fail the check: they wait for the one formatting of the whole
# tree (--fix, then empty the list).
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

pending=()
[ -f tools/format_pending.txt ] && mapfile -t pending < <(grep -v '^\s*\(#\|$\)' tools/format_pending.txt)
is_pending() {
  local entry
  for entry in "${pending[@]}"; do
    [ "$entry" = "$1" ] && return 0
  done
  return 1
}

unformatted=0
waiting=0
for file in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    if is_pending "$file"; then
      waiting=$((waiting + 1))
    else
      echo "not formatted: $file (see: $clang_format --style=file $file | diff $file -)"
      unformatted=$((unformatted + 1))
    fi
  fi
done
[ "$waiting" = 0 ] ||
  echo "check_format: $waiting file(s) in tools/format_pending.txt wait for the formatting of the tree"
if [ "$unformatted" != 0 ]; then
  echo "check_format: $unformatted file(s) not formatted"
  exit 1
fi
echo "check_format: ${#files[@]} files checked"
