#!/usr/bin/env bash
# The manual page must render without a single warning, on the default
# device, on a UTF-8 terminal and on a plain ASCII one (what man uses in the
# C locale), name the project version, and show each message entry whole on
# both kinds of terminal: the Japanese text on UTF-8, the English stand-in
# with its blanks elsewhere.
#
#   man_page.sh PAGE PROJECT_VERSION
set -u
. "$(dirname "$0")/lib.sh"
page=$1
version=$2
command -v groff >/dev/null || missing_tool "groff is not installed"
for device in ps utf8 ascii; do
  warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1)
  if [ -n "$warnings" ]; then
    fail "groff -T$device warns:"
    echo "$warnings" | sed 's/^/  /'
  fi
done

# The page as a terminal of DEVICE shows it, without bold and underline.
rendered() {
  groff -man -T"$1" "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g'
}
utf8_text=$(rendered utf8)
# In the C locale man renders for an ASCII terminal.
if command -v man >/dev/null; then
  ascii_text=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | sed 's/.\x08//g')
else
  ascii_text=$(rendered ascii)
fi
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES NOTES; do
  grep -q "^$heading\$" <<<"$utf8_text" || fail "no $heading section"
done

# The entries of DIAGNOSTICS, each on a line of its own: on a UTF-8
# terminal as the tool writes them, elsewhere as the stand-in text.
while IFS='|' read -r device entry; do
  if [ "$device" = utf8 ]; then text=$utf8_text; else text=$ascii_text; fi
  grep -qxF "       $entry" <<<"$text" || fail "-T$device shows no line '$entry'"
done <<'ENTRIES'
utf8|fileのオープンに失敗しました。
utf8|fileの読み込みに失敗しました。
utf8|fileの書き込みに失敗しました。
utf8|fileは入力ファイルと同じです。
utf8|fileに公開シンボル一覧がありません。
utf8|fileはリンクマップのため上書きしません。
ascii|file (Japanese text: open failed)
ascii|file (Japanese text: read failed)
ascii|file (Japanese text: write failed)
ascii|file (Japanese text: same as an input file)
ascii|file (Japanese text: no public symbol list)
ascii|file (Japanese text: a link map, not overwritten)
ENTRIES

title=$(grep '^\.TH ' "$page")
case "$title" in
  *"\"tarvok_ca78k0r $version\""*) ;;
  *) fail "the title line does not name version $version: $title" ;;
esac
finish
