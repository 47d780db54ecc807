#!/usr/bin/env bash
# A test that misses a tool it needs skips and names the tool, and on CI
# fails instead (missing_tool in lib.sh); one that acts as another user
# skips as an ordinary user, on CI too (need_root). Each tool is hidden by a
# PATH of links to every other program.
#
#   skip_reasons.sh TOOL
set -u
. "$(dirname "$0")/lib.sh"
tests=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/skip_reasons.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# A folder of links to every program on PATH but the named ones; of two
# with one name, the one PATH finds first.
path_without() {
  local folder dirs i
  folder=$(mktemp -d "$work/path.XXXXXX") || exit 2
  IFS=: read -ra dirs <<<"$PATH"
  for ((i = ${#dirs[@]} - 1; i >= 0; i--)); do
    [ -d "${dirs[i]}" ] && ln -sf "${dirs[i]}"/* "$folder/" 2>/dev/null
  done
  rm -f "${@/#/$folder/}"
  echo "$folder"
}

# expect_end WHAT STATUS LINE OUTPUT_FILE STATUS_EXPECTED
expect_end() {
  local what=$1 status=$2 line=$3 output=$4 expected=$5
  if [ "$status" != "$expected" ] || ! grep -qxF "$line" "$output"; then
    fail "$what: status $status, expected $expected with the line '$line'; output:"
    sed 's/^/  /' "$output" | head -5
  fi
}

# The hidden tools, the test's command line, the test's name, its reason,
# and what the test needs before it looks for the hidden tool: a row whose
# test misses that here is left out.
while IFS='|' read -r hidden command name reason before; do
  # An ordinary user stops before setpriv, and before setcap.
  case $hidden in setpriv | setcap*) [ "$(id -u)" = 0 ] || continue ;; esac
  for tool_before in $before; do
    command -v "$tool_before" >/dev/null || continue 2
  done
  path=$(path_without $hidden) || exit 2
  # Split before the paths go in, which may hold blanks.
  read -ra words <<<"$command"
  words=("${words[@]//TOOL/$tool}")
  words=("${words[@]//REPO/$tests/..}")
  words[0]=$tests/${words[0]}
  (cd "$work" && env -u CI PATH="$path" "$BASH" "${words[@]}" >"$work/output" 2>&1)
  expect_end "without $hidden, $name" $? "SKIP $name: $reason" "$work/output" 77
  (cd "$work" && env CI=1 PATH="$path" "$BASH" "${words[@]}" >"$work/output" 2>&1)
  expect_end "without $hidden, on CI, $name" $? \
    "FAIL $name: $reason (on CI, with CI=1, every tool the tests use must be there)" "$work/output" 1
done <<'ROWS'
strace|output_safety.sh TOOL injected_failures|injected_failures|needs strace
strace|output_safety.sh TOOL faults_in_place hard_link|faults_in_place|needs strace
strace|streaming.sh TOOL|streaming|needs strace that can trace here
setfattr getfattr|output_safety.sh TOOL attributes_kept|attributes_kept|needs setfattr and getfattr (attr)
setpriv|output_safety.sh TOOL unwritable|unwritable|needs setpriv to drop root
setcap getcap|output_safety.sh TOOL capability_kept|capability_kept|needs setcap and getcap
prlimit|out_of_memory.sh TOOL|out_of_memory|needs prlimit (util-linux)
clang-format|format_check.sh REPO|format_check|clang-format is not installed
groff|man_page.sh REPO/doc/tarvok_ca78k0r.1 0|man_page|groff is not installed
man|man_page.sh REPO/doc/tarvok_ca78k0r.1 0|man_page|needs man-db's man|groff
make|build_examples.sh REPO/README.md TOOL|build_examples|needs make
ROWS

# As an ordinary user the cases that act as another user skip, on CI too.
# Root runs them as the user nobody, from copies that user can read. Two
# of them need strace before that: without it they say so, as above.
as_ordinary_user=()
if [ "$(id -u)" = 0 ]; then
  # A skip here must not hide a failure of the rows above.
  command -v setpriv >/dev/null || { [ "$failed" = no ] || finish; missing_tool "needs setpriv to drop root"; }
  mkdir "$work/copies" "$work/tmp" && chmod 1777 "$work/tmp" &&
    cp "$tests/lib.sh" "$tests/output_safety.sh" "$tool" "$work/copies/" && chmod -R a+rX "$work/copies" ||
    exit 2
  tests=$work/copies
  tool=$work/copies/$(basename "$tool")
  as_ordinary_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR="$work/tmp")
fi
for command in "unwritable" "private_list_stays_private" "faults_in_place unwritable_folder"; do
  [ "$command" = unwritable ] || command -v strace >/dev/null || continue
  read -ra words <<<"$command"
  (cd "$work" && CI=1 "${as_ordinary_user[@]}" "$BASH" "$tests/output_safety.sh" "$tool" "${words[@]}" \
    >"$work/output" 2>&1)
  expect_end "as an ordinary user, on CI, $command" $? "SKIP ${words[0]}: needs root: acting as another user" \
    "$work/output" 77
done
finish
