#!/usr/bin/env bash
# tools/check_format.sh fails on an unformatted file and names it alone, and
# passes the tree that --fix formatted.
#
#   format_check.sh REPO
set -u
. "$(dirname "$0")/lib.sh"
repo=$(cd "$1" && pwd) || exit 2
command -v "${CLANG_FORMAT:-clang-format}" >/dev/null || missing_tool "clang-format is not installed"
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/tests"
cp "$repo/.clang-format" "$work/"
printf 'int formatted(int value) { return value + 1; }\n' >"$work/src/formatted.cpp"
printf 'int   crooked( int value ){return value+1;}\n' >"$work/tests/crooked_test.cpp"

output=$(bash "$repo/tools/check_format.sh" "$work")
status=$?
if [ "$status" != 1 ] || ! grep -qF "not formatted: tests/crooked_test.cpp" <<<"$output" ||
   grep -qF src/formatted.cpp <<<"$output"; then
  fail "status $status, output:"
  echo "$output" | sed 's/^/  /'
fi

bash "$repo/tools/check_format.sh" --fix "$work"
output=$(bash "$repo/tools/check_format.sh" "$work") ||
  fail "still unformatted after --fix: $output"
finish
