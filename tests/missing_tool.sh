# Sourced by the test scripts. A test that cannot use a tool or device it
# needs skips itself (status 77) on a developer's machine; on CI, which
# installs every one of them, it fails instead, so that a missing install
# step cannot pass as a skip. CI counts as set when it is neither empty nor
# "false" nor "0" (CI services set CI=true; .ci/run sets CI=1).
#
#   missing_tool TEST WHAT_IS_MISSING
on_ci() {
  case "${CI:-}" in
    "" | 0 | [Ff]alse | FALSE) return 1 ;;
    *) return 0 ;;
  esac
}
missing_tool() {
  if on_ci; then
    echo "FAIL $1: $2 (on CI, with CI=$CI, every tool the tests use must be there)"
    exit 1
  fi
  echo "SKIP $1: $2"
  exit 77
}
