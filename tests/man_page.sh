#!/usr/bin/env bash
# The manual page must render without a single warning, on the default
# device and on a UTF-8 terminal, and name the project version.
#
#   man_page.sh PAGE PROJECT_VERSION
set -u
. "$(dirname "$0")/lib.sh"
page=$1
version=$2
command -v groff >/dev/null || missing_tool "groff is not installed"
for device in ps utf8; do
  warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1)
  if [ -n "$warnings" ]; then
    fail "groff -T$device warns:"
    echo "$warnings" | sed 's/^/  /'
  fi
done
text=$(groff -man -Tutf8 "$page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES NOTES; do
  grep -q "^$heading\$" <<<"$(sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' <<<"$text")" ||
    fail "no $heading section"
done
title=$(grep '^\.TH ' "$page")
case "$title" in
  *"\"tarvok_ca78k0r $version\""*) ;;
  *) fail "the title line does not name version $version: $title" ;;
esac
finish
