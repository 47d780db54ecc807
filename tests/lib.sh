# Shared by the shell tests: source it, then set test_name.
#
#   fail TEXT...            report a failure; the test goes on, and ends with
#                           status 1 at finish
#   skip TEXT...            end the test as skipped (status 77)
#   compare WHAT EXPECTED ACTUAL
#                           fail unless the two files hold the same bytes;
#                           show how they differ, and say so when only the
#                           line ends do
#   finish                  print PASS when nothing failed; exit with the
#                           test's status
#
# and the tool's messages as bytes, the Shift_JIS text after the file name:
# open_failure, read_failure, write_failure, same_as_input.

test_name=${test_name:-$(basename "$0" .sh)}
failed=no

fail() {
  echo "FAIL $test_name: $*"
  failed=yes
}

skip() {
  echo "SKIP $test_name: $*"
  exit 77
}

compare() {
  local what=$1 expected=$2 actual=$3
  cmp -s "$expected" "$actual" && return 0
  fail "$what differs"
  if cmp -s <(tr -d '\r' <"$expected") <(tr -d '\r' <"$actual"); then
    echo "  only the line ends differ (CR LF against LF)"
  fi
  diff <(od -An -c "$expected") <(od -An -c "$actual") | head -20
}

finish() {
  if [ "$failed" = yes ]; then
    exit 1
  fi
  echo "PASS $test_name"
  exit 0
}

# "のオープンに失敗しました。", "の読み込みに失敗しました。",
# "の書き込みに失敗しました。", "は入力ファイルと同じです。"
open_failure=$'\x82\xcc\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
read_failure=$'\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
write_failure=$'\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
same_as_input=$'\x82\xcd\x93\xfc\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc6\x93\xaf\x82\xb6\x82\xc5\x82\xb7\x81\x42'
