#!/usr/bin/env bash
# How the output fares when a run goes wrong or meets another run: the
# previous list is kept whole, or the new one is in place whole.
#
#   output_safety.sh TOOL CASE [VARIANT]
#
# Each CASE is a function below. Cases that need strace, a user other than
# root to run as, or /dev/full skip themselves (status 77) where those are
# missing, and fail on CI (see missing_tool in lib.sh).
set -u
tool=$(realpath "$1")
case_name=$2
variant=${3:-}
test_name=$case_name
# The failing, the skipping and the message bytes.
. "$(dirname "$0")/lib.sh"
# The messages as Shift_JIS bytes, whatever the caller's locale.
export LC_ALL=C

work=$(mktemp -d "${TMPDIR:-/tmp}/output_safety.$case_name.XXXXXX") || exit 2
chmod 755 "$work"
others_tmp=
clean_up() {
  rm -rf "$work" ${others_tmp:+"$others_tmp"}
}
trap 'clean_up' EXIT
cd "$work" || exit 2

# A missing tool: here every case that misses one needs it.
skip() {
  missing_tool "$@"
}

# A map of $1 symbols named $2N, one byte apart in the window.
make_map() {
  awk -v count="$1" -v prefix="$2" 'BEGIN {
    printf "*** Public symbol list ***\r\n"
    for (i = 0; i < count; i++) printf "%21s%05X    _%s%d\r\n", "", 983040 + i % 65536, prefix, i
  }'
}

