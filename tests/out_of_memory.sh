#!/usr/bin/env bash
# A map with a line too long for the memory the run may use: the run must
# name the file it could not read and end with status 1, not die with an
# emptied output and no word.
#
#   out_of_memory.sh TOOL
set -u
. "$(dirname "$0")/lib.sh"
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

printf 'huge.map%s\n' "$read_failure" >"$work/expected"
[ "$status" = 1 ] || fail "status $status, expected 1"
compare "standard error" "$work/expected" "$work/stderr"
finish
