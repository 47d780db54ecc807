#!/usr/bin/env bash
# The examples of the README's "Using it in a build", run as they stand
# there: the make rules, the CMake pair and the shell lines, with the tool
# on PATH and the bundled example as app.map and app.exclude.
#
#   build_examples.sh README TOOL
set -u
. "$(dirname "$0")/lib.sh"
readme=$(realpath "$1")
repo=$(dirname "$readme")
tool=$(realpath "$2")
command -v make >/dev/null || missing_tool "needs make"
command -v cmake >/dev/null || missing_tool "needs cmake"
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
# The messages compared here are those of the C locale.
export LC_ALL=C
mkdir "$work/bin" && ln -s "$tool" "$work/bin/tarvok_ca78k0r" || exit 2
export PATH=$work/bin:$PATH
section="Using it in a build"
make_rule=$(code_block "$readme" "$section" make 1) &&
  checking_rule=$(code_block "$readme" "$section" make 2) &&
  cmake_pair=$(code_block "$readme" "$section" cmake 1) &&
  banner_line=$(code_block "$readme" "$section" sh 1) &&
  stdout_line=$(code_block "$readme" "$section" sh 2) &&
  notes_check=$(code_block "$readme" "$section" sh 3) || exit 1

"$tool" "$repo/examples/sample.map" "$work/unexcluded.lst" || fail "the reference run failed"
printf 'no symbol list here\r\n' >"$work/no_list.map"

# fresh FOLDER: a folder with the example's map and exclusion file, made a
# minute ago, and entered.
fresh() {
  rm -rf "${work:?}/$1" && mkdir -p "$work/$1" && cd "$work/$1" || exit 2
  cp "$repo/examples/sample.map" app.map && cp "$repo/examples/sample.exclude" app.exclude &&
    chmod u+w app.map app.exclude || exit 2  # from a checkout that may be read-only
  aged 60 app.map app.exclude
}
# aged SECONDS FILE...: FILEs changed that many seconds ago.
aged() {
  local seconds=$1
  shift
  touch -d "@$(($(date +%s) - seconds))" "$@"
}
expect_status() {
  [ "$2" = "$3" ] || fail "$1: status $2, expected $3"
}

# The make rule: made, up to date, made again after the exclusion file
# changed; a failed run keeps the old list and is tried again by the next
# make; two parallel builds at once end with one whole list.
fresh make
printf '%s\n' "$make_rule" >Makefile
make -s 2>stderr
expect_status "make" $? 0
compare "make's list" "$repo/examples/sample.lst" app.lst
make -s -q
expect_status "make -q after make" $? 0
: >app.exclude
aged 30 app.lst
make -s 2>stderr
expect_status "make after the exclusion file changed" $? 0
compare "make's list without exclusions" "$work/unexcluded.lst" app.lst
cp app.lst previous.lst
rm app.map && mkdir app.map
make -s 2>stderr
expect_status "make with a map that cannot be opened" $? 2
grep -qaF "app.map$open_failure" stderr || fail "make with a map that cannot be opened: $(cat stderr)"
compare "the list after a failed make" previous.lst app.lst
make -s -q
expect_status "make -q after a failed make" $? 1
rmdir app.map && cp "$repo/examples/sample.map" app.map
make -s -j 4 2>stderr &
first=$!
make -s -j 4 2>stderr.second
expect_status "the second of two parallel makes" $? 0
wait "$first"
expect_status "the first of two parallel makes" $? 0
compare "the list of two parallel makes" "$work/unexcluded.lst" app.lst
[ "$(ls)" = "$(printf '%s\n' Makefile app.exclude app.lst app.map previous.lst stderr stderr.second)" ] ||
  fail "files after the makes: $(ls | tr '\n' ' ')"

# The rule that fails on a map without a symbol list, and leaves no list
# for the next make to take as made.
fresh checking
printf '%s\n' "$checking_rule" >Makefile
cp "$work/no_list.map" app.map
make -s 2>stderr
expect_status "the checking rule, a map without a symbol list" $? 2
grep -qaxF "app.map$no_symbol_list" stderr && grep -qxF "app.lst is empty: app.map has no public symbol list" stderr ||
  fail "the checking rule, a map without a symbol list, says: $(cat stderr)"
[ ! -e app.lst ] || fail "the checking rule left an empty list"
cp "$repo/examples/sample.map" app.map
make -s 2>stderr
expect_status "the checking rule" $? 0
compare "the checking rule's list" "$repo/examples/sample.lst" app.lst

# The CMake pair: the map in the build folder, the exclusion file in the
# source folder, whose name has a non-ASCII character (the -R name is
# relative to it).
fresh cmake
mkdir source_データ build && mv app.exclude source_データ/ && mv app.map build/ || exit 2
printf 'cmake_minimum_required(VERSION 3.20)\nproject(firmware NONE)\n%s\n' "$cmake_pair" \
  >source_データ/CMakeLists.txt
cmake -S source_データ -B build -G "Unix Makefiles" >cmake.log 2>&1 || { fail "cmake:"; cat cmake.log; }
cmake --build build >build.log 2>&1
expect_status "cmake --build" $? 0
compare "CMake's list" "$repo/examples/sample.lst" build/app.lst
: >source_データ/app.exclude
cmake --build build >build.log 2>&1
expect_status "cmake --build after the exclusion file changed" $? 0
compare "CMake's list without exclusions" "$work/unexcluded.lst" build/app.lst
cp build/app.lst previous.lst
rm build/app.map && mkdir build/app.map
cmake --build build >build.log 2>&1 && fail "cmake --build with a map that cannot be opened succeeded"
compare "CMake's list after a failed build" previous.lst build/app.lst
rmdir build/app.map && cp "$repo/examples/sample.map" build/app.map
cmake --build build >build.log 2>&1
expect_status "cmake --build after a failed build" $? 0
compare "CMake's list after a failed build and a good one" "$work/unexcluded.lst" build/app.lst

# The shell lines: the banner kept, the list on standard output and a map
# read from a pipe, a file named -, and a build that fails on the note.
fresh shell
v=$(bash -c "$banner_line"$'\nprintf %s "$v"')
[ "$v" = "$version_banner" ] || fail "the banner line keeps '$v'"
bash -c "$stdout_line" >out 2>stderr
expect_status "the list on standard output" $? 0
compare "the list on standard output" <(head -3 "$repo/examples/sample.lst") out
tarvok_ca78k0r -Rapp.exclude /dev/stdin from_pipe.lst <app.map
compare "the list of a map from a pipe" "$repo/examples/sample.lst" from_pipe.lst
tarvok_ca78k0r -Rapp.exclude app.map - >out
compare "the file named -" "$repo/examples/sample.lst" ./-
[ ! -s out ] || fail "the output named - went to standard output"
bash -c "$notes_check" 2>stderr
expect_status "the check of the notes" $? 0
compare "the list after the check of the notes" "$repo/examples/sample.lst" app.lst
cp "$work/no_list.map" app.map
bash -c "$notes_check" 2>stderr
expect_status "the check of the notes, a map without a symbol list" $? 1
compare "the note the check shows" <(printf 'app.map%s\n' "$no_symbol_list") stderr
rm app.map
bash -c "$notes_check" 2>stderr
expect_status "the check of the notes, no map" $? 1
compare "the message the check shows" <(printf 'app.map%s\n' "$open_failure") stderr
finish
