#!/usr/bin/env bash
# The manual page must render without a single warning, on the default
# device and on a UTF-8 terminal, and name the project version.
#
#   man_page.sh PAGE PROJECT_VERSION
set -u
source "$(dirname "${BASH_SOURCE[0]}")/missing_tool.sh"
page=$1
version=$2
command -v groff >/dev/null || missing_tool man_page "groff is not installed"
failed=0
for device in ps utf8; do
  warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL man_page: groff -T$device warns:"
    echo "$warnings" | sed 's/^/  /'
    failed=1
  fi
done
text=$(groff -man -Tutf8 "$page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES NOTES; do
  grep -q "^$heading\$" <<<"$(sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' <<<"$text")" ||
    { echo "FAIL man_page: no $heading section"; failed=1; }
done
title=$(grep '^\.TH ' "$page")
case "$title" in
  *"\"tarvok_ca78k0r $version\""*) ;;
  *) echo "FAIL man_page: the title line does not name version $version: $title"; failed=1 ;;
esac
[ "$failed" = 0 ] && echo "PASS man_page"
exit "$failed"
