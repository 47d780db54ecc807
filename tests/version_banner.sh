#!/usr/bin/env bash
# The banner that -V writes must name the project version that CMake gives
# the packages and the version resource.
#
#   version_banner.sh PROJECT_VERSION COMMAND...
set -u
. "$(dirname "$0")/lib.sh"
version=$1
shift
banner=$("$@" -V 2>&1 >/dev/null)
status=$?
expected="Tarvok_CA78K0R Ver.$version"
# The Windows C runtime ends the line with CR LF.
banner=${banner%$'\r'}
if [ "$status" != 0 ] || [ "$banner" != "$expected" ]; then
  fail "status $status, banner '$banner', expected '$expected'"
fi
finish