expect_status() {
  [ "$1" = "$2" ] || fail "status $1, expected $2"
}
# expect_stderr FILE TEXT...: the standard error bytes, each text a line.
expect_stderr() {
  local file=$1
  shift
  cmp -s <(printf '%s\n' "$@") "$file" || fail "standard error: $(od -An -c "$file" | head -3)"
}
expect_same() {
  cmp -s "$1" "$2" || fail "$2 differs from $1"
}
# No file but those named may be in the folder: no temporary file is left.
expect_only_files() {
  local expected actual
  expected=$(printf '%s\n' "$@" | sort)
  actual=$(find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort)
  [ "$expected" = "$actual" ] || fail "files after the run: $(echo $actual)"
}
need_strace() {
  command -v strace >/dev/null || skip "needs strace"
  strace -f -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
  # The leak check of a sanitized build cannot run under a tracer.
  export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
}
# Runs the rest of the command line as an unprivileged user.
# Its temporary folder is one it may write to, whoever owns the caller's.
as_user() {
  local tmp=${TMPDIR:-/tmp}
  if [[ $tmp != "$work"/* ]]; then
    if [ -z "$others_tmp" ]; then
      others_tmp=$(mktemp -d "$tmp/output_safety.others.XXXXXX") && chmod 1777 "$others_tmp" ||
        exit 2
    fi
    tmp=$others_tmp
  fi
  setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR="$tmp" "$@"
}
# Acting as another user needs root.
need_unprivileged_user() {
  need_root "acting as another user"
  command -v setpriv >/dev/null || skip "needs setpriv to drop root"
  as_user test -x "$work" || skip "needs a temporary folder that other users can enter: $work is not"
}
# What the other user runs is a copy of the tool in this case's folder: the
# build folder may lie where others cannot enter (a home folder of mode 700,
# /root).
tool_for_unprivileged_user() {
  mkdir -p "$work/bin" && cp "$tool" "$work/bin/" || exit 2
  tool=$work/bin/$(basename "$tool")
  chmod 755 "$tool" || exit 2  # built under any umask
}

# An old list of more than 5,000 bytes, longer than the lists of the small
# maps here.
make_long_previous_list() {
  local i
  for i in $(seq 250); do printf '0000%04x,previous%06d(3),0\r\n' "$i" "$i"; done
}

# A small map and its list written out, which the lists the tool makes for
# the other cases cannot show: the window, the ADDR prefix and each size code.
small_map() {
  printf '*** Public symbol list ***\r\n'
  printf '%21s%s\r\n' '' '0A000    _init_data'
  printf '%10sADDR%7s%s\r\n' '' '' 'FEF00    _counter'
  printf '%21s%s\r\n' '' 'FEF01    _mode' '' 'FEF05    _total' '' 'FEF08    _last'
}
small_list() {
  printf '%s\r\n' '0000ef00,counter(0),0' '0000ef01,mode(5),0' '0000ef05,total(3),0' \
    '0000ef08,last(2),0'
}

# The expected list of a map, made by a run that must succeed.
expected_list() {
  "$tool" "$1" expected.lst || fail "the reference run failed"
}

setup_previous_list() {
  make_map 3000 sym >app.map
  expected_list app.map
  printf 'previous list\r\n' >out.lst
  cp out.lst previous.lst
}

# Which close call of a run with ARGUMENTs (as strace counts for when=)
# closes the file that the list is first written to.
close_of_list() {
  local log
  log=$(mktemp) || exit 2
  strace -f -qq -o "$log" -e trace=write,close "$tool" "$@" >/dev/null 2>&1
  awk '
    { sub(/^[0-9]+ +/, ""); fd = $0; sub(/^[a-z]+\(/, "", fd); sub(/[,)].*/, "", fd) }
    /^write\(/ && list == "" && fd != 2 { list = fd }
    /^close\(/ { closes++; if (list != "" && fd == list) { print closes; exit } }
  ' "$log"
  rm -f "$log"
}

# A failure injected into one system call of the run: the previous list stays,
# no temporary file is left, the message names the file.
case_injected_failures() {
  need_strace
  setup_previous_list
  local syscall message status list_closed
  list_closed=$(close_of_list app.map out.lst)
  setup_previous_list
  for injection in "read:error=EIO:when=4 app.map$(printf '\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42')" \
                   "write:error=ENOSPC:when=1 out.lst$write_failure" \
                   "close:error=EIO:when=$list_closed out.lst$write_failure" \
                   "renameat:error=EIO out.lst$write_failure"; do
    syscall=${injection%% *}
    message=${injection#* }
    strace -f -o /dev/null -e inject="$syscall" "$tool" app.map out.lst 2>stderr
    status=$?
    expect_status "$status" 1
    expect_stderr stderr "$message"
    expect_same previous.lst out.lst
    expect_only_files app.map expected.lst out.lst previous.lst stderr
  done
}

# A failed read where no output existed leaves none.
case_failed_read_creates_no_output() {
  "$tool" /proc/self/mem new.lst 2>stderr
  expect_status $? 1
  expect_only_files stderr
}

# An output that is a symbolic link stays a link; the file it leads to, in
# another folder, gets the list and keeps its permission bits.
case_link_stays_link() {
  small_map >app.map
  expected_list app.map
  mkdir lists
  printf 'previous list\r\n' >lists/real.lst
  chmod 640 lists/real.lst
  ln -s lists/real.lst link.lst
  "$tool" app.map link.lst 2>stderr
  expect_status $? 0
  [ -L link.lst ] || fail "link.lst is no longer a link"
  expect_same expected.lst lists/real.lst
  small_list >written_out.lst
  expect_same written_out.lst lists/real.lst
  [ "$(stat -c %a lists/real.lst)" = 640 ] || fail "mode $(stat -c %a lists/real.lst)"
  [ "$(ls lists)" = real.lst ] || fail "lists holds $(ls lists)"
  # A link that leads to no file yet gets one.
  ln -s lists/new.lst dangling.lst
  "$tool" app.map dangling.lst 2>stderr
  expect_status $? 0
  [ -L dangling.lst ] || fail "dangling.lst is no longer a link"
  expect_same expected.lst lists/new.lst
}

# The replaced file keeps the old one's permission bits, owner and group.
case_permissions_kept() {
  make_map 10 sym >app.map
  expected_list app.map
  printf 'previous list\r\n' >out.lst
  chmod 604 out.lst
  if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 out.lst
  fi
  local before
  before=$(stat -c '%a %u %g' out.lst)
  "$tool" app.map out.lst
  expect_status $? 0
  expect_same expected.lst out.lst
  [ "$(stat -c '%a %u %g' out.lst)" = "$before" ] || fail "now $(stat -c '%a %u %g' out.lst), was $before"
  # A new output gets the mode that creating it would have given: a umask
  # that lets the group write shows a fixed mode.
  (umask 002 && "$tool" app.map new.lst)
  expect_status $? 0
  expect_same expected.lst new.lst
  [ "$(stat -c %a new.lst)" = 664 ] || fail "new file mode $(stat -c %a new.lst)"
}

# Every name of a file with more than one gets the new list. The old list
# is longer than the new one, so a copy that did not empty the file first
# would leave its tail; a map that cannot be read leaves every name as it was.
case_hard_links_written_in_place() {
  make_map 10 sym >app.map
  expected_list app.map
  make_long_previous_list >out.lst
  cp out.lst previous.lst
  ln out.lst other.lst
  "$tool" /proc/self/mem out.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "/proc/self/mem$read_failure"
  expect_same previous.lst out.lst
  "$tool" app.map out.lst
  expect_status $? 0
  expect_same expected.lst out.lst
  expect_same expected.lst other.lst
  expect_only_files app.map expected.lst out.lst other.lst previous.lst stderr
}

# As a user who may not write it, a read-only output is refused and kept; in
# a folder the user may not write to, a writable output is written in place.
case_unwritable() {
  need_unprivileged_user
  tool_for_unprivileged_user
  make_map 10 sym >app.map
  expected_list app.map
  printf 'previous list\r\n' >out.lst
  cp out.lst previous.lst
  chmod 444 out.lst
  chmod 777 .
  as_user "$tool" app.map out.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "out.lst$open_failure"
  expect_same previous.lst out.lst
  # One the user may write but not read might be a link map: not written.
  chmod 222 out.lst
  as_user "$tool" app.map out.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "out.lst$open_failure"
  chmod 644 out.lst
  expect_same previous.lst out.lst
  chmod 755 .
  mkdir locked
  cp previous.lst locked/out.lst
  chmod 666 locked/out.lst
  as_user "$tool" app.map locked/out.lst 2>stderr
  expect_status $? 0
  expect_same expected.lst locked/out.lst
  [ "$(ls locked)" = out.lst ] || fail "locked holds $(ls locked)"
  # Where nothing can be made, the new output is an open failure.
  as_user "$tool" app.map locked/new.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "locked/new.lst$open_failure"
  # A folder with the sticky bit refuses to let another user's file be
  # replaced, though that file may be written: it is written in place.
  if [ "$(id -u)" = 0 ]; then
    mkdir sticky
    chmod 1777 sticky
    cp previous.lst sticky/out.lst
    chmod 666 sticky/out.lst
    as_user "$tool" app.map sticky/out.lst 2>stderr
    expect_status $? 0
    expect_same expected.lst sticky/out.lst
    [ "$(stat -c %u sticky/out.lst)" = 0 ] || fail "sticky/out.lst changed owner"
    [ "$(ls sticky)" = out.lst ] || fail "sticky holds $(ls sticky)"
  fi
  # A folder the user may make names in but not read (a drop folder): a new
  # output is made there as any new file is, and replaced as the user's own,
  # where the file system tells an append-only folder without its being
  # read, as these do; elsewhere it may be refused as a file that could not
  # be opened, with nothing made.
  mkdir drop
  chmod 1733 drop
  local file_system
  file_system=$(stat -f -c %T drop)
  as_user "$tool" app.map drop/new.lst 2>stderr
  local status=$?
  case $status:$file_system in
    1:ext2/ext3 | 1:xfs | 1:btrfs | 1:tmpfs | 0:*)
      expect_status $status 0
      expect_same expected.lst drop/new.lst
      as_user "$tool" app.map drop/new.lst 2>stderr
      expect_status $? 0
      expect_same expected.lst drop/new.lst
      [ "$(ls drop)" = new.lst ] || fail "drop holds $(ls drop)"
      ;;
    *)
      expect_status $status 1
      expect_stderr stderr "drop/new.lst$open_failure"
      [ -z "$(ls drop)" ] || fail "drop holds $(ls drop)"
      ;;
  esac
}

# Another user's link in a folder that everyone may write but where only
# owners may remove names (as /tmp) is not followed, as the system's
# protection of such folders would not follow it, whether that is on or
# not: nothing is made or replaced where it leads. A link of this user's
# there is followed.
case_others_link_in_shared_folder() {
  need_unprivileged_user
  small_map >app.map
  expected_list app.map
  mkdir shared && chmod 1777 shared
  printf 'previous list\r\n' >kept.lst
  cp kept.lst previous.lst
  as_user ln -s "$work/made.lst" shared/new.lst
  as_user ln -s "$work/kept.lst" shared/old.lst
  local name
  for name in new old; do
    "$tool" app.map shared/$name.lst 2>stderr
    expect_status $? 1
    expect_stderr stderr "shared/$name.lst$open_failure"
  done
  [ ! -e made.lst ] || fail "a file was made through the other user's link"
  expect_same previous.lst kept.lst
  ln -s "$work/mine.lst" shared/mine.lst
  "$tool" app.map shared/mine.lst 2>stderr
  expect_status $? 0
  expect_same expected.lst mine.lst
}

# The same link planted at a new output's name while the run's first open
# of it, which found nothing there, is held.
case_others_link_planted_at_new_name() {
  need_unprivileged_user
  need_strace
  small_map >app.map
  mkdir shared && chmod 1777 shared
  local output=$work/shared/new.lst
  strace -f -o /dev/null -P "$output" -e inject=openat:delay_exit=3000000:when=1 \
    "$tool" app.map "$output" 2>stderr &
  sleep 1
  as_user ln -s "$work/made.lst" "$output"
  wait $!
  expect_status $? 1
  expect_stderr stderr "$output$open_failure"
  [ ! -e made.lst ] || fail "a file was made through the link planted meanwhile"
}

# Another user's file or FIFO at the output's name in such a folder is
# neither read nor written, as the system's protection of those folders
# keeps the shell's > from them, whether that is on or not: the list would
# go to that user, and a file of 15 TB of nothing would be read for hours.
# One that the folder's owner made is written as before.
case_others_file_in_shared_folder() {
  need_unprivileged_user
  small_map >app.map
  mkdir shared && chmod 1777 shared
  as_user sh -c 'umask 077 && : >shared/planted.lst && mkfifo shared/fifo.lst'
  local name
  for name in planted fifo; do
    timeout 10 "$tool" app.map shared/$name.lst 2>stderr
    expect_status $? 1
    expect_stderr stderr "shared/$name.lst$open_failure"
  done
  [ -f shared/planted.lst ] && [ ! -s shared/planted.lst ] || fail "the planted file was written"
  [ "$(ls shared)" = "fifo.lst
planted.lst" ] || fail "shared holds $(ls shared)"
}

# Another user's link to the run's own standard output there: the list
# would go into a file of this user's that the other user names.
case_others_link_to_own_stream_in_shared_folder() {
  need_unprivileged_user
  small_map >app.map
  mkdir shared && chmod 1777 shared
  as_user ln -s /dev/stdout shared/out.lst
  printf 'log\n' >log
  "$tool" app.map shared/out.lst >>log 2>stderr
  expect_status $? 1
  expect_stderr stderr "shared/out.lst$open_failure"
  [ "$(cat log)" = log ] || fail "the log took the list"
}

# Another user's FIFO put there in place of the one the run looked at,
# while the run's look at the name is held: it is told again once open,
# and gets nothing.
case_others_fifo_swapped_in_shared_folder() {
  need_unprivileged_user
  need_strace
  small_map >app.map
  mkdir shared && chmod 1777 shared
  as_user mkfifo shared/fifo.lst
  local output=$work/shared/fifo.lst
  (
    sleep 1
    as_user rm "$output"
    sleep 2
    as_user sh -c "mkfifo '$output' && timeout 10 cat '$output' >'$work/shared/read'"
  ) &
  # The third look at the name is the last before the FIFO is opened; the
  # open is held until the FIFO has come back.
  timeout 20 strace -f -o /dev/null -P "$output" -e inject=newfstatat:delay_enter=2000000:when=3 \
    -e inject=openat:delay_enter=3000000:when=1 "$tool" app.map "$output" 2>stderr
  expect_status $? 1
  wait
  expect_stderr stderr "$output$open_failure"
  [ -f shared/read ] && [ ! -s shared/read ] || fail "the other user read the list"
}

# Another user's link put at the output's name for the system's open alone,
# here to /dev/full, and taken away again: where the system follows it (its
# protection of such folders off), the file opened is not the one the name
# leads to once open, and the name is looked at again; where it does not,
# the output cannot be opened. Nothing goes where the link led.
case_others_link_swapped_in_for_open() {
  need_unprivileged_user
  need_strace
  small_map >app.map
  expected_list app.map
  mkdir shared && chmod 1777 shared
  local output=$work/shared/out.lst
  (
    sleep 1
    as_user ln -s /dev/full "$output"
    sleep 2
    as_user rm "$output"
  ) &
  strace -f -o /dev/null -P "$output" \
    -e inject=openat:delay_enter=2000000:delay_exit=2000000:when=1 "$tool" app.map "$output" \
    2>stderr
  local status=$?
  wait
  if [ "$status" = 0 ]; then
    expect_same expected.lst "$output"
  else
    expect_status "$status" 1
    expect_stderr stderr "$output$open_failure"
  fi
}

# The same file planted at a new output's name while the run is about to
# put its list there: the rename that never replaces finds it, and the run
# fails instead of taking it as the output.
case_others_file_planted_at_new_name() {
  need_unprivileged_user
  need_strace
  small_map >app.map
  mkdir shared && chmod 1777 shared
  (
    until [ -n "$(ls shared)" ]; do sleep 0.05; done
    as_user sh -c 'umask 077 && : >shared/new.lst'
  ) &
  strace -f -o /dev/null -e inject=renameat2:delay_enter=2000000:when=1 \
    "$tool" app.map shared/new.lst 2>stderr
  expect_status $? 1
  wait
  # The list was made: it is putting it in place that failed.
  expect_stderr stderr "shared/new.lst$write_failure"
  [ -f shared/new.lst ] && [ ! -s shared/new.lst ] || fail "the planted file was written"
  [ "$(ls shared)" = new.lst ] || fail "shared holds $(ls shared)"
}

# A file size limit below the list's size is a write failure, the previous
# list kept: for a list that takes more than one write, and for one below
# 64 KiB that one write takes whole, which the limit cuts short.
case_file_size_limit() {
  local symbols size
  for symbols in 3000 1000; do
    make_map "$symbols" sym >app.map
    expected_list app.map
    size=$(wc -c <expected.lst)
    [ "$symbols" = 3000 ] || { [ "$size" -gt 8192 ] && [ "$size" -lt 65536 ]; } ||
      fail "a list of $size bytes"
    printf 'previous list\r\n' >out.lst
    cp out.lst previous.lst
    (ulimit -f 8 && "$tool" app.map out.lst 2>stderr)
    expect_status $? 1
    expect_stderr stderr "out.lst$write_failure"
    expect_same previous.lst out.lst
    expect_only_files app.map expected.lst out.lst previous.lst stderr
  done
}

# The run's own standard output, named as the output, is a stream also
# where the shell has sent it to a file: the list goes where the shell says,
# after what was there (>>, or a group's earlier output), and a failed run
# leaves that file as it was. Another process's descriptor for a file, and
# one the shell opened to be written over (1<>) or to be read only, are
# refused.
case_own_stream_in_file() {
  [ -e /proc/self/fd/1 ] || skip "needs /proc for /dev/stdout"
  make_map 300 sym >app.map
  expected_list app.map
  local name
  for name in /dev/stdout /dev/fd/1 /proc/self/fd/1; do
    printf 'earlier output\n' >log
    "$tool" app.map "$name" >>log 2>stderr
    expect_status $? 0
    { printf 'earlier output\n' && cat expected.lst; } >expected.log
    expect_same expected.log log
    { echo before && "$tool" app.map "$name" && echo after; } >group.log 2>stderr
    expect_status $? 0
    { echo before && cat expected.lst && echo after; } >expected.log
    expect_same expected.log group.log
  done
  # Not the map itself, which the shell opened to append to.
  cp app.map map.copy
  "$tool" app.map /dev/stdout >>app.map 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdout$same_as_input"
  expect_same map.copy app.map
  printf 'earlier output\n' >log
  cp log previous.log
  sh -c '"$0" app.map /proc/$$/fd/1; exit $?' "$tool" >>log 2>stderr
  expect_status $? 1
  expect_same previous.log log
  "$tool" app.map /dev/stdout 1<>log 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdout$open_failure"
  expect_same previous.log log
  # Nor one open to be read only, such as standard input named as the
  # output: refused before the map is read, as a read-only file is.
  "$tool" app.map /dev/stdout 1<log 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdout$open_failure"
  "$tool" app.map /dev/stdin <log 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdin$open_failure"
  expect_same previous.log log
  # A pipe's end that the run reads, opened again by its name to be
  # written, would take the list back into the run's own input.
  echo | "$tool" app.map /dev/stdin 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdin$open_failure"
  # Such a stream that is also the map is named as the map first.
  "$tool" /dev/stdin /dev/stdin <app.map 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdin$same_as_input"
  cat app.map | "$tool" /dev/stdin /dev/stdin 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdin$same_as_input"
  # A descriptor that would write away from the file's end: below it, once
  # another writer has appended; past it, once the file was cut (as a log
  # rotation that copies and empties the file leaves its writer).
  exec 3>log
  cat previous.log >>log
  "$tool" app.map /dev/fd/3 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/fd/3$write_failure"
  expect_same previous.log log
  cat previous.log >&3
  : >log
  "$tool" app.map /dev/fd/3 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/fd/3$write_failure"
  [ ! -s log ] || fail "the emptied log now holds $(wc -c <log) bytes"
  exec 3>&-
  # Two runs appending to one log at once, each through a redirection of
  # its own and both through one: their lists one after the other.
  make_map 5000 first >first.map
  make_map 5000 second >second.map
  "$tool" first.map first.lst && "$tool" second.map second.lst || fail "the reference runs failed"
  local round
  for round in $(seq 10); do
    : >log
    "$tool" first.map /dev/stdout >>log &
    "$tool" second.map /dev/stdout >>log || fail "round $round: the second run failed"
    wait $! || fail "round $round: the first run failed"
    cmp -s log <(cat first.lst second.lst) || cmp -s log <(cat second.lst first.lst) ||
      fail "round $round: the log is not the two lists one after the other"
    {
      "$tool" first.map /dev/stdout &
      "$tool" second.map /dev/stdout || fail "round $round: the second run failed"
      wait $! || fail "round $round: the first run failed"
    } >shared.log
    cmp -s shared.log <(cat first.lst second.lst) || cmp -s shared.log <(cat second.lst first.lst) ||
      fail "round $round: the shared log is not the two lists one after the other"
  done
  # A size limit that the file reaches only with the list: the run fails
  # during the copy, and takes back what it copied.
  head -c 20000 /dev/zero | tr '\0' x >log
  cp log previous.log
  (ulimit -f $((($(wc -c <log) + $(wc -c <expected.lst) / 2) / 1024)) &&
    "$tool" app.map /dev/stdout >>log 2>stderr)
  expect_status $? 1
  expect_stderr stderr "/dev/stdout$write_failure"
  expect_same previous.log log
}

# A reader of a pipe that quits is a write failure, not death by SIGPIPE.
case_closed_pipe() {
  make_map 200000 sym >app.map
  local statuses
  "$tool" app.map /dev/stdout 2>stderr | head -c 10 >/dev/null
  statuses=${PIPESTATUS[*]}
  expect_status "${statuses%% *}" 1
  expect_stderr stderr "/dev/stdout$write_failure"
}

# A message reaches a standard error that its reader made non-blocking and
# lets fill up, as a log collector may: the run waits for room.
case_message_waits_for_standard_error() {
  command -v python3 >/dev/null || skip "needs python3 to make a non-blocking pipe"
  python3 - "$tool" <<'PY' >stderr
import fcntl, os, subprocess, sys, time
read_end, write_end = os.pipe()
fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
filled = 0
try:
    while True:
        filled += os.write(write_end, b"x" * 4096)
except BlockingIOError:
    pass
run = subprocess.Popen([sys.argv[1], "missing.map", "out.lst"], stderr=write_end)
os.close(write_end)
time.sleep(0.3)
received = b""
while chunk := os.read(read_end, 65536):
    received += chunk
sys.stdout.buffer.write(received[filled:])
sys.exit(run.wait())
PY
  expect_status $? 1
  expect_stderr stderr "missing.map$open_failure"
}

# A message is one write, however long the name, so that another job that
# shares the log (make -j 2>>build.log) cannot cut into it.
case_message_is_one_write() {
  need_strace
  local name
  name=$(head -c 5000 /dev/zero | tr '\0' q)
  strace -o trace -e trace=write,writev "$tool" "$name.map" out.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "$name.map$open_failure"
  [ "$(grep -c '^writev\?(2,' trace)" = 1 ] || fail "the message took $(grep -c '^writev\?(2,' trace) writes"
}

# A standard descriptor that the caller closed is never taken by a file of
# the run: a message meant for standard error cannot go into an output
# written in place (nor a size limit's), and a closed stream named as a
# file is a file that could not be opened.
case_closed_standard_descriptors() {
  make_map 3000 sym >app.map
  expected_list app.map
  printf 'previous list\r\n' >out.lst
  cp out.lst previous.lst
  ln out.lst other.lst
  local closed
  for closed in '<&- 2>&-' '>&- 2>&-' '<&- >&- 2>&-'; do
    eval '"$tool" /proc/self/mem out.lst '"$closed"
    expect_status $? 1
    expect_same previous.lst out.lst
    (ulimit -f 8 && eval 'exec "$tool" app.map out.lst '"$closed")
    expect_status $? 1
    expect_same previous.lst out.lst
  done
  "$tool" app.map /dev/stdout >&- 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdout$open_failure"
  "$tool" /dev/stdin new.lst <&- 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdin$open_failure"
  "$tool" app.map out.lst <&- >&- 2>&-
  expect_status $? 0
  expect_same expected.lst out.lst
  expect_same expected.lst other.lst
  expect_only_files app.map expected.lst out.lst other.lst previous.lst stderr
}

# A version banner that cannot be written ends with status 1.
case_banner_on_full_device() {
  [ -w /dev/full ] || skip "needs /dev/full"
  "$tool" -V 2>/dev/full
  expect_status $? 1
}

# Every signal whose default action ends the process removes the temporary
# file first and then ends the run as that signal would; the previous list
# stays. A signal the caller ignored (as nohup does) stays ignored.
case_interrupt() {
  need_strace
  setup_previous_list
  ulimit -c 0
  local status signal trace
  trace=$(mktemp) || exit 2
  for signal in HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 ALRM TERM STKFLT XCPU \
    VTALRM PROF IO PWR SYS RTMIN RTMAX; do
    strace -f -o "$trace" -e trace=write \
      -e inject=write:signal="$(kill -l "$signal")":when=1 "$tool" app.map out.lst 2>stderr
    status=$?
    expect_status "$status" $((128 + $(kill -l "$signal")))
    # Ended by the signal itself, not by an exit with the same status.
    grep -q '+++ killed by SIG' "$trace" ||
      fail "SIG$signal: the run was not killed by it: $(tail -1 "$trace")"
    expect_same previous.lst out.lst
    expect_only_files app.map expected.lst out.lst previous.lst stderr
  done
  (
    trap '' HUP
    strace -f -o /dev/null -e inject=write:signal=SIGHUP:when=1 "$tool" app.map out.lst 2>stderr
  )
  expect_status $? 0
  expect_same expected.lst out.lst
  rm -f "$trace"
}

# A burst of signals, as when `timeout` signals the run and then its
# process group, or Ctrl-C is pressed twice: the second signal comes while
# the first one's handler runs, and must not end the run before the
# temporary file is gone.
case_double_signal() {
  make_map 1500000 sym >app.map
  printf 'previous list\r\n' >previous.lst
  local attempt pid status burst
  for attempt in $(seq 20); do
    cp previous.lst out.lst
    "$tool" app.map out.lst 2>stderr &
    pid=$!
    until compgen -G 'out.lst.tmp-*' >/dev/null || ! kill -0 "$pid" 2>/dev/null; do :; done
    for ((burst = 0; burst < 100000; burst++)); do
      kill -TERM "$pid" 2>/dev/null || break
    done
    wait "$pid"
    status=$?
    expect_status "$status" 143
    expect_same previous.lst out.lst
    expect_only_files app.map out.lst previous.lst stderr
  done
}

# The temporary file lies beside the file that gets the list, under its
# name: what a run killed outright leaves shows it.
case_temporary_file_beside_target() {
  need_strace
  make_map 10 sym >app.map
  mkdir lists
  printf 'previous list\r\n' >lists/real.lst
  cp lists/real.lst previous.lst
  ln -s lists/real.lst link.lst
  strace -f -o /dev/null -e inject=renameat:signal=SIGKILL "$tool" app.map link.lst 2>/dev/null
  expect_status $? 137
  expect_same previous.lst lists/real.lst
  local left
  left=$(cd lists && ls)
  [[ "$left" =~ ^real\.lst$'\n'real\.lst\.tmp-[A-Za-z0-9]{10}$ ]] || fail "lists holds $(echo $left)"
}

# Running out of memory at any point is a message and status 1, never an
# abort; the previous list stays unless the run completed. A large map runs
# out while reading, a small one also while setting up and writing. The
# message names the file the run works on, in the order it works on them, so
# a higher limit never gives an earlier one.
case_memory_limits() {
  make_map 20000 sym >large.map
  make_map 10 sym >small.map
  "$tool" large.map large.lst && "$tool" small.map small.lst || fail "the reference runs failed"
  printf 'mode\r\n%.0s' $(seq 2000) >skip.txt
  printf 'previous list\r\n' >previous.lst
  # Below some limit the C library's own start-up fails, before the
  # program runs: the sweep begins where a version request works.
  local status start stage next stages
  for start in $(seq 200 20 8000); do
    { (ulimit -v "$start" && "$tool" -V); } 2>/dev/null && break
  done
  # An output with a second name is written in place, and must keep its
  # old list under both names just the same.
  for map in large small large_linked; do
    local linked=no
    if [ "$map" = large_linked ]; then
      map=large
      linked=yes
    fi
    # Loading the exclusions, opening the map, opening the output, reading
    # the map, writing the output.
    stages=("skip.txt$read_failure" "$map.map$read_failure" "out.lst$write_failure"
      "$map.map$read_failure" "out.lst$write_failure")
    stage=0
    for limit in $(seq "$start" 8 $((start + 2000))); do
      rm -f out.lst other.lst
      cp previous.lst out.lst
      [ "$linked" = no ] || ln out.lst other.lst
      (ulimit -v "$limit" && "$tool" -Rskip.txt $map.map out.lst 2>stderr)
      status=$?
      [ "$linked" = no ] || expect_same out.lst other.lst
      rm -f other.lst
      case $status in
        0) expect_same $map.lst out.lst
           [ -s stderr ] && fail "$map map, limit $limit KiB: a message after a completed run"
           stage=${#stages[@]} ;;
        1) expect_same previous.lst out.lst
           # The whole message, for this stage or a later one.
           next=$stage
           while [ "$next" -lt "${#stages[@]}" ] &&
             ! cmp -s <(printf '%s\n' "${stages[next]}") stderr; do
             next=$((next + 1))
           done
           if [ "$next" -lt "${#stages[@]}" ]; then
             stage=$next
           else
             fail "$map map, limit $limit KiB, after stage $stage: standard error: $(od -An -c stderr | head -2)"
           fi ;;
        *) fail "$map map, limit $limit KiB: status $status" ;;
      esac
      expect_only_files large.map small.map large.lst small.lst out.lst previous.lst skip.txt stderr
    done
  done
}

