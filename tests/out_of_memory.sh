#!/usr/bin/env bash
# Running out of memory is a message that names a file and status 1, not
# death with an emptied output and no word:
# - a map with a line too long for the memory the run may use names the map;
# - arguments too long to be copied name the first file the run would read,
#   as it stands in the argument.
#
#   out_of_memory.sh TOOL
set -u
. "$(dirname "$0")/lib.sh"
# The messages as Shift_JIS bytes, whatever the caller's locale.
export LC_ALL=C
command -v prlimit >/dev/null || missing_tool "needs prlimit (util-linux)"
tool=$(realpath "$1")
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# expect_run WHAT STATUS MESSAGE: the run's status and its whole standard
# error, MESSAGE and a line end.
expect_run() {
  [ "$2" = 1 ] || fail "$1: status $2, expected 1"
  cmp -s <(printf '%s\n' "$3") stderr ||
    fail "$1: standard error: $(head -c 200 stderr | od -An -c | head -4)"
}

{
  printf '*** Public symbol list ***\r\n%21sFEF00    _' ''
  head -c 64000000 /dev/zero | tr '\0' n
  printf '\r\n'
} >huge.map
printf 'previous list\r\n' >out.lst
(ulimit -v 40000 && "$tool" huge.map out.lst 2>stderr)
expect_run "a huge map line" $? "huge.map$read_failure"

# The arguments are copied before anything else is done. RLIMIT_DATA limits
# the heap and not the stack, where the kernel puts the arguments, so a limit
# just above what a version request needs leaves the program able to start
# and too little room to copy names of 128 KiB (the most an argument may
# hold). prlimit sets it: the shell would need the room itself.
limit=
for kib in $(seq 64 16 4096); do
  if { prlimit --data=$((kib * 1024)) "$tool" -V; } 2>/dev/null; then
    limit=$(((kib + 64) * 1024))
    break
  fi
done
if [ -z "$limit" ]; then
  fail "no data limit up to 4 MiB lets a version request run"
else
  long=$(head -c 130000 /dev/zero | tr '\0' m)
  rm -f stderr
  prlimit --data=$limit "$tool" "map$long" "out$long" 2>stderr
  expect_run "copying the plain form's arguments" $? "map$long$read_failure"
  prlimit --data=$limit "$tool" "-Rskip$long"$'\t'after "map$long" "out$long" 2>stderr
  expect_run "copying the exclusion form's arguments" $? "skip$long$read_failure"
  [ "$(ls)" = "$(printf '%s\n' huge.map out.lst stderr)" ] || fail "files after the runs: $(ls | cut -c 1-20)"
fi
finish
