#!/usr/bin/env bash
# The case runner retries a case once when wine itself fails to start, says
# so, and fails the case when wine fails a second time. A stand-in for wine
# fails to start the given number of times, leaving a stray file behind, and
# then runs the tool.
#
#   wine_retry.sh TOOL
set -u
. "$(dirname "$0")/../lib.sh"
tool=$(realpath "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

cat >"$work/fake_wine" <<'FAKE'
#!/usr/bin/env bash
count=$(cat "$FAKE_WINE_COUNTER")
echo $((count + 1)) >"$FAKE_WINE_COUNTER"
if [ "$count" -lt "$FAKE_WINE_FAILURES" ]; then
  : >stray_file_of_a_failed_start
  echo "wine: failed to map the shared user data: c0000018" >&2
  exit 1
fi
exec "$@"
FAKE
chmod +x "$work/fake_wine"

# failures, expected status of the case, expected lines of the runner
while read -r failures expected_status expected; do
  echo 0 >"$work/counter"
  # The case's folder, kept where the case fails, is made in $work; and
  # the stand-in runs in the C locale, which is always there.
  output=$(TMPDIR=$work LC_ALL=C FAKE_WINE_COUNTER="$work/counter" FAKE_WINE_FAILURES=$failures \
    bash "$repo/tests/golden/run_case.sh" --windows "$repo/tests/golden/cases/example_with_exclusions" \
    "$work/fake_wine" "$tool")
  status=$?
  runs=$(cat "$work/counter")
  summary=$(grep -o '^[A-Z]* [a-z_]*: wine did not start[a-z ]*\|^PASS [a-z_]*' <<<"$output" | tr '\n' '|')
  if [ "$status" != "$expected_status" ] || [ "$summary" != "$expected" ]; then
    fail "with $failures failed start(s): status $status, lines '$summary'"
    echo "$output" | sed 's/^/  /'
  fi
  expected_runs=$((failures < 2 ? failures + 1 : 2))
  [ "$runs" = "$expected_runs" ] || fail "$runs runs, expected $expected_runs"
done <<'CASES'
0 0 PASS example_with_exclusions|
1 0 RETRY example_with_exclusions: wine did not start|PASS example_with_exclusions|
2 1 RETRY example_with_exclusions: wine did not start|FAIL example_with_exclusions: wine did not start twice|
CASES
finish