# Two runs on one output at once end with one of the two lists, whole.
case_concurrent_runs() {
  make_map 100000 first >first.map
  make_map 100000 second >second.map
  "$tool" first.map first.lst
  "$tool" second.map second.lst
  for attempt in $(seq 10); do
    "$tool" first.map out.lst &
    "$tool" second.map out.lst &
    wait
    cmp -s first.lst out.lst || cmp -s second.lst out.lst ||
      fail "attempt $attempt: the list is neither run's"
  done
  expect_only_files first.map second.map first.lst second.lst out.lst
}

# While another process keeps switching the output name between a file and
# a link to the map, runs never change the map.
case_output_swapped_for_link_to_map() {
  make_map 2000 sym >app.map
  cp app.map original.map
  printf 'list\r\n' >plain.lst
  ln -s app.map link.lst
  cp plain.lst out.lst
  (
    end=$((SECONDS + 3))
    while [ $SECONDS -lt $end ]; do
      cp plain.lst next.lst && mv -f next.lst out.lst
      ln -sf app.map next.lnk && mv -fT next.lnk out.lst
    done
  ) &
  local swapper=$! status runs=0
  while kill -0 "$swapper" 2>/dev/null; do
    "$tool" app.map out.lst 2>stderr
    status=$?
    [ "$status" = 0 ] || [ "$status" = 1 ] || fail "status $status"
    runs=$((runs + 1))
  done
  wait
  expect_same original.map app.map
  echo "$runs runs"
}

