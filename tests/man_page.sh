#!/usr/bin/env bash
# The manual page must render without a single warning, on the default
# device, on a UTF-8 terminal and on a plain ASCII one (what man uses in the
# C locale), name the project version, and show each message entry whole on
# both kinds of terminal: the Japanese text on UTF-8, the English stand-in
# with its blanks elsewhere.
#
#   man_page.sh PAGE PROJECT_VERSION
set -u
page=$1
version=$2
if ! command -v groff >/dev/null; then
  echo "SKIP man_page: groff is not installed"
  exit 77
fi
failed=0
for device in ps utf8 ascii; do
  warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL man_page: groff -T$device warns:"
    echo "$warnings" | sed 's/^/  /'
    failed=1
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
  grep -q "^$heading\$" <<<"$utf8_text" || { echo "FAIL man_page: no $heading section"; failed=1; }
done

# The entries of DIAGNOSTICS, each on a line of its own: on a UTF-8
# terminal as the tool writes them, elsewhere as the stand-in text.
while IFS='|' read -r device entry; do
  if [ "$device" = utf8 ]; then text=$utf8_text; else text=$ascii_text; fi
  grep -qxF "       $entry" <<<"$text" ||
    { echo "FAIL man_page: -T$device shows no line '$entry'"; failed=1; }
done <<'ENTRIES'
utf8|fileのオープンに失敗しました。
utf8|fileの読み込みに失敗しました。
utf8|fileの書き込みに失敗しました。
utf8|fileは入力ファイルと同じです。
ascii|file (Japanese text: open failed)
ascii|file (Japanese text: read failed)
ascii|file (Japanese text: write failed)
ascii|file (Japanese text: same as an input file)
ENTRIES

title=$(grep '^\.TH ' "$page")
case "$title" in
  *"\"tarvok_ca78k0r $version\""*) ;;
  *) echo "FAIL man_page: the title line does not name version $version: $title"; failed=1 ;;
esac
[ "$failed" = 0 ] && echo "PASS man_page"
exit "$failed"
