#!/usr/bin/env bash
# The manual page renders without a warning, names the project version, and
# is one page whatever the locale. man-db keeps the page it formatted for
# one reader in its cache and shows it to the next, whatever their locale,
# so the page is installed into a manual folder of its own with a cache and
# viewed through man in the C locale and in a UTF-8 one, in both orders.
# Every view must show the same text and each message entry with its
# English meaning; the Japanese text shows where the page was formatted for
# a UTF-8 terminal, and is left out, or shown as "?", elsewhere.
#
#   man_page.sh PAGE PROJECT_VERSION
set -u
. "$(dirname "$0")/lib.sh"
page=$(realpath "$1")
version=$2
command -v groff >/dev/null || missing_tool "groff is not installed"
# mandoc's man keeps no cache; the test is about man-db's.
man --version 2>/dev/null | grep -q '^man [0-9]' || missing_tool "needs man-db's man"
utf8_locale=
for candidate in C.UTF-8 C.utf8 en_US.UTF-8; do
  if [ "$(LC_ALL=$candidate locale charmap 2>/dev/null)" = UTF-8 ]; then
    utf8_locale=$candidate
    break
  fi
done
[ -n "$utf8_locale" ] || missing_tool "needs a UTF-8 locale (C.UTF-8)"
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# A device without the Japanese glyphs leaves them out quietly; any other
# warning counts on every device. The page comes on standard input: given
# by name, preconv hands groff the name, which groff takes for invalid
# input where it is not ASCII (a checkout in such a folder).
for device in utf8 ascii ps; do
  warnings=$(groff -k -man -ww -z -T"$device" <"$page" 2>&1)
  if [ -n "$warnings" ]; then
    fail "groff -T$device warns:"
    echo "$warnings" | sed 's/^/  /'
  fi
done

title=$(grep '^\.TH ' "$page")
case "$title" in
  *"\"tarvok_ca78k0r $version\""*) ;;
  *) fail "the title line does not name version $version: $title" ;;
esac

mkdir -p "$work/man/man1" "$work/man/cat1" && cp "$page" "$work/man/man1/tarvok_ca78k0r.1" || exit 2
# view LOCALE NAME: the page as man shows it in LOCALE, without bold and
# underline, into $work/NAME.
view() {
  env -u LANGUAGE -u MANOPT -u MAN_KEEP_FORMATTING LC_ALL="$1" MANPATH="$work/man" MANWIDTH=80 \
    man -P cat tarvok_ca78k0r >"$work/$2.raw" 2>"$work/$2.err" || fail "$2: man failed"
  [ ! -s "$work/$2.err" ] || fail "$2: man wrote: $(head -3 "$work/$2.err")"
  sed 's/.\x08//g' "$work/$2.raw" >"$work/$2"
}
# The text's words in ASCII: the same in every view of one page, however
# a view shows the Japanese texts and the hyphens of broken words.
words() { LC_ALL=C tr -cs 'A-Za-z0-9' '\n' <"$work/$1"; }

# The entries of DIAGNOSTICS: the Japanese text, then its meaning.
entries=$(cat <<'ENTRIES'
のオープンに失敗しました。|(open failed)
の読み込みに失敗しました。|(read failed)
の書き込みに失敗しました。|(write failed)
は入力ファイルと同じです。|(same as an input file)
に公開シンボル一覧がありません。|(no public symbol list)
はリンクマップのため上書きしません。|(a link map: not overwritten)
ENTRIES
)

for order in "C $utf8_locale" "$utf8_locale C"; do
  rm -f "$work/man/cat1/"*
  read -r first second <<<"$order"
  view "$first" "first-$first"
  compgen -G "$work/man/cat1/tarvok_ca78k0r.1*" >/dev/null ||
    fail "man kept no formatted page in $work/man/cat1, so the cache went untested"
  view "$second" "then-$second"
  for name in "first-$first" "then-$second"; do
    for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES NOTES; do
      grep -q "^$heading\$" "$work/$name" || fail "$name: no $heading section"
    done
    cmp -s <(words "first-C") <(words "$name") ||
      fail "$name shows other words than first-C: $(diff <(words first-C) <(words "$name") | head -5 | tr '\n' ' ')"
    while IFS='|' read -r japanese meaning; do
      # Left out, as one "?" a character where a UTF-8 page is shown in
      # the C locale, or as it is.
      question_marks=$(printf "%$(printf %s "$japanese" | LC_ALL=$utf8_locale wc -m)s" '' | tr ' ' '?')
      found=no
      for shown in "" "$question_marks" "$japanese"; do
        grep -qxF "       file$shown $meaning" "$work/$name" && found=$shown
      done
      if [ "$found" = no ]; then
        fail "$name shows no line 'file$japanese $meaning'"
      elif [ "$name" = "first-$utf8_locale" ] && [ "$found" != "$japanese" ]; then
        fail "$name, formatted for a UTF-8 terminal, shows 'file$found $meaning'"
      fi
    done <<<"$entries"
  done
done
finish
