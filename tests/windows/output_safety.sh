#!/usr/bin/env bash
# What the Windows build leaves of the output, under wine: a file with two
# names is written in place and both show the new list, whole, also when two
# runs write it at once; a hidden or system output stays so; a name that
# reaches the map only by a rename never replaces it; an output another
# program holds open gets the list all the same; an output at a drive's
# root is put there.
#
#   output_safety.sh WINE TOOL.exe HOLD_OPEN.exe
set -u
wine=$1
tool=$(realpath "$2")
hold_open=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/windows_output_safety.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
run() { "$wine" "$tool" "$@" </dev/null; }

make_map() {
  awk -v count="$1" -v prefix="$2" 'BEGIN {
    printf "*** Public symbol list ***\r\n"
    for (i = 0; i < count; i++) printf "%21s%05X    _%s%d\r\n", "", 983040 + i % 65536, prefix, i
  }'
}
make_map 20 sym >app.map
run app.map expected.lst || fail "the reference run failed"
for i in $(seq 300); do printf 'previous line %d\r\n' "$i"; done >previous.lst

cp previous.lst out.lst
ln out.lst other.lst
run app.map out.lst
[ $? = 0 ] || fail "hard-linked output: status"
cmp -s expected.lst out.lst && cmp -s expected.lst other.lst || fail "hard-linked output: not the new list"

make_map 50000 first >first.map
make_map 50000 second >second.map
run first.map first.lst && run second.map second.lst || fail "the reference runs failed"
for attempt in 1 2 3 4 5; do
  run first.map out.lst &
  run second.map other.lst &
  wait
  cmp -s first.lst out.lst || cmp -s second.lst out.lst || fail "attempt $attempt: the list is neither run's"
done

# The hidden and the system attribute stay, each in the column attrib
# shows it in.
for attribute in 'h ^A *H ' 's ^AS'; do
  letter=${attribute%% *}
  shown=${attribute#* }
  cp previous.lst marked.lst
  "$wine" cmd /c attrib +$letter marked.lst </dev/null >/dev/null 2>&1
  run app.map marked.lst
  [ $? = 0 ] || fail "output marked +$letter: status"
  cmp -s expected.lst marked.lst || fail "output marked +$letter: not the new list"
  "$wine" cmd /c attrib marked.lst </dev/null 2>/dev/null | grep -q "$shown" ||
    fail "output marked +$letter: now $("$wine" cmd /c attrib marked.lst </dev/null 2>/dev/null)"
  "$wine" cmd /c attrib -$letter marked.lst </dev/null >/dev/null 2>&1
  rm marked.lst
done

# A name that the system's open does not find (a trailing dot or blank in
# the \\?\ form) but that a rename lands on the map by: the new output is
# put in place only by a rename that never replaces, and the map is kept.
folder=$("$wine" winepath -w "$work" 2>/dev/null | tr -d '\r')
cp app.map original.map
for tail in . ' '; do
  run app.map "\\\\?\\$folder\\app.map$tail" 2>/dev/null
  [ $? = 1 ] || fail "app.map$tail as the output: status"
  cmp -s original.map app.map || fail "app.map$tail as the output: the map changed"
done
rm original.map

# Another program has the old list open without delete sharing, for a
# moment and for longer than the rename waits: the list gets in all the
# same, by the rename once the program let go or else written in place.
# Locked as well, as by a run that writes it in place, whose lock Windows
# enforces on other programs' reads: the check of its content waits too.
for hold in 300 3000 '3000 lock'; do
  cp previous.lst held.lst
  # shellcheck disable=SC2086
  coproc holder { "$wine" "$hold_open" held.lst $hold </dev/null 2>&1; }
  holder_pid=$holder_PID  # bash forgets it once the holder has ended
  read -r said <&"${holder[0]}"
  said=${said%$'\r'}  # the C runtime ends the line with CR LF
  [ "$said" = held ] || fail "the holder did not hold the file: $said"
  run app.map held.lst
  [ $? = 0 ] || fail "held for $hold ms: status"
  wait "$holder_pid"
  cmp -s expected.lst held.lst || fail "held for $hold ms: not the new list"
  rm held.lst
done

# An output at the root of a drive: its folder is the drive's root, not the
# current folder of that drive. The suite's wine prefix gets a drive for it.
if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/dosdevices" ]; then
  mkdir drive
  ln -sfn "$work/drive" "$WINEPREFIX/dosdevices/t:"
  cp previous.lst drive/root.lst
  run app.map 'T:\root.lst'
  [ $? = 0 ] || fail "output at a drive's root: status"
  cmp -s expected.lst drive/root.lst || fail "output at a drive's root: not the new list"
  # A new one, while that drive's current folder is another.
  mkdir drive/sub
  "$wine" cmd /c "cd /d T:\\sub && cd /d $folder && $("$wine" winepath -w "$tool" 2>/dev/null |
    tr -d '\r') app.map T:\\new.lst" </dev/null >/dev/null 2>&1
  [ $? = 0 ] || fail "new output at a drive's root: status"
  cmp -s expected.lst drive/new.lst || fail "new output at a drive's root: not there"
  [ "$(ls drive | tr '\n' ' ')" = "new.lst root.lst sub " ] || fail "the drive holds $(ls drive)"
  [ -z "$(ls drive/sub)" ] || fail "the drive's current folder holds $(ls drive/sub)"
  rm "$WINEPREFIX/dosdevices/t:"
  rm -r drive
fi

left=$(ls | grep -v -x -e app.map -e expected.lst -e previous.lst -e out.lst -e other.lst \
  -e first.map -e second.map -e first.lst -e second.lst)
[ -z "$left" ] || fail "left behind: $left"
[ "$failed" = 0 ] && echo "PASS windows output_safety"
exit "$failed"
