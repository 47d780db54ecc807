#!/usr/bin/env bash
# tools/check_format.sh fails on an unformatted file and names it alone, and
# passes the tree that --fix formatted.
#
#   format_check.sh REPO
set -u
source "$(dirname "${BASH_SOURCE[0]}")/missing_tool.sh"
repo=$(cd "$1" && pwd) || exit 2
command -v "${CLANG_FORMAT:-clang-format}" >/dev/null ||
  missing_tool format_check "clang-format is not installed"
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/tests"
cp "$repo/.clang-format" "$work/"
printf 'int formatted(int value) { return value + 1; }\n' >"$work/src/formatted.cpp"
printf 'int   crooked( int value ){return value+1;}\n' >"$work/tests/crooked_test.cpp"

failed=0
output=$(bash "$repo/tools/check_format.sh" "$work")
status=$?
if [ "$status" != 1 ] || ! grep -qF "not formatted: tests/crooked_test.cpp" <<<"$output" ||
   grep -qF src/formatted.cpp <<<"$output"; then
  echo "FAIL format_check: status $status, output:"
  echo "$output" | sed 's/^/  /'
  failed=1
fi

bash "$repo/tools/check_format.sh" --fix "$work"
output=$(bash "$repo/tools/check_format.sh" "$work") ||
  { echo "FAIL format_check: still unformatted after --fix: $output"; failed=1; }
[ "$failed" = 0 ] && echo "PASS format_check"
exit "$failed"
