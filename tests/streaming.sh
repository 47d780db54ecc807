#!/usr/bin/env bash
# The list is written as the map is read: a pipe gets it as it is produced,
# so a read failure after the first blocks leaves part of a list there (as
# any filter does), while a regular output still keeps its previous list.
# Both end with the map's read-failure message and status 1.
#
#   streaming.sh TOOL
set -u
. "$(dirname "$0")/lib.sh"
# The messages as Shift_JIS bytes, whatever the caller's locale.
export LC_ALL=C
tool=$(realpath "$1")
command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null ||
  missing_tool "needs strace that can trace here"
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# 200,000 symbols one byte apart in the window: some 6 MB, read in many
# reads, and many blocks.
awk 'BEGIN {
  printf "*** Public symbol list ***\r\n"
  for (i = 0; i < 200000; i++) printf "%21s%05X    _sym%d\r\n", "", 983040 + i % 65536, i
}' >app.map
"$tool" app.map expected.lst || fail "the reference run failed"
printf 'app.map%s\n' "$read_failure" >expected.stderr

# The fortieth read of the map fails, after the first two megabytes or so,
# whose list fills the writer's buffer more than once.
strace -f -o /dev/null -e inject=read:error=EIO:when=40 "$tool" app.map /dev/stdout \
  2>stderr | cat >piped.lst
status=${PIPESTATUS[0]}
[ "$status" = 1 ] || fail "pipe: status $status, expected 1"
compare "standard error after the pipe" expected.stderr stderr
size=$(stat -c %s piped.lst)
[ "$size" -gt 0 ] && [ "$size" -lt "$(stat -c %s expected.lst)" ] ||
  fail "pipe: $size bytes of the list, expected a part of it"
cmp -s -n "$size" piped.lst expected.lst || fail "pipe: the part is not the list's beginning"

printf 'previous list\r\n' >out.lst
cp out.lst previous.lst
strace -f -o /dev/null -e inject=read:error=EIO:when=40 "$tool" app.map out.lst 2>stderr
status=$?
[ "$status" = 1 ] || fail "regular output: status $status, expected 1"
compare "standard error after the regular output" expected.stderr stderr
compare "the regular output" previous.lst out.lst
[ "$(ls | sort | tr '\n' ' ')" = "app.map expected.lst expected.stderr out.lst piped.lst previous.lst stderr " ] ||
  fail "files left: $(ls | tr '\n' ' ')"
finish