# A folder `own` for the rest of the case, and in $owner what runs a
# command as its owner: as root, another user, one without the right to
# keep the set-ID bits of a file it writes.
make_own_folder() {
  mkdir own || exit 2
  owner=()
  if [ "$(id -u)" = 0 ]; then
    need_unprivileged_user
    tool_for_unprivileged_user
    chown 65534:65534 own
    owner=(as_user)
  fi
}

# The set-user-ID and set-group-ID bits, which the system clears when a
# user who may not keep them writes a file, are set again after the last
# byte: the replaced list keeps them.
case_privileges_kept() {
  make_map 10 sym >app.map
  expected_list app.map
  local mode links
  make_own_folder
  # With a second name the list is written in place.
  for links in 1 2; do
    for mode in 4755 2755 6750; do
      "${owner[@]}" sh -c "rm -f own/*; printf 'previous list\r\n' >own/out.lst && chmod $mode own/out.lst"
      [ $links = 1 ] || "${owner[@]}" ln own/out.lst own/other.lst
      "${owner[@]}" "$tool" app.map own/out.lst
      expect_status $? 0
      expect_same expected.lst own/out.lst
      [ "$(stat -c %a own/out.lst)" = "$mode" ] ||
        fail "mode $mode became $(stat -c %a own/out.lst) ($links names)"
    done
  done
}

# A file capability, which every write clears, is set again after the last
# byte too.
case_capability_kept() {
  need_root "setting a file capability"
  command -v setcap >/dev/null && command -v getcap >/dev/null || skip "needs setcap and getcap"
  make_map 10 sym >app.map
  expected_list app.map
  printf 'previous list\r\n' >out.lst
  setcap cap_net_raw+ep out.lst 2>/dev/null || end_skipped "the file system here takes no file capability"
  local before
  before=$(getcap out.lst)
  "$tool" app.map out.lst
  expect_status $? 0
  expect_same expected.lst out.lst
  [ "$(getcap out.lst)" = "$before" ] || fail "capability now '$(getcap out.lst)', was '$before'"
  # Written in place, through a second name.
  ln out.lst other.lst
  "$tool" app.map out.lst
  expect_status $? 0
  [ "$(getcap out.lst)" = "$before" ] ||
    fail "written in place, capability now '$(getcap out.lst)', was '$before'"
}

# A write in place that fails leaves the output with the times it had, so
# that a build runs its rule again: a failed resize after the room was
# made leaves the old list with its set-user-ID bit too, a copy cut short
# only the bits that a write by hand leaves (none, to a user who may not
# keep them). Into the run's own standard output sent to a log, a failed
# copy is taken back only while nothing else was written there: another
# program's line stays, and the time of its write.
case_failed_copy_keeps_times() {
  need_strace
  local failing expected
  make_own_folder
  make_map 3000 sym >app.map
  make_long_previous_list >previous.lst
  # The list, longer than the old one, is copied in two writes after the
  # one into the temporary file: a failure at the first leaves the old list
  # whole (also where giving back its size fails: then with zeros after
  # it, and no set-ID bit), at the second a part of the new one. A close that reports a
  # failure after the whole copy (as a network file system may) leaves the
  # whole list, with the old times and no set-ID bit; a failure to give the
  # set-ID bit back, the whole list with the old times.
  local set_up='cp previous.lst own/out.lst && ln -f own/out.lst own/other.lst &&
      chmod 4750 own/out.lst && TZ=UTC touch -d "2020-01-02 03:04:05.678" own/out.lst'
  "${owner[@]}" sh -c "$set_up"
  "${owner[@]}" strace -f -qq -o own/calls.trace -e trace=write,close "$tool" app.map own/out.lst
  local closing
  closing=close:error=EIO:when=$(awk '/^([0-9]+ +)?write\(/ { at_write = closes }
    /^([0-9]+ +)?close\(/ { closes++ } END { print at_write + 1 }' own/calls.trace)
  "${owner[@]}" rm own/calls.trace
  "$tool" app.map expected.lst
  local cut_back_fails=write:error=EIO:when=2+ftruncate:error=EIO:when=2 injections
  for failing in ftruncate:error=EIO:when=1 write:error=EIO:when=2 write:error=EIO:when=3 \
    "$closing" fchmod:error=EIO:when=1 "$cut_back_fails"; do
    "${owner[@]}" sh -c "$set_up"
    injections=(-e "inject=${failing%+*}")
    [ "$failing" = "${failing%+*}" ] || injections+=(-e "inject=${failing#*+}")
    "${owner[@]}" strace -f -o /dev/null "${injections[@]}" "$tool" app.map own/out.lst 2>stderr
    expect_status $? 1
    expect_stderr stderr "own/out.lst$write_failure"
    expected='2020-01-02 03:04:05.678000000 +0000 4750'
    case $failing in
      write:error=EIO:when=3)
        expected=${expected% *}' 750'
        [ "$(wc -c <own/out.lst)" = 65536 ] ||
          fail "$failing: own/out.lst holds $(wc -c <own/out.lst) bytes, not the first 64 KiB"
        ;;
      "$closing" | fchmod:*)
        expected=${expected% *}' 750'
        expect_same expected.lst own/out.lst
        ;;
      "$cut_back_fails")
        expected=${expected% *}' 750'
        cmp -s previous.lst <(head -c "$(wc -c <previous.lst)" own/out.lst) ||
          fail "$failing: the old list is not whole at the start of own/out.lst"
        [ -z "$(tail -c +"$(($(wc -c <previous.lst) + 1))" own/out.lst | tr -d '\0')" ] ||
          fail "$failing: own/out.lst holds more than the old list and zeros"
        ;;
      *) expect_same previous.lst own/out.lst ;;
    esac
    [ "$(TZ=UTC stat -c '%y %a' own/out.lst)" = "$expected" ] ||
      fail "$failing: own/out.lst now $(TZ=UTC stat -c '%y %a' own/out.lst), expected $expected"
  done
  printf 'old line\n' >log
  touch -d @1577934245 log
  # The list's second chunk fails after a pause, in which another line goes in.
  strace -f -o /dev/null -e inject=write:error=EIO:delay_enter=500000:when=3 \
    "$tool" app.map /dev/stdout >>log 2>stderr &
  local copying=$!
  sleep 0.2
  echo 'another program' >>log
  wait "$copying"
  expect_status $? 1
  [ "$(tail -c 16 log)" = 'another program' ] || fail "another program's line is gone: $(tail -c 40 log)"
  [ "$(head -n 1 log)" = 'old line' ] || fail "the log now begins $(head -c 20 log)"
  [ "$(stat -c %Y log)" != 1577934245 ] || fail "the log has its old time again"
  # A mode the owner gives the log meanwhile stays when the copy is taken back.
  printf 'old line\n' >log
  chmod 644 log
  strace -f -o /dev/null -e inject=write:error=EIO:delay_enter=500000:when=3 \
    "$tool" app.map /dev/stdout >>log 2>stderr &
  copying=$!
  sleep 0.2
  chmod 600 log
  wait "$copying"
  expect_status $? 1
  [ "$(cat log)" = 'old line' ] || fail "the failed copy was not taken back: $(head -c 40 log)"
  [ "$(stat -c %a log)" = 600 ] || fail "the log's mode is $(stat -c %a log) again"
}

# A closed standard descriptor is held also where the root folder may not
# be read, as in a sandbox.
case_closed_descriptor_in_unreadable_root() {
  need_root "a root folder that another user may not read"
  command -v chroot >/dev/null || skip "needs chroot"
  mkdir -p root/w && cp "$tool" root/tool && chmod 711 root && chmod 777 root/w || exit 2
  make_map 10 sym >root/w/app.map
  expected_list root/w/app.map
  chroot --userspec=65534:65534 root /tool /w/app.map /w/out.lst <&- 2>stderr
  expect_status $? 0
  expect_same expected.lst root/w/out.lst
}

# A list only its owner may read is never readable by others while it is
# made: another user watching the folder finds the temporary file closed to
# them, and the list in place keeps its mode. A mode that cannot be given to
# the temporary file fails the run before anything changes.
case_private_list_stays_private() {
  need_strace
  need_unprivileged_user
  setup_previous_list
  chmod 600 out.lst
  # Held before its mode is set, and again before its first byte.
  strace -f -o /dev/null -e inject=fchmod:delay_enter=300000 \
    -e inject=write:delay_enter=300000:when=1 "$tool" app.map out.lst &
  local run=$! temporary
  until compgen -G 'out.lst.tmp-*' >/dev/null || ! kill -0 "$run" 2>/dev/null; do :; done
  temporary=$(compgen -G 'out.lst.tmp-*')
  [ "$(stat -c %a "$temporary" 2>/dev/null)" = 600 ] || fail "temporary file mode $(stat -c %a "$temporary")"
  as_user cat "$temporary" >/dev/null 2>&1 && fail "another user read the temporary file"
  wait "$run"
  expect_status $? 0
  expect_same expected.lst out.lst
  [ "$(stat -c %a out.lst)" = 600 ] || fail "out.lst mode $(stat -c %a out.lst)"
  cp previous.lst out.lst
  strace -f -o /dev/null -e inject=fchmod:error=EIO "$tool" app.map out.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "out.lst$open_failure"
  expect_same previous.lst out.lst
  expect_only_files app.map expected.lst out.lst previous.lst stderr
}

# The replaced list keeps the old one's access control list and other
# extended attributes.
case_attributes_kept() {
  command -v setfattr >/dev/null && command -v getfattr >/dev/null || skip "needs setfattr and getfattr (attr)"
  setup_previous_list
  setfattr -n user.origin -v build-42 out.lst 2>/dev/null || skip "the file system here has no user attributes"
  # A named user in the list, set as the attribute itself where setfacl is
  # missing: version 2, then user::rw- user:nobody:r-- group::r-- mask::r-- other::---.
  setfattr -n system.posix_acl_access \
    -v 0s"$(printf '\x02\x00\x00\x00\x01\x00\x06\x00\xff\xff\xff\xff\x02\x00\x04\x00\xfe\xff\x00\x00\x04\x00\x04\x00\xff\xff\xff\xff\x10\x00\x04\x00\xff\xff\xff\xff\x20\x00\x00\x00\xff\xff\xff\xff' | base64)" \
    out.lst || skip "the file system here has no access control lists"
  local before
  before=$(getfattr -d -m - --absolute-names out.lst | sed 1d; stat -c %a out.lst)
  "$tool" app.map out.lst
  expect_status $? 0
  expect_same expected.lst out.lst
  [ "$(getfattr -d -m - --absolute-names out.lst | sed 1d; stat -c %a out.lst)" = "$before" ] ||
    fail "attributes now $(getfattr -d -m - out.lst), were $before"
  expect_only_files app.map expected.lst out.lst previous.lst
}

# Runs the rest of the command line in the background once a temporary
# file of out.lst is there, or after 10 seconds.
once_temporary_appears() {
  (
    for _ in $(seq 1000); do
      compgen -G 'out.lst.tmp-*' >/dev/null && break
      sleep 0.01
    done
    "$@"
  ) &
}

# The tool run on app.map into out.lst, held two seconds at its first write,
# that of the list into its temporary file.
run_held() {
  strace -f -o /dev/null -e inject=write:delay_enter=2000000:when=1 "$tool" app.map out.lst
}

