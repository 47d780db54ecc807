#!/usr/bin/env bash
# A map with a line too long for the memory the run may use: the run must
# name the file it could not read and end with status 1, not die with an
# emptied output and no word.
#
#   out_of_memory.sh TOOL
set -u
tool=$(realpath "$1")
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

{
  printf '*** Public symbol list ***\r\n%21sFEF00    _' ''
  head -c 64000000 /dev/zero | tr '\0' n
  printf '\r\n'
} >"$work/huge.map"
printf 'previous list\r\n' >"$work/out.lst"

(ulimit -v 40000 && cd "$work" && "$tool" huge.map out.lst 2>stderr)
status=$?

printf 'huge.map\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n' >"$work/expected"
failed=0
[ "$status" = 1 ] || { echo "FAIL: status $status, expected 1"; failed=1; }
cmp -s "$work/expected" "$work/stderr" || { echo "FAIL: standard error:"; od -c "$work/stderr" | head; failed=1; }
[ "$failed" = 0 ] && echo "PASS out_of_memory"
exit "$failed"
