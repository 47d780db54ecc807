#!/usr/bin/env bash
# Runs one end-to-end case against the tool and compares bytes.
#
#   run_case.sh [--windows] CASE_DIR COMMAND...
#
# COMMAND is how to start the tool (for example `wine64 tool.exe`). A case
# folder holds:
#   args      the arguments, one per line (an empty line is an empty argument)
#   files/    copied into a fresh working folder before the run
#   expected/ files that must hold exactly these bytes after the run
#   status    the expected exit status
#   stderr    the expected standard error bytes, LF line ends (none: empty)
#   uses      optional; shared fixtures from ../fixtures copied in beside
#             files/, one a line: FIXTURE, or FIXTURE and then, after one
#             blank, the name it gets in the working folder (which may hold
#             blanks and any other byte)
#   expects   optional; like uses, but for expected/
#   requires  optional, one word a line: "posix" skips the case on Windows,
#             "windows" skips it elsewhere (status 77)
# After the run the working folder must hold the files of files/ and uses,
# unchanged unless expected/ or expects names them, plus those, and nothing
# else.
# Nothing may appear on standard output. --windows expects CR LF at the end
# of each standard error line, as the Windows C runtime writes them.
set -u
# Bytes, whatever the caller's locale: a Shift_JIS one would not split the
# fixture lists at their blank. The tool's own locale is set for each run.
caller_locale=${LC_ALL-}
export LC_ALL=C

windows=no
if [ "${1:-}" = --windows ]; then
  windows=yes
  shift
fi
case_dir=$(cd "$1" && pwd) || exit 2
shift
# The run happens in another folder: make relative command words absolute.
command=()
for word in "$@"; do
  if [[ "$word" != /* && -e "$word" ]]; then
    word="$PWD/$word"
  fi
  command+=("$word")
done
name=$(basename "$case_dir")

fixtures=$(cd "$(dirname "$0")/fixtures" && pwd) || exit 2
test_name=$name
. "$(dirname "$0")/../lib.sh"

if [ "$windows" = yes ] && grep -qx posix "$case_dir/requires" 2>/dev/null; then
  skip "needs a POSIX device or file system"
fi
if [ "$windows" = no ] && grep -qx windows "$case_dir/requires" 2>/dev/null; then
  skip "needs the Windows build"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/golden.$name.XXXXXX") || exit 2
# A case whose files could not be laid out says nothing about the tool.
cannot_prepare() {
  echo "FAIL $name: $*"
  echo "  the case's folder is kept in $work"
  exit 1
}

# Copies the fixtures that LIST names into FOLDER.
copy_fixtures() {
  local list=$1 folder=$2 line fixture target
  [ -f "$list" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    [ -n "$line" ] || continue
    fixture=${line%% *}
    target=${line#"$fixture"}
    target=${target# }
    [ -n "$target" ] || target=$fixture
    if [ ! -f "$fixtures/$fixture" ]; then
      echo "FAIL $name: no fixture $fixture in $fixtures"
      exit 2
    fi
    mkdir -p "$(dirname "$folder/$target")" && cp -L "$fixtures/$fixture" "$folder/$target" &&
      chmod u+w "$folder/$target" ||
      cannot_prepare "cannot copy fixture $fixture to ${folder#"$work/"}/$target"
  done <"$list"
}

# Copies the case's folder FROM, if it has one, into TO in $work.
copy_folder() {
  [ -d "$case_dir/$1" ] || return 0
  cp -RL "$case_dir/$1/." "$work/$2/" || cannot_prepare "cannot copy $1/ to $2/"
  # A checkout may be read-only: the copies are the run's own.
  chmod -R u+w "$work/$2" || cannot_prepare "cannot make $2/ writable"
}

# A fresh working folder with the case's files.
prepare_run() {
  rm -rf "$work/run"
  mkdir -p "$work/run" || cannot_prepare "cannot make the working folder"
  copy_folder files run
  copy_fixtures "$case_dir/uses" "$work/run"
}

# What the folder must hold afterwards.
mkdir -p "$work/expected" || cannot_prepare "cannot make the expected folder"
copy_folder files expected
copy_fixtures "$case_dir/uses" "$work/expected"
copy_folder expected expected
copy_fixtures "$case_dir/expects" "$work/expected"

args=()
[ -f "$case_dir/args" ] && mapfile -t args <"$case_dir/args"

# A case may name the locale it runs in (wine takes the ANSI code page from
# it). TARVOK_LOCPATH, when set, is where the suite generated it. Else the
# Linux build runs in the C locale, where its messages are the Shift_JIS
# bytes of the expected standard error; under wine the suite's locale stays.
environment=(LC_ALL=C)
[ "$windows" = no ] || environment=(LC_ALL="$caller_locale")
[ "$windows" = no ] || [ -n "$caller_locale" ] || environment=(-u LC_ALL)
if [ -f "$case_dir/locale" ]; then
  locale_name=$(cat "$case_dir/locale")
  environment=(LC_ALL="$locale_name")
  [ -n "${TARVOK_LOCPATH:-}" ] && environment+=(LOCPATH="$TARVOK_LOCPATH")
  if [ "$(env "${environment[@]}" locale charmap 2>/dev/null)" != UTF-8 ]; then
    echo "FAIL $name: locale $locale_name is not available (generate it with localedef)"
    exit 1
  fi
fi

run_tool() {
  prepare_run
  (cd "$work/run" && env "${environment[@]}" "${command[@]}" "${args[@]}" \
    >"$work/stdout" 2>"$work/stderr")
  status=$?
}

run_tool
# Now and then wine itself fails to start ("wine: failed to map the shared
# user data"), before the tool runs: such a run says nothing about the tool,
# so it is tried once more, and the retry is reported. The tool never writes
# a line that begins with "wine: ".
if [ "$windows" = yes ] && grep -aq '^wine: ' "$work/stderr"; then
  echo "RETRY $name: wine did not start: $(grep -a -m1 '^wine: ' "$work/stderr")"
  run_tool
  if grep -aq '^wine: ' "$work/stderr"; then
    fail "wine did not start twice: $(grep -a -m1 '^wine: ' "$work/stderr")"
  fi
fi

expected_status=$(cat "$case_dir/status")
[ "$status" = "$expected_status" ] || fail "status $status, expected $expected_status"

if [ -f "$case_dir/stderr" ]; then
  if [ "$windows" = yes ]; then
    sed 's/$/\r/' "$case_dir/stderr" >"$work/stderr.expected"
  else
    cp "$case_dir/stderr" "$work/stderr.expected"
  fi || cannot_prepare "cannot copy the expected standard error"
else
  : >"$work/stderr.expected"
fi
compare "standard error" "$work/stderr.expected" "$work/stderr"
[ -s "$work/stdout" ] && fail "wrote to standard output"

expected_list=$(cd "$work/expected" && find . ! -type d | sort)
actual_list=$(cd "$work/run" && find . ! -type d | sort)
if [ "$expected_list" != "$actual_list" ]; then
  fail "the files after the run differ"
  diff <(echo "$expected_list") <(echo "$actual_list") | sed 's/^/  /'
fi
while IFS= read -r file; do
  [ -n "$file" ] && [ -f "$work/run/$file" ] &&
    compare "${file#./}" "$work/expected/$file" "$work/run/$file"
done <<<"$expected_list"

if [ "$failed" = yes ]; then
  echo "  the run's folder is kept in $work"
else
  rm -rf "$work"
fi
finish
