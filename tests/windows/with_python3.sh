#!/usr/bin/env bash
# Runs a test of the Windows suite that is a Python script, or skips it,
# saying so, where python3 is missing.
#
#   with_python3.sh NAME SCRIPT ARGUMENT...
name=$1
shift
command -v python3 >/dev/null || {
  echo "SKIP $name: needs python3"
  exit 77
}
exec python3 "$@"