# out.lst, still the file numbered $1, and link.lst, its second name, both
# show the list: it was written in place.
expect_list_in_both_names() {
  expect_same expected.lst out.lst
  expect_same expected.lst link.lst
  [ "$(stat -c %i out.lst)" = "$1" ] || fail "out.lst was replaced, not written in place"
}

# The flags an owner may set (chattr) stay those of the old file, not those
# a new file takes from its folder.
case_file_flags_kept() {
  command -v chattr >/dev/null && command -v lsattr >/dev/null || skip "needs chattr and lsattr (e2fsprogs)"
  setup_previous_list
  chattr +dA out.lst 2>/dev/null || skip "the file system here has no file flags"
  mkdir folder
  chattr +d folder
  printf 'previous list\r\n' >folder/out.lst
  chattr -d folder/out.lst
  local output before=()
  for output in out.lst folder/out.lst; do
    before+=("$(lsattr "$output")")
    "$tool" app.map "$output"
    expect_status $? 0
    expect_same expected.lst "$output"
  done
  [ "$(lsattr out.lst)" = "${before[0]}" ] || fail "now $(lsattr out.lst), was ${before[0]}"
  [ "$(lsattr folder/out.lst)" = "${before[1]}" ] ||
    fail "now $(lsattr folder/out.lst), was ${before[1]}"
  # The direct-access flag too, which ext4 and XFS give any file made in a
  # folder that has it.
  mkdir direct
  printf 'previous list\r\n' >direct/out.lst
  printf 'previous list\r\n' >direct/other.lst
  if ! chattr +x direct direct/other.lst 2>/dev/null; then
    echo "the file system here has no direct-access flag: that part is not tried"
    return 0
  fi
  for output in direct/out.lst direct/other.lst; do
    before=("$(lsattr "$output")")
    "$tool" app.map "$output"
    expect_status $? 0
    expect_same expected.lst "$output"
    [ "$(lsattr "$output")" = "${before[0]}" ] || fail "now $(lsattr "$output"), was ${before[0]}"
  done
}

# Flags that cannot be read from the old file, where the temporary file
# beside it has them: which it has cannot be told, and it is written in
# place rather than replaced.
case_unknown_flags_written_in_place() {
  need_strace
  command -v chattr >/dev/null && command -v lsattr >/dev/null || skip "needs chattr and lsattr (e2fsprogs)"
  setup_previous_list
  chattr +d out.lst 2>/dev/null || skip "the file system here has no file flags"
  local inode flags
  inode=$(stat -c %i out.lst)
  flags=$(lsattr out.lst)
  # The first call asks the folder, the second the old file.
  strace -f -o /dev/null -e inject=ioctl:error=ENOTTY:when=2 "$tool" app.map out.lst
  expect_status $? 0
  expect_same expected.lst out.lst
  [ "$(stat -c %i out.lst)" = "$inode" ] || fail "out.lst was replaced"
  [ "$(lsattr out.lst)" = "$flags" ] || fail "now $(lsattr out.lst), was $flags"
}

# A file put in the output's place while the list is made: the list takes
# its place, and with it what that file has, not what the first one had.
case_output_replaced_meanwhile() {
  need_strace
  setup_previous_list
  chmod 644 out.lst
  cp previous.lst other.lst
  chmod 600 other.lst
  local attribute=no
  command -v setfattr >/dev/null && setfattr -n user.origin -v other other.lst 2>/dev/null &&
    attribute=yes
  once_temporary_appears mv other.lst out.lst
  run_held
  expect_status $? 0
  wait
  expect_same expected.lst out.lst
  [ "$(stat -c %a out.lst)" = 600 ] || fail "out.lst has mode $(stat -c %a out.lst), not 600"
  if [ $attribute = yes ]; then
    [ "$(getfattr --only-values -n user.origin out.lst 2>/dev/null)" = other ] ||
      fail "out.lst lost the attribute of the file it replaced"
  fi
  expect_only_files app.map expected.lst out.lst previous.lst
  # One with a second name is written in place: both names show the list.
  cp previous.lst other.lst
  ln other.lst link.lst
  local inode
  inode=$(stat -c %i other.lst)
  once_temporary_appears mv other.lst out.lst
  run_held
  expect_status $? 0
  wait
  expect_list_in_both_names "$inode"
  expect_only_files app.map expected.lst link.lst out.lst previous.lst
}

# The output changed by its owner while the list is made: the list takes
# what it has at the end, and a second name made meanwhile shows the list.
case_output_changed_meanwhile() {
  need_strace
  setup_previous_list
  chmod 644 out.lst
  local attribute=no
  command -v setfattr >/dev/null && setfattr -n user.origin -v first out.lst 2>/dev/null &&
    attribute=yes
  if [ $attribute = yes ]; then
    once_temporary_appears eval 'chmod 600 out.lst; setfattr -n user.origin -v later out.lst'
  else
    once_temporary_appears chmod 600 out.lst
  fi
  run_held
  expect_status $? 0
  wait
  expect_same expected.lst out.lst
  [ "$(stat -c %a out.lst)" = 600 ] || fail "out.lst has mode $(stat -c %a out.lst), not 600"
  if [ $attribute = yes ]; then
    [ "$(getfattr --only-values -n user.origin out.lst 2>/dev/null)" = later ] ||
      fail "out.lst has the attribute it had when the run began"
  fi
  cp previous.lst out.lst
  local inode
  inode=$(stat -c %i out.lst)
  once_temporary_appears ln out.lst link.lst
  run_held
  expect_status $? 0
  wait
  expect_list_in_both_names "$inode"
  expect_only_files app.map expected.lst link.lst out.lst previous.lst
  # Made a link map meanwhile, in its own bytes: refused and kept, whether
  # renamed over or, with its second name, written in place.
  local second
  rm link.lst
  for second in none link.lst; do
    cp previous.lst out.lst
    if [ $second = none ]; then
      once_temporary_appears cp app.map out.lst
    else
      ln out.lst link.lst
      (sleep 1 && cp app.map out.lst) &
    fi
    run_held 2>stderr
    expect_status $? 1
    wait
    expect_stderr stderr "out.lst$link_map"
    expect_same app.map out.lst
  done
}

# on_socket KIND STREAMS SEND TOOL_ARGUMENT...: runs the tool with its
# standard input (STREAMS in), output (out) or both (both) the one end of a
# socket pair of KIND (stream or records), made non-blocking, as the other
# end may make it. The file SEND (or none, -) goes in in two parts, each
# after a pause; what the tool writes into the socket is read only after a
# while, and goes to standard output. The status is the tool's.
on_socket() {
  python3 - "$@" <<'PY'
import socket, subprocess, sys, threading, time
kind, streams, send, *arguments = sys.argv[1:]
ours, theirs = socket.socketpair(
    socket.AF_UNIX, socket.SOCK_STREAM if kind == "stream" else socket.SOCK_SEQPACKET)
theirs.setblocking(False)
run = subprocess.Popen(arguments, stdin=theirs if streams in ("in", "both") else None,
                       stdout=theirs if streams in ("out", "both") else None)
theirs.close()
content = open(send, "rb").read() if send != "-" else b""
def send_file():
    try:
        for part in content[:10], content[10:]:
            time.sleep(0.2)
            ours.sendall(part)
        ours.shutdown(socket.SHUT_WR)
    except OSError:
        pass  # a run that refused its input has gone
threading.Thread(target=send_file, daemon=True).start()
time.sleep(0.5)
received = b""
while chunk := ours.recv(65536):  # until the run has closed its end
    received += chunk
if streams != "in":
    sys.stdout.buffer.write(received)
elif received:
    sys.exit("the run wrote into its standard input")
sys.exit(run.wait())
PY
}

# Standard output that is a socket, which no name opens again (a service's
# or a runner's): the list goes into it, and waits for room where the other
# end made it non-blocking and reads late. Standard input that is one is
# read as /dev/stdin, as the map and as the exclusion file, and waited for.
# One socket may be both, as a service's standard input and output are:
# the list goes to the other end, and nothing of it is read. A socket of
# records would cut a record longer than a read: refused.
case_own_stream_is_socket() {
  [ -e /proc/self/fd/1 ] || skip "needs /proc for /dev/stdout"
  command -v python3 >/dev/null || skip "needs python3 to make a socket"
  make_map 30000 sym >app.map  # a list larger than the socket's buffer
  expected_list app.map
  on_socket stream out - "$tool" app.map /dev/stdout >received.lst 2>stderr
  expect_status $? 0
  expect_same expected.lst received.lst
  on_socket stream in app.map "$tool" /dev/stdin received.lst 2>stderr
  expect_status $? 0
  expect_same expected.lst received.lst
  printf 'sym%d\n' 1 3 5 7 >skip.txt
  "$tool" -Rskip.txt app.map skipped.lst
  on_socket stream in skip.txt "$tool" -R/dev/stdin app.map received.lst 2>stderr
  expect_status $? 0
  expect_same skipped.lst received.lst
  on_socket stream both app.map "$tool" /dev/stdin /dev/stdout >received.lst 2>stderr
  expect_status $? 0
  expect_same expected.lst received.lst
  on_socket records in - "$tool" /dev/stdin records.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "/dev/stdin$open_failure"
  [ ! -e records.lst ] || fail "a refused map made records.lst"
}

# A second mount of the processes' file system, as a container may have the
# system's: the run's own descriptors there are its own stream, and another
# process's file is refused.
case_own_stream_through_second_proc() {
  need_root "mounting the processes' file system"
  make_map 300 sym >app.map
  expected_list app.map
  mkdir processes
  mount -t proc proc processes 2>/dev/null || end_skipped "needs a second mount of proc"
  printf 'earlier output\n' >log
  "$tool" app.map processes/self/fd/1 >>log 2>stderr
  local status=$?
  { printf 'earlier output\n' && cat expected.lst; } >expected.log
  cp log own.log
  printf 'earlier output\n' >log
  cp log previous.log
  sh -c '"$0" app.map processes/$$/fd/1; exit $?' "$tool" >>log 2>/dev/null
  local other=$?
  umount processes
  expect_status $status 0
  expect_same expected.log own.log
  expect_status $other 1
  expect_same previous.log log
  # One process's folder mounted on its own, which tells no process: refused.
  mkdir descriptors
  sh -c 'mount --bind /proc/$$/fd descriptors && exec "$0" app.map descriptors/1' "$tool" \
    >>log 2>stderr
  status=$?
  umount descriptors 2>/dev/null
  expect_status $status 1
  expect_stderr stderr "descriptors/1$open_failure"
  expect_same previous.log log
  # Mounted at a folder named as a process's, and seen from another
  # namespace of processes: still the run's own stream.
  mkdir -p 7/task
  mount -t proc proc 7/task
  "$tool" app.map 7/task/self/fd/1 >>log 2>stderr
  status=$?
  umount 7/task
  expect_status $status 0
  { cat previous.log && cat expected.lst; } >expected.log
  expect_same expected.log log
  if command -v unshare >/dev/null && unshare -pf true 2>/dev/null; then
    cp previous.log log
    unshare -pf "$tool" app.map /proc/self/fd/1 >>log 2>stderr
    expect_status $? 0
    expect_same expected.log log
  fi
}

