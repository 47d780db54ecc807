#!/usr/bin/env bash
# How the output fares when a run goes wrong or meets another run: the
# previous list is kept whole, or the new one is in place whole.
#
#   output_safety.sh TOOL CASE
#
# Each CASE is a function below. Cases that need strace, a user other than
# root to run as, or /dev/full skip themselves (status 77) where those are
# missing, and fail on CI (see missing_tool.sh).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/missing_tool.sh"
tool=$(realpath "$1")
case_name=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/output_safety.$case_name.XXXXXX") || exit 2
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

failed=0
fail() {
  echo "FAIL $case_name: $*"
  failed=1
}
skip() {
  missing_tool "$case_name" "$*"
}

# The Shift_JIS texts after the file name.
read_failure=$'\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
open_failure=$'\x82\xcc\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
write_failure=$'\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
same_as_input=$'\x82\xcd\x93\xfc\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc6\x93\xaf\x82\xb6\x82\xc5\x82\xb7\x81\x42'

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
}
# Runs the rest of the command line as an unprivileged user.
as_user() {
  if [ "$(id -u)" != 0 ]; then
    "$@"
  else
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  fi
}
need_unprivileged_user() {
  [ "$(id -u)" != 0 ] || command -v setpriv >/dev/null || skip "needs setpriv to drop root"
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

# A failure injected into one system call of the run: the previous list stays,
# no temporary file is left, the message names the file.
case_injected_failures() {
  need_strace
  setup_previous_list
  local syscall message status
  for injection in "read:error=EIO:when=2 app.map$(printf '\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42')" \
                   "write:error=ENOSPC:when=1 out.lst$write_failure" \
                   "close:error=EIO:when=3 out.lst$write_failure" \
                   "rename:error=EIO out.lst$write_failure"; do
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
  # A new output gets the mode that creating it would have given.
  (umask 027 && "$tool" app.map new.lst)
  [ "$(stat -c %a new.lst)" = 640 ] || fail "new file mode $(stat -c %a new.lst)"
}

# Every name of a file with more than one gets the new list.
case_hard_links_written_in_place() {
  make_map 10 sym >app.map
  expected_list app.map
  printf 'previous list\r\n' >out.lst
  ln out.lst other.lst
  "$tool" app.map out.lst
  expect_status $? 0
  expect_same expected.lst out.lst
  expect_same expected.lst other.lst
}

# As a user who may not write it, a read-only output is refused and kept; in
# a folder the user may not write to, a writable output is written in place.
case_unwritable() {
  need_unprivileged_user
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
}

# A file size limit below the list's size is a write failure, the previous
# list kept.
case_file_size_limit() {
  setup_previous_list
  (ulimit -f 8 && "$tool" app.map out.lst 2>stderr)
  expect_status $? 1
  expect_stderr stderr "out.lst$write_failure"
  expect_same previous.lst out.lst
  expect_only_files app.map expected.lst out.lst previous.lst stderr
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

# A version banner that cannot be written ends with status 1.
case_banner_on_full_device() {
  [ -w /dev/full ] || skip "needs /dev/full"
  "$tool" -V 2>/dev/full
  expect_status $? 1
}

# An interrupt or termination removes the temporary file and ends the run as
# the signal would; the previous list stays.
case_interrupt() {
  need_strace
  setup_previous_list
  local status
  for signal in INT TERM HUP; do
    strace -f -o /dev/null -e inject=write:signal=SIG$signal:when=1 \
      "$tool" app.map out.lst 2>stderr
    status=$?
    expect_status "$status" $((128 + $(kill -l "$signal")))
    expect_same previous.lst out.lst
    expect_only_files app.map expected.lst out.lst previous.lst stderr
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
  strace -f -o /dev/null -e inject=write:signal=SIGKILL:when=1 "$tool" app.map link.lst 2>/dev/null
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
  for map in large small; do
    # Loading the exclusions, opening the map, opening the output, reading
    # the map, writing the output.
    stages=("skip.txt$read_failure" "$map.map$read_failure" "out.lst$write_failure"
      "$map.map$read_failure" "out.lst$write_failure")
    stage=0
    for limit in $(seq "$start" 8 $((start + 2000))); do
      cp previous.lst out.lst
      (ulimit -v "$limit" && "$tool" -Rskip.txt $map.map out.lst 2>stderr)
      status=$?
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

# The same swap at a fixed point, after the run opened and checked the
# output and before it writes the list: strace holds the run in a call of
# that stretch while the name is made a link to the map. A new list is
# renamed over the name (held after the temporary file's fchmod); one
# written in place, as a second name makes it, goes through the file opened
# (held after its ftruncate). Whatever the run then does, the map stays.
case_output_made_link_to_map_while_held() {
  need_strace
  make_map 2000 sym >app.map
  cp app.map original.map
  local held swapper status
  for held in fchmod ftruncate; do
    rm -f out.lst other.lst
    cp original.map app.map
    printf 'previous list\r\n' >out.lst
    if [ $held = ftruncate ]; then
      ln out.lst other.lst
    fi
    (
      # held: the temporary file is there, or the second name is emptied.
      reached() {
        if [ $held = fchmod ]; then compgen -G 'out.lst.tmp-*' >/dev/null; else [ ! -s other.lst ]; fi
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
    expect_only_files app.map original.map out.lst stderr $([ $held = ftruncate ] && echo other.lst)
  done
}

"case_$case_name"
[ "$failed" = 0 ] && echo "PASS $case_name"
exit "$failed"
