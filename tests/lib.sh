# Shared by the shell tests: source it, then set test_name.
#
#   fail TEXT...            report a failure; the test goes on, and ends with
#                           status 1 at finish
#   skip TEXT...            end the test as skipped (status 77): for what the
#                           platform lacks, such as a POSIX device under wine
#   missing_tool TEXT...    a tool or device the test needs is not there:
#                           skipped on a developer's machine, a failure on CI,
#                           which installs every one of them, so that a
#                           missing install step cannot pass as a skip. CI
#                           counts as set when it is neither empty nor
#                           "false" nor "0" (CI services set CI=true; .ci/run
#                           sets CI=1)
#   need_root TEXT...       skipped, on CI too, unless the test runs as root:
#                           acting as another user needs root, and CI runs
#                           the tests as an ordinary user as well
#                           (.ci/skipped_tests allows this skip there only)
#   compare WHAT EXPECTED ACTUAL
#                           fail unless the two files hold the same bytes;
#                           show how they differ, and say so when only the
#                           line ends do
#   finish                  print PASS when nothing failed; exit with the
#                           test's status
#   code_block FILE SECTION LANGUAGE N
#                           the Nth code block marked LANGUAGE (```LANGUAGE)
#                           in the section of the Markdown FILE whose heading
#                           is SECTION, without its fences; where there is
#                           none it says so and returns 1, for the test to
#                           end: `text=$(code_block ...) || exit 1`
#
# and the tool's messages as bytes, the Shift_JIS text after the file name,
# as the Linux build writes them outside a UTF-8 locale (a test of it sets
# LC_ALL=C): open_failure, read_failure, write_failure, same_as_input,
# link_map, no_symbol_list; and version_banner, the fixed text of -V, the
# same whatever the package's version.

test_name=${test_name:-$(basename "$0" .sh)}
failed=no
# The files a test makes can be read by the other user a case acts as,
# whatever the caller's umask.
umask 022

fail() {
  echo "FAIL $test_name: $*"
  failed=yes
}

# skip, missing_tool and need_root end here, and not in one another: a test
# may give skip a meaning of its own.
end_skipped() {
  echo "SKIP $test_name: $*"
  exit 77
}

skip() {
  end_skipped "$@"
}

on_ci() {
  case "${CI:-}" in
    "" | 0 | [Ff]alse | FALSE) return 1 ;;
    *) return 0 ;;
  esac
}

missing_tool() {
  if on_ci; then
    echo "FAIL $test_name: $* (on CI, with CI=$CI, every tool the tests use must be there)"
    exit 1
  fi
  end_skipped "$@"
}

need_root() {
  [ "$(id -u)" = 0 ] || end_skipped "needs root: $*"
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

code_block() {
  local text
  text=$(awk -v section="$2" -v language="$3" -v wanted="$4" '
    /^#+ / { inside = ($0 ~ "^#+ " section "$") }
    inside && !taking && $0 == "```" language && ++count == wanted { taking = 1; next }
    taking && /^```$/ { exit }
    taking { print }
  ' "$1")
  if [ -z "$text" ]; then
    echo "FAIL $test_name: $1 has no block $4 of $3 under \"$2\"" >&2
    return 1
  fi
  printf '%s\n' "$text"
}

finish() {
  if [ "$failed" = yes ]; then
    exit 1
  fi
  echo "PASS $test_name"
  exit 0
}

# "のオープンに失敗しました。", "の読み込みに失敗しました。",
# "の書き込みに失敗しました。", "は入力ファイルと同じです。",
# "はリンクマップのため上書きしません。", "に公開シンボル一覧がありません。"
open_failure=$'\x82\xcc\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
read_failure=$'\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
write_failure=$'\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42'
same_as_input=$'\x82\xcd\x93\xfc\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc6\x93\xaf\x82\xb6\x82\xc5\x82\xb7\x81\x42'
link_map=$'\x82\xcd\x83\x8a\x83\x93\x83\x4e\x83\x7d\x83\x62\x83\x76\x82\xcc\x82\xbd\x82\xdf\x8f\xe3\x8f\x91\x82\xab\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42'
no_symbol_list=$'\x82\xc9\x8c\xf6\x8a\x4a\x83\x56\x83\x93\x83\x7b\x83\x8b\x88\xea\x97\x97\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42'
version_banner='Tarvok_CA78K0R Ver.3.00'