# A file put in the place of an output written in place (one with a second
# name) while the list is made: the list goes where the name leads at the
# end, into that file, once it is checked as any existing output is.
case_output_in_place_replaced_meanwhile() {
  need_strace
  setup_previous_list
  ln out.lst other.lst
  printf 'newcomer\r\n' >newcomer.lst
  ln newcomer.lst newcomer-link.lst
  local inode
  inode=$(stat -c %i newcomer.lst)
  # The run is held at its first write, that of the list, into a file
  # without a name.
  (sleep 1 && mv newcomer.lst out.lst) &
  run_held
  expect_status $? 0
  wait
  expect_same expected.lst out.lst
  expect_same expected.lst newcomer-link.lst
  expect_same previous.lst other.lst
  [ "$(stat -c %i out.lst)" = "$inode" ] || fail "out.lst is not the file put there"
  # The map put there is refused, and kept.
  cp app.map original.map
  (sleep 1 && ln -f app.map out.lst) &
  run_held 2>stderr
  expect_status $? 1
  wait
  expect_stderr stderr "out.lst$same_as_input"
  expect_same original.map app.map
  # Its name taken away meanwhile: the list would be in no file asked for.
  rm -f out.lst other.lst
  cp previous.lst out.lst
  ln out.lst other.lst
  (sleep 1 && rm out.lst) &
  run_held 2>stderr
  expect_status $? 1
  wait
  expect_stderr stderr "out.lst$write_failure"
  expect_same previous.lst other.lst
  # A second run that waits for the first one's lock, while a third file is
  # put at the name: the first run's list goes into the file it locked, the
  # second run's into the third file.
  make_map 5000 first >first.map
  "$tool" first.map first.lst || fail "the reference run failed"
  rm -f other.lst
  cp previous.lst out.lst
  ln out.lst other.lst
  cp previous.lst third.lst
  strace -f -o /dev/null -e inject=write:delay_enter=3000000:when=2 "$tool" first.map out.lst &
  local first=$! second
  sleep 0.8
  "$tool" app.map out.lst &
  second=$!
  sleep 0.7
  mv third.lst out.lst
  wait $first
  expect_status $? 0
  wait $second
  expect_status $? 0
  expect_same first.lst other.lst
  expect_same expected.lst out.lst
  # Made a link map by the program whose lock the run waits for: refused.
  command -v flock >/dev/null || skip "needs flock (util-linux)"
  rm -f out.lst other.lst
  cp previous.lst out.lst
  ln out.lst other.lst
  flock out.lst sh -c 'sleep 1 && cat app.map >out.lst' &
  sleep 0.3
  "$tool" app.map out.lst 2>stderr
  expect_status $? 1
  wait
  expect_stderr stderr "out.lst$link_map"
  expect_same app.map out.lst
}

# A temporary name whose removal fails once is removed when the run ends.
case_temporary_removed_after_failed_unlink() {
  need_strace
  setup_previous_list
  strace -f -o /dev/null -e inject=rename,renameat,renameat2:error=EIO \
    -e inject=unlinkat:error=EIO:when=1 "$tool" app.map out.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "out.lst$write_failure"
  expect_same previous.lst out.lst
  expect_only_files app.map expected.lst out.lst previous.lst stderr
}

# Two nodes of one block device are one file: the second, as the output of
# a map read from the first, is refused, and the disk keeps its bytes.
case_block_device_named_twice() {
  need_root "making a loop device and a second node for it"
  command -v losetup >/dev/null || skip "needs losetup (util-linux)"
  { small_map; head -c 65536 /dev/zero; } | head -c 65536 >disk.img
  cp disk.img before.img
  local device numbers status
  device=$(losetup -f --show disk.img 2>/dev/null) || end_skipped "needs a loop device"
  numbers=$(stat -c '%t %T' "$device")
  mknod alias b $((16#${numbers% *})) $((16#${numbers#* }))
  "$tool" "$device" alias 2>stderr
  status=$?
  losetup -d "$device"
  expect_status $status 1
  expect_stderr stderr "alias$same_as_input"
  expect_same before.img disk.img
}

# Temporary names fit every output name the system takes: a name of the
# longest length, holding bytes that are separators elsewhere, and a path
# near the longest.
case_temporary_name_limits() {
  make_map 10 sym >app.map
  expected_list app.map
  local name path
  name=$(printf 'a\\b:c%.0s' $(seq 51))  # 255 bytes
  printf 'previous list\r\n' >"$name"
  "$tool" app.map "$name" 2>stderr
  expect_status $? 0
  expect_same expected.lst "$name"
  rm "$name"
  path=.
  while [ ${#path} -lt 3900 ]; do
    path=$path/$(printf 'd%.0s' $(seq 200))
  done
  mkdir -p "$path"
  path=$path/$(printf 'n%.0s' $(seq $((4090 - ${#path}))))
  printf 'previous list\r\n' >"$path"
  "$tool" app.map "$path" 2>stderr
  expect_status $? 0
  expect_same expected.lst "$path"
  rm -r ./ddd*
  expect_only_files app.map expected.lst stderr
}

# Too few descriptors for a temporary file refuse the output and leave it as
# it was.
case_too_few_descriptors() {
  make_map 10 sym >app.map
  expected_list app.map
  printf 'previous list\r\n' >out.lst
  cp out.lst previous.lst
  local limit status
  for limit in 4 5 6 7 8 9; do
    (ulimit -n "$limit" && exec "$tool" app.map out.lst) 2>stderr
    status=$?
    case $status in
      0) expect_same expected.lst out.lst ;;
      1) expect_same previous.lst out.lst
         grep -qaF -e "app.map" -e "out.lst" stderr || fail "$limit descriptors: $(cat stderr)" ;;
      *) fail "$limit descriptors: status $status" ;;
    esac
    cp previous.lst out.lst
    expect_only_files app.map expected.lst out.lst previous.lst stderr
  done
}

# --- Every system call of a run failing in turn ---

# The system calls that the traced command makes once the tool is under way
# (from its first signal set-up on), as NAME:N for the Nth call of that name
# since the process started, as strace counts for `when=`. Fails, with
# strace's word in $work/calls.err, when the tool never started. The
# command's standard output goes to $calls_stdout, or nowhere.
calls_of_run() {
  strace -f -qq -o "$work/calls.log" "$@" >>"${calls_stdout:-/dev/null}" 2>"$work/calls.err"
  grep -q '^[0-9]* *execve(.*) = 0$' "$work/calls.log" || return 1
  awk '
    { sub(/^[0-9]+ +/, ""); name = $0; sub(/\(.*/, "", name) }
    name !~ /^[a-z_0-9]+$/ { next }
    { seen[name]++ }
    name == "rt_sigaction" { started = 1 }
    # brk reports a failure by the old break, never by an error number.
    started && name !~ /^(exit_group|rt_sigreturn|brk)$/ { print name ":" seen[name] }
  ' "$work/calls.log"
}

# sweep SETUP CHECK [STRACE_OPTION...] -- ARGUMENT...
# SETUP makes a fresh folder $work/run and enters it. The tool's run with
# ARGUMENTs is traced once, then repeated with each of its calls failing in
# turn, with each of two errors (EACCES leads to the fallbacks of a refusal); CHECK judges each run by $status, $work/stderr
# and the files, and names the failure by $injected.
sweep() {
  local setup=$1 check=$2 call errno
  shift 2
  local options=()
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  "$setup"
  local calls
  if ! calls=$(calls_of_run "${options[@]}" "$tool" "$@"); then
    fail "$setup: the traced tool did not start: $(head -c 300 "$work/calls.err")"
    return
  fi
  [ -n "$calls" ] || fail "$setup: no system call traced"
  local runs=0
  for errno in EIO EACCES; do
    for call in $calls; do
      "$setup"
      injected="$setup, ${call%:*} call ${call#*:} failing with $errno"
      strace -f -qq -o /dev/null "${options[@]}" \
        -e inject="${call%:*}:error=$errno:when=${call#*:}" "$tool" "$@" 2>"$work/stderr"
      status=$?
      "$check"
      runs=$((runs + 1))
    done
  done
  echo "$setup: $runs runs"
}

# expect_one_message_of FILE TEXT...: the standard error is one of the
# lines; or nothing, where the failing call was a write (the message's is a
# writev).
expect_one_message_of() {
  local file=$1 candidate
  shift
  local message_write=', writev? call '
  [[ ! -s "$file" && $injected =~ $message_write ]] && return 0
  for candidate in "$@"; do
    cmp -s <(printf '%s\n' "$candidate") "$file" && return 0
  done
  fail "$injected: standard error: $(od -An -c "$file" | head -3)"
}
expect_no_temporary_file() {
  local left
  left=$(find "$work/run" "$work/tmp" -name '*.tmp-*' 2>/dev/null)
  [ -z "$left" ] || fail "$injected: left $left"
}

# The map spelt as the output in each way there is; the output is checked
# before a byte is written, so no run may succeed or change the map.
setup_output_is_map() {
  rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 2
  cp "$work/original.map" app.map
  printf 'mode\r\n' >skip.txt
  ln -s app.map link.map
  ln app.map hard.map
}
check_map_kept() {
  [ "$status" = 1 ] || fail "$injected: status $status"
  expect_same "$work/original.map" app.map
  expect_same "$work/original.map" hard.map
  [ "$(printf 'mode\r\n')" = "$(cat skip.txt)" ] || fail "$injected: skip.txt changed"
  expect_one_message_of "$work/stderr" "skip.txt$open_failure" "skip.txt$read_failure" \
    "app.map$open_failure" "app.map$read_failure" "$output$open_failure" "$output$same_as_input"
  expect_only_files app.map skip.txt link.map hard.map
  expect_no_temporary_file
}
# The variant names the spelling.
case_faults_output_is_input() {
  need_strace
  make_map 50 sym >original.map
  case $variant in
    plain) output=app.map ;;
    dot) output=./app.map ;;
    symbolic_link) output=link.map ;;
    hard_link) output=hard.map ;;
    full_path) output=$work/run/app.map ;;
    exclusion_file)
      output=skip.txt
      sweep setup_output_is_map check_map_kept -- -Rskip.txt app.map skip.txt
      return
      ;;
    *) exit 2 ;;
  esac
  sweep setup_output_is_map check_map_kept -- app.map "$output"
}

