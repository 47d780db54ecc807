#!/usr/bin/env bash
# The README's post-build step for Windows, a batch file, run in wine's cmd
# as it stands there: a run that works ends it with status 0 and the list in
# place; a failed run ends it with the tool's status and its own line, and
# the previous list kept.
#
#   build_examples.sh WINE TOOL.exe README
set -u
. "$(dirname "$0")/../lib.sh"
wine=$1
tool=$(realpath "$2")
readme=$(realpath "$3")
repo=$(dirname "$readme")
work=$(mktemp -d "${TMPDIR:-/tmp}/windows_build_examples.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
step=$(code_block "$readme" "Using it in a build" bat 1) || exit 1
# A batch file as Windows editors save it, with CR LF line ends.
printf '%s\n' "$step" | sed 's/$/\r/' >post_build.bat
# cmd finds the program in the current folder before PATH.
cp "$tool" tarvok_ca78k0r.exe || exit 2
cp "$repo/examples/sample.map" app.map && cp "$repo/examples/sample.exclude" app.exclude || exit 2

"$wine" cmd /c post_build.bat </dev/null >stdout 2>stderr
status=$?
[ "$status" = 0 ] || fail "the step: status $status, expected 0: $(cat stdout stderr)"
compare "the step's list" "$repo/examples/sample.lst" app.lst

cp app.lst previous.lst
rm app.map
"$wine" cmd /c post_build.bat </dev/null >stdout 2>stderr
status=$?
[ "$status" = 1 ] || fail "the step without a map: status $status, expected 1"
grep -qaF "app.map$open_failure" stderr && grep -qaF "Making app.lst failed with status 1." stderr ||
  fail "the step without a map says: $(cat stderr)"
compare "the list after a failed step" previous.lst app.lst
finish
