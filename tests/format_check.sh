#!/usr/bin/env bash
# tools/check_format.sh fails on an unformatted file and names it, passes
# over a file that waits in format_pending.txt, and passes a formatted tree.
#
#   format_check.sh REPO
set -u
repo=$(cd "$1" && pwd) || exit 2
command -v "${CLANG_FORMAT:-clang-format}" >/dev/null ||
  { echo "SKIP format_check: clang-format is not installed"; exit 77; }
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/tests" "$work/tools"
cp "$repo/.clang-format" "$work/"
printf 'int formatted(int value) { return value + 1; }\n' >"$work/src/formatted.cpp"
printf 'int   crooked( int value ){return value+1;}\n' >"$work/tests/crooked_test.cpp"

failed=0
# pending list, expected status, a line the output must hold
while IFS='|' read -r pending expected_status expected_line; do
  printf '%s\n' "$pending" >"$work/tools/format_pending.txt"
  output=$(bash "$repo/tools/check_format.sh" "$work")
  status=$?
  if [ "$status" != "$expected_status" ] || ! grep -qF "$expected_line" <<<"$output"; then
    echo "FAIL format_check (pending '$pending'): status $status, output:"
    echo "$output" | sed 's/^/  /'
    failed=1
  fi
done <<'CASES'
|1|not formatted: tests/crooked_test.cpp
tests/crooked_test.cpp|0|1 file(s) in tools/format_pending.txt wait
CASES

bash "$repo/tools/check_format.sh" --fix "$work" && : >"$work/tools/format_pending.txt"
output=$(bash "$repo/tools/check_format.sh" "$work") ||
  { echo "FAIL format_check: still unformatted after --fix: $output"; failed=1; }
[ "$failed" = 0 ] && echo "PASS format_check"
exit "$failed"