# Outputs written in place: a file with two names, a folder that takes no
# new file (as another user), a rename refused. A run ends with the new list
# under every name, or with the old one; only a failure while the list is
# copied into the output may leave part of the new list, and says so.
setup_hard_linked() {
  rm -rf "$work/run" "$work/tmp" && mkdir "$work/run" "$work/tmp" && cd "$work/run" || exit 2
  chmod 1777 "$work/tmp"
  cp "$work/app.map" "$work/previous.lst" .
  cp previous.lst out.lst
  touch -d @1577934245 out.lst
  ln out.lst other.lst
}
setup_unwritable_folder() {
  setup_hard_linked
  rm other.lst
  mkdir locked
  mv out.lst locked/out.lst
  ln -s locked/out.lst out.lst
  chmod 666 locked/out.lst
  chmod 555 locked
}
check_in_place() {
  local list=$output
  case $status in
    0) expect_same "$work/expected.lst" "$list" ;;
    1)
      if ! cmp -s previous.lst "$list"; then
        cmp -s "$list" <(head -c "$(stat -c %s "$list")" "$work/expected.lst") &&
          cmp -s <(printf '%s\n' "out.lst$write_failure") "$work/stderr" ||
          fail "$injected: out.lst is neither the old list nor, after a failed copy, part of the new"
      fi
      # Whatever it holds, its time says that the rule must run again, where
      # the times are this user's to set.
      [ -n "$others_file" ] || [ "$(stat -c %Y "$list")" = 1577934245 ] ||
        fail "$injected: the failed run left out.lst with a new time"
      expect_one_message_of "$work/stderr" "app.map$open_failure" "app.map$read_failure" \
        "out.lst$open_failure" "out.lst$write_failure"
      ;;
    *) fail "$injected: status $status" ;;
  esac
  [ ! -e other.lst ] || expect_same "$list" other.lst
  expect_same "$work/app.map" app.map
  expect_no_temporary_file
}
# The variant names the way to the in-place write.
case_faults_in_place() {
  need_strace
  make_map 50 sym >app.map
  expected_list app.map
  make_long_previous_list >previous.lst
  export TMPDIR=$work/tmp
  output=out.lst
  others_file=
  case $variant in
    hard_link) sweep setup_hard_linked check_in_place -- app.map out.lst ;;
    unwritable_folder)
      need_unprivileged_user
      tool_for_unprivileged_user
      output=locked/out.lst
      others_file=yes  # root's: the user may not give it back its times
      sweep setup_unwritable_folder check_in_place -u nobody -- app.map out.lst
      ;;
    refused_rename)
      # The refusal itself (a sticky folder, another user's file) leads to
      # the write in place, which succeeds.
      setup_refused_rename
      strace -f -o /dev/null -e inject=renameat:error=EPERM "$tool" app.map out.lst
      expect_status $? 0
      expect_same "$work/expected.lst" out.lst
      sweep setup_refused_rename check_in_place -e inject=renameat:error=EPERM -- app.map out.lst
      ;;
    *) exit 2 ;;
  esac
}
setup_refused_rename() {
  setup_hard_linked
  rm other.lst
}

# The run's own standard output, sent to a file with >>, as the output,
# each system call failing in turn: the file ends with the whole list after
# what it held, or as it was, its time too, also where the close at the
# copy's end reports the failure.
case_faults_own_stream() {
  need_strace
  [ -e /proc/self/fd/1 ] || skip "needs /proc for /dev/stdout"
  make_map 50 sym >app.map
  expected_list app.map
  export TMPDIR=$work/tmp
  mkdir tmp
  printf 'earlier output\n' >earlier.log
  cat earlier.log expected.lst >expected.log
  cp earlier.log log
  local calls call errno runs=0
  calls=$(calls_stdout=$work/log calls_of_run "$tool" app.map /dev/stdout) ||
    fail "the traced tool did not start: $(head -c 300 "$work/calls.err")"
  expect_same expected.log log
  for errno in EIO EACCES; do
    for call in $calls; do
      cp earlier.log log
      touch -d @1577934245 log
      injected="${call%:*} call ${call#*:} failing with $errno"
      strace -f -qq -o /dev/null -e inject="${call%:*}:error=$errno:when=${call#*:}" \
        "$tool" app.map /dev/stdout >>log 2>stderr
      status=$?
      case $status in
        0) cmp -s expected.log log || fail "$injected: status 0 and the log is not the list after what it held" ;;
        1)
          cmp -s earlier.log log || fail "$injected: the failed run left the log changed"
          [ "$(stat -c %Y log)" = 1577934245 ] || fail "$injected: the failed run left the log with a new time"
          expect_one_message_of stderr "app.map$open_failure" "app.map$read_failure" \
            "/dev/stdout$open_failure" "/dev/stdout$write_failure"
          ;;
        *) fail "$injected: status $status" ;;
      esac
      [ -z "$(ls tmp)" ] || fail "$injected: left $(ls tmp)"
      runs=$((runs + 1))
    done
  done
  echo "faults_own_stream: $runs runs"
}

# Two runs on a file with two names at once: one waits for the other, and
# both names end with one whole list.
case_concurrent_runs_in_place() {
  make_map 100000 first >first.map
  make_map 100000 second >second.map
  "$tool" first.map first.lst
  "$tool" second.map second.lst
  make_long_previous_list >out.lst
  ln out.lst other.lst
  local attempt first second
  for attempt in $(seq 10); do
    "$tool" first.map out.lst &
    first=$!
    "$tool" second.map other.lst &
    second=$!
    wait "$first" || fail "attempt $attempt: the first run failed"
    wait "$second" || fail "attempt $attempt: the second run failed"
    cmp -s first.lst out.lst || cmp -s second.lst out.lst ||
      fail "attempt $attempt: the list is neither run's"
  done
  expect_only_files first.map second.map first.lst second.lst out.lst other.lst
}

# The output is a link into a folder link that another process keeps
# switching between the map's folder and another: the map is never
# replaced, and no temporary file is left in either folder.
case_folder_link_swapped() {
  mkdir maps lists
  make_map 2000 sym >maps/app.map
  cp maps/app.map original.map
  printf 'list\r\n' >lists/app.map
  ln -s lists d
  ln -s d/app.map out.lst
  (
    end=$((SECONDS + 3))
    while [ $SECONDS -lt $end ]; do
      ln -sfn maps d.next && mv -T d.next d
      ln -sfn lists d.next && mv -T d.next d
    done
  ) &
  local swapper=$! status runs=0
  while kill -0 "$swapper" 2>/dev/null; do
    "$tool" maps/app.map out.lst 2>stderr
    status=$?
    [ "$status" = 0 ] || [ "$status" = 1 ] || fail "status $status"
    runs=$((runs + 1))
  done
  wait
  expect_same original.map maps/app.map
  [ "$(ls maps lists | tr '\n' ' ')" = "lists: app.map  maps: app.map " ] ||
    fail "the folders hold $(ls maps lists | tr '\n' ' ')"
  echo "$runs runs"
}

# The same swap at a fixed point, after the run opened and checked the
# output and before it writes the list: strace holds the run in a call of
# that stretch while the name is made a link to the map. A new list is
# renamed over the name (held after the temporary file's fchmod); one
# written in place, as a second name makes it, goes through the file opened
# (held in the room made for the list, with the output locked). Whatever
# the run then does, the map stays.
case_output_made_link_to_map_while_held() {
  need_strace
  command -v flock >/dev/null || skip "needs flock (util-linux)"
  make_map 2000 sym >app.map
  cp app.map original.map
  local held swapper status
  for held in fchmod fallocate; do
    rm -f out.lst other.lst
    cp original.map app.map
    printf 'previous list\r\n' >out.lst
    if [ $held = fallocate ]; then
      ln out.lst other.lst
    fi
    (
      # held: the temporary file is there, or the output is locked.
      reached() {
        if [ $held = fchmod ]; then
          compgen -G 'out.lst.tmp-*' >/dev/null
        else
          ! flock -n other.lst true 2>/dev/null
        fi
      }
      for _ in $(seq 1000); do
        reached && break
        sleep 0.01
      done
      reached || exit 1
      ln -s app.map next.lnk && mv -fT next.lnk out.lst || exit 2
      reached || exit 3  # the run went on before the name was swapped
    ) &
    swapper=$!
    strace -f -o /dev/null -e inject=$held:delay_exit=2000000:when=1 "$tool" app.map out.lst 2>stderr
    status=$?
    wait "$swapper"
    case $? in
      0) ;;
      1) fail "held at $held: the run never got there" ;;
      2) fail "held at $held: the name could not be swapped" ;;
      *) fail "held at $held: the run was not held until the name was swapped" ;;
    esac
    [ "$status" = 0 ] || [ "$status" = 1 ] || fail "held at $held: status $status"
    cmp -s original.map app.map || fail "held at $held: the map changed"
    expect_only_files app.map original.map out.lst stderr $([ $held = fallocate ] && echo other.lst)
  done
}

# --- What lies around the output ---

# In a set-group-ID folder a new file takes the folder's group: the list
# that replaces a file of another group keeps that file's, or the folder's
# group could read it.
case_setgid_folder() {
  need_unprivileged_user
  tool_for_unprivileged_user
  make_map 10 sym >app.map
  expected_list app.map
  mkdir shared
  chown 0:4242 shared
  chmod 2775 shared
  printf 'previous list\r\n' >shared/out.lst
  chown 65534:65534 shared/out.lst
  chmod 640 shared/out.lst
  setpriv --reuid=65534 --regid=65534 --groups=4242 "$tool" app.map shared/out.lst
  expect_status $? 0
  expect_same expected.lst shared/out.lst
  [ "$(stat -c '%u:%g %a' shared/out.lst)" = "65534:65534 640" ] ||
    fail "shared/out.lst is now $(stat -c '%u:%g %a' shared/out.lst), was 65534:65534 640"
  # A set-group-ID output of the folder's group, which the user is not in:
  # the system leaves the bit out of a new file without a word, so the list
  # is written in place, as the user would write it by hand (the system may
  # then take the bit from it as from any such write).
  mkdir open
  chmod 2777 open
  printf 'previous list\r\n' >open/out.lst
  chown 65534:0 open/out.lst
  chmod 2660 open/out.lst
  local inode
  inode=$(stat -c %i open/out.lst)
  setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" app.map open/out.lst
  expect_status $? 0
  expect_same expected.lst open/out.lst
  [ "$(stat -c '%i %u:%g' open/out.lst)" = "$inode 65534:0" ] ||
    fail "open/out.lst is now $(stat -c '%i %u:%g' open/out.lst), was $inode 65534:0"
}

# A folder's default access control list is not what the list gets: it has
# the old file's, or none when the old file had none.
case_default_acl() {
  command -v setfacl >/dev/null && command -v getfacl >/dev/null ||
    skip "needs setfacl and getfacl (acl)"
  make_map 10 sym >app.map
  expected_list app.map
  mkdir shared
  setfacl -d -m u:65534:rwx shared 2>/dev/null || skip "the file system here has no access control lists"
  local name before
  for name in plain own; do
    printf 'previous list\r\n' >shared/$name.lst
    setfacl -b shared/$name.lst
    chmod 640 shared/$name.lst
    [ $name = plain ] || setfacl -m u:65534:r shared/$name.lst
    before=$(getfacl -cp shared/$name.lst)
    "$tool" app.map shared/$name.lst
    expect_status $? 0
    expect_same expected.lst shared/$name.lst
    [ "$(getfacl -cp shared/$name.lst)" = "$before" ] ||
      fail "$name.lst has now $(getfacl -cp shared/$name.lst | tr '\n' ' '), had $(echo $before)"
  done
  # A new output gets what any new file gets there, however strict the
  # folder's default is, and the umask plays no part.
  setfacl -d -m u:65534:rwx,g::---,o::--- shared
  (umask 022 && "$tool" app.map shared/new.lst && touch shared/touched)
  expect_status $? 0
  [ "$(getfacl -cp shared/new.lst)" = "$(getfacl -cp shared/touched)" ] ||
    fail "new.lst has $(getfacl -cp shared/new.lst | tr '\n' ' '), a new file $(getfacl -cp shared/touched | tr '\n' ' ')"
}

