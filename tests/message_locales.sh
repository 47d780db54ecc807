#!/usr/bin/env bash
# Each message in the form the locale asks for: UTF-8 where the locale is a
# UTF-8 one (installed or not), the Shift_JIS bytes everywhere else; the
# file name its own bytes in both.
#
#   message_locales.sh TOOL
set -u
tool=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/message_locales.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

printf '*** Public symbol list ***\r\n%21sFEF00    _counter\r\n' '' >app.map
printf '*** Link information ***\r\n' >linked.map
printf 'no map\r\n' >notes.txt

# Each message: how the run is made to write it, its Shift_JIS form (from
# lib.sh) and its UTF-8 form.
messages=(
  "missing.map out.lst|missing.map$open_failure|missing.mapのオープンに失敗しました。"
  "/proc/self/mem out.lst|/proc/self/mem$read_failure|/proc/self/memの読み込みに失敗しました。"
  "app.map /dev/full|/dev/full$write_failure|/dev/fullの書き込みに失敗しました。"
  "app.map app.map|app.map$same_as_input|app.mapは入力ファイルと同じです。"
  "app.map linked.map|linked.map$link_map|linked.mapはリンクマップのため上書きしません。"
  "notes.txt out.lst|notes.txt$no_symbol_list|notes.txtに公開シンボル一覧がありません。"
  "café.map out.lst|café.map$open_failure|café.mapのオープンに失敗しました。"
)

# check FORM ENVIRONMENT...: every message in FORM (shift_jis or utf8) with
# the tool run in ENVIRONMENT, from which the locale variables are cleared.
check() {
  local form=$1 entry arguments expected
  shift
  for entry in "${messages[@]}"; do
    arguments=${entry%%|*}
    expected=${entry#*|}
    if [ "$form" = shift_jis ]; then expected=${expected%%|*}; else expected=${expected#*|}; fi
    # shellcheck disable=SC2086
    env -u LC_ALL -u LC_CTYPE -u LANG "$@" "$tool" $arguments 2>stderr
    cmp -s <(printf '%s\n' "$expected") stderr ||
      fail "$* $arguments: $(od -An -c stderr | head -2)"
  done
}

check shift_jis LC_ALL=C
check shift_jis LC_ALL=POSIX
check shift_jis
check utf8 LC_ALL=C.UTF-8
check utf8 LANG=C.UTF-8
check utf8 LC_CTYPE=C.utf8
check shift_jis LC_ALL=C LANG=C.UTF-8
# Not installed here: the name still says UTF-8, or does not.
check utf8 LANG=xx_XX.UTF-8
check utf8 LC_ALL=de_DE.utf8@euro
check shift_jis LANG=xx_XX.ISO-8859-1

# A Japanese locale of each kind, made here if the system can.
if command -v localedef >/dev/null; then
  mkdir locales
  # Shift_JIS is not ASCII-compatible, which localedef warns of (status 1)
  # and makes the locale all the same.
  localedef -c -i ja_JP -f SHIFT_JIS locales/ja_JP.SJIS >/dev/null 2>&1
  if [ "$(LOCPATH=$work/locales LC_ALL=ja_JP.SJIS locale charmap 2>/dev/null)" = SHIFT_JIS ]; then
    check shift_jis LOCPATH="$work/locales" LC_ALL=ja_JP.SJIS
  else
    echo "note: no ja_JP.SJIS locale can be made here; ja_JP.UTF-8 only"
  fi
  if localedef -i ja_JP -f UTF-8 locales/ja_JP.UTF-8 >/dev/null 2>&1; then
    check utf8 LOCPATH="$work/locales" LC_ALL=ja_JP.UTF-8
  fi
fi
finish
