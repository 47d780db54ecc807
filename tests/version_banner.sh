#!/usr/bin/env bash
# The banner that -V writes is the interface's fixed text, on standard
# error, whatever version the packages have.
#
#   version_banner.sh COMMAND...
set -u
. "$(dirname "$0")/lib.sh"
banner=$("$@" -V 2>&1 >/dev/null)
status=$?
expected=$version_banner
# The Windows C runtime ends the line with CR LF.
banner=${banner%$'\r'}
if [ "$status" != 0 ] || [ "$banner" != "$expected" ]; then
  fail "status $status, banner '$banner', expected '$expected'"
fi
finish