# In an append-only folder no name can be removed, so none is made for a
# temporary file: an existing output is written in place, and a new one,
# which only a name left behind could bring there, is refused.
# A log that only grows (chattr +a) cannot be cut back: a file size limit
# below what the list would make of it is told before anything goes in.
case_size_limit_on_append_only_log() {
  need_root "setting chattr +a"
  command -v chattr >/dev/null || skip "needs chattr (e2fsprogs)"
  make_map 3000 sym >app.map
  head -c 50000 /dev/zero | tr '\0' x >log
  cp log previous.log
  chattr +a log 2>/dev/null || skip "the file system here has no append-only files"
  (ulimit -f 100 && "$tool" app.map /dev/stdout >>log 2>stderr)
  local status=$?
  chattr -a log
  expect_status $status 1
  expect_stderr stderr "/dev/stdout$write_failure"
  expect_same previous.log log
}

case_append_only_folder() {
  need_root "setting chattr +a"
  command -v chattr >/dev/null || skip "needs chattr (e2fsprogs)"
  make_map 10 sym >app.map
  expected_list app.map
  mkdir kept
  printf 'previous list\r\n' >kept/out.lst
  chattr +a kept 2>/dev/null || skip "the file system here has no append-only folders"
  "$tool" app.map kept/out.lst 2>stderr
  expect_status $? 0
  expect_same expected.lst kept/out.lst
  "$tool" app.map kept/new.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "kept/new.lst$open_failure"
  [ "$(ls kept)" = out.lst ] || fail "kept holds $(ls kept | tr '\n' ' ')"
  chattr -a kept
}

# A FIFO that is the map, or the exclusion file, and the output too: the
# run would read what it writes, or hold the pipe's other end itself and
# wait forever. It is refused like any other input.
case_fifo_as_input_and_output() {
  command -v timeout >/dev/null || skip "needs timeout (coreutils)"
  make_map 10 sym >app.map
  mkfifo pipe
  cat app.map >pipe 2>/dev/null &
  timeout 10 "$tool" pipe pipe 2>stderr
  expect_status $? 1
  expect_stderr stderr "pipe$same_as_input"
  wait
  printf 'sym1\r\n' >pipe &
  timeout 10 "$tool" -Rpipe app.map pipe 2>stderr
  expect_status $? 1
  expect_stderr stderr "pipe$same_as_input"
  wait
  expect_only_files app.map pipe stderr
}

# An output written in place on a disk that has room for the temporary
# file but not for the list in the output as well: the room is made before
# the output changes, so the old list stays whole under both names. The
# variant `tried` hides the disk's free room from the run (strace fails
# its query), so that only the allocation itself finds the disk full; in
# `another_user` the run is another user's, who may write the list but
# could not set its time and mode back.
case_full_disk_in_place() {
  need_root "mounting a small file system"
  local run=("$tool") mode=6755
  case $variant in
    tried | ext4)
      need_strace
      run=(strace -f -o /dev/null -e inject=fstatfs:error=EIO "$tool")
      ;;
    another_user)
      need_unprivileged_user
      tool_for_unprivileged_user
      run=(as_user "$tool")
      mode=6777
      ;;
  esac
  make_map 5000 sym >app.map
  expected_list app.map
  make_long_previous_list >previous.lst
  mkdir small
  local list_size old_size room_wanted
  list_size=$(stat -c %s expected.lst)
  old_size=$(stat -c %s previous.lst)
  # Room for the old list and the temporary file, and for half the list more.
  room_wanted=$((old_size + list_size * 3 / 2))
  if [ "$variant" = ext4 ]; then
    # ext4, whose failed allocation takes a capability as a write does.
    command -v mkfs.ext4 >/dev/null || skip "needs mkfs.ext4 (e2fsprogs)"
    truncate -s 16M disk.img && mkfs.ext4 -q -F -b 1024 -m 0 disk.img ||
      fail "cannot make an ext4 image"
    mount -o loop disk.img small 2>/dev/null || end_skipped "needs a loop device"
    trap 'umount "$work/small" 2>/dev/null; clean_up' EXIT
    fallocate -l $(($(stat -f -c '%a * %S' small) - room_wanted)) small/filler ||
      fail "cannot fill the ext4 image"
    mkdir small/lists
  else
    mount -t tmpfs -o size=$room_wanted tmpfs small 2>/dev/null ||
      skip "cannot mount a small file system here"
    trap 'umount "$work/small" 2>/dev/null; clean_up' EXIT
    mkdir small/lists
  fi
  local lists=small/lists
  cp previous.lst $lists/out.lst
  ln $lists/out.lst $lists/other.lst
  # Old and with its set-ID bits: a list that looked changed would pass
  # for up to date in a build, and one without the bits would be changed.
  chmod "$mode" $lists/out.lst
  # A capability, which the allocation takes as a write would, goes back
  # where this user may set it.
  local capability=
  if [ "$variant" != another_user ] && command -v setcap >/dev/null &&
    setcap cap_net_raw+ep $lists/out.lst 2>/dev/null; then
    capability=$(getcap $lists/out.lst)
  fi
  touch -d 2020-01-01 $lists/out.lst
  local room before
  room=$(df --output=avail small | tail -1)
  before=$(stat -c '%a %Y' $lists/out.lst)
  "${run[@]}" app.map $lists/out.lst 2>stderr
  expect_status $? 1
  expect_stderr stderr "$lists/out.lst$write_failure"
  expect_same previous.lst $lists/out.lst
  expect_same previous.lst $lists/other.lst
  [ "$(stat -c '%a %Y' $lists/out.lst)" = "$before" ] ||
    fail "mode and time were $before, now $(stat -c '%a %Y' $lists/out.lst)"
  [ -z "$capability" ] || [ "$(getcap $lists/out.lst)" = "$capability" ] ||
    fail "the capability was $capability, now $(getcap $lists/out.lst)"
  # Nor does the room asked for stay taken.
  [ "$(df --output=avail small | tail -1)" = "$room" ] ||
    fail "the disk had $room KiB free, now $(df --output=avail small | tail -1)"
  [ "$(ls $lists | tr '\n' ' ')" = "other.lst out.lst " ] || fail "$lists holds $(ls $lists)"
  umount small
}

# Many runs at once on one output, named plainly and through a link, as in
# a build with parallel jobs: every run succeeds, and the list is one of
# theirs, whole.
case_many_runs_at_once() {
  make_map 300 first >first.map
  make_map 300 second >second.map
  "$tool" first.map first.lst && "$tool" second.map second.lst || fail "the reference runs failed"
  mkdir lists
  ln -s lists/out.lst link.lst
  local output round i pids failures=0
  for output in out.lst link.lst; do
    for round in $(seq 20); do
      pids=()
      for i in $(seq 25); do
        "$tool" first.map $output 2>>stderr &
        pids+=($!)
        "$tool" second.map $output 2>>stderr &
        pids+=($!)
      done
      for i in "${pids[@]}"; do
        wait "$i" || failures=$((failures + 1))
      done
      cmp -s first.lst $output || cmp -s second.lst $output ||
        fail "$output, round $round: the list is neither run's"
    done
  done
  [ "$failures" = 0 ] || fail "$failures runs of 2000 failed: $(sort -u stderr | head -3)"
  [ "$(ls lists)" = out.lst ] || fail "lists holds $(ls lists | tr '\n' ' ')"
  expect_only_files first.map second.map first.lst second.lst out.lst link.lst lists stderr
}

# A new output's name taken while the run goes on, here by a copy of the
# map: the file found there is checked like any existing output, and kept.
case_new_output_taken_meanwhile() {
  need_strace
  make_map 2000 sym >app.map
  cp app.map copy.map
  once_temporary_appears cp copy.map out.lst
  # Held as it is about to put the list in place.
  strace -f -o /dev/null -e inject=renameat2:delay_enter=2000000:when=1 "$tool" app.map out.lst \
    2>stderr
  expect_status $? 1
  wait
  expect_stderr stderr "out.lst$link_map"
  expect_same copy.map out.lst
  expect_only_files app.map copy.map out.lst stderr
}

# The output made a second name of the map while a refused rename holds the
# run: the in-place write that follows finds another file than it checked,
# and writes nothing.
case_link_to_map_before_refused_rename() {
  need_strace
  make_map 2000 sym >app.map
  cp app.map original.map
  printf 'previous list\r\n' >out.lst
  (
    sleep 1
    ln -f app.map out.lst
  ) &
  strace -f -o /dev/null -e inject=renameat:error=EPERM:delay_enter=2000000 \
    "$tool" app.map out.lst 2>stderr
  expect_status $? 1
  wait
  expect_stderr stderr "out.lst$same_as_input"
  expect_same original.map app.map
  expect_only_files app.map original.map out.lst stderr
}

# A file system without nameless files (the O_TMPFILE open fails as on some
# network and FUSE file systems): an output with two names is written in
# place all the same, through a temporary name removed at once.
case_no_nameless_files() {
  need_strace
  make_map 50 sym >app.map
  expected_list app.map
  make_long_previous_list >out.lst
  ln out.lst other.lst
  local log when
  log=$(mktemp) || exit 2
  strace -f -qq -o "$log" -e trace=openat "$tool" app.map out.lst
  when=$(awk '/^[0-9]+ +openat\(/ { calls++ } /O_TMPFILE/ { print calls; exit }' "$log")
  rm -f "$log"
  [ -n "$when" ] || fail "no nameless file was asked for"
  make_long_previous_list >out.lst
  strace -f -o /dev/null -e inject=openat:error=EOPNOTSUPP:when="$when" "$tool" app.map out.lst
  expect_status $? 0
  expect_same expected.lst out.lst
  expect_same expected.lst other.lst
  expect_only_files app.map expected.lst out.lst other.lst
}

# A FIFO that a reader waits on gets the list whole: it is opened once, to
# write, so the reader never sees an opening and a closing before the list
# (each close held a moment here, which gave it time to take that for the
# end).
case_fifo_with_reader() {
  need_strace
  command -v timeout >/dev/null || skip "needs timeout (coreutils)"
  make_map 10 sym >app.map
  expected_list app.map
  mkfifo pipe
  cat pipe >got.lst &
  local reader=$!
  sleep 0.3
  timeout 20 strace -f -o /dev/null -e inject=close:delay_exit=100000 "$tool" app.map pipe
  expect_status $? 0
  wait "$reader"
  expect_same expected.lst got.lst
}

# A writable file mounted in a folder that is read-only, as containers lay
# them out: the folder takes no new file, so the list is written in place.
case_read_only_folder() {
  need_root "mounting a read-only folder"
  make_map 10 sym >app.map
  expected_list app.map
  mkdir source folder
  printf 'previous list\r\n' >source/out.lst
  printf 'previous list\r\n' >writable.lst
  trap 'umount "$work/folder/out.lst" "$work/folder" 2>/dev/null; clean_up' EXIT
  mount --bind source folder 2>/dev/null && mount -o remount,bind,ro folder 2>/dev/null &&
    mount --bind writable.lst folder/out.lst 2>/dev/null || skip "cannot mount folders here"
  "$tool" app.map folder/out.lst 2>stderr
  expect_status $? 0
  expect_same expected.lst writable.lst
  umount folder/out.lst folder
}

declare -F "case_$case_name" >/dev/null || {
  fail "no such case"
  finish
}
"case_$case_name"
finish
