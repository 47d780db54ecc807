#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time.
#
#   fuzz/run_fuzzers.sh [SECONDS_PER_TARGET]    (default 60)
#
# Needs clang++ and libFuzzer's runtime (Debian: clang libclang-rt-14-dev).
# The build goes to $BUILD_DIR (default build-fuzz in the source tree); each
# target fuzzes a scratch corpus there, seeded from fuzz/corpus/, so the
# repository is never written. Crash, leak and timeout inputs are saved under
# $BUILD_DIR/artifacts. Exits non-zero if any target reports a failure.
# EXTRA_CXX_FLAGS is added to the compiler flags, e.g. to switch off one
# sanitizer check while a known finding is open.
set -uo pipefail

seconds=${1:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(mkdir -p "${BUILD_DIR:-$source_dir/build-fuzz}" && cd "${BUILD_DIR:-$source_dir/build-fuzz}" && pwd)

# A one-line target linked with -fsanitize=fuzzer shows whether the runtime is there.
if ! command -v clang++ >/dev/null ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$build_dir/probe" 2>/dev/null; then
  echo "run_fuzzers.sh: needs clang++ with libFuzzer (apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi
rm -f "$build_dir/probe"

CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DTARVOK_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all ${EXTRA_CXX_FLAGS:-}" \
  >/dev/null || exit 2
cmake --build "$build_dir" --target fuzz_conversion fuzz_arguments fuzz_reading -j "$(nproc)" >/dev/null || exit 2

export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
failed=0
summary=""
for target in conversion arguments reading; do
  corpus="$build_dir/corpus/$target"
  mkdir -p "$corpus" "$build_dir/artifacts"
  cp "$source_dir/fuzz/corpus/$target"/* "$corpus"/
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build_dir/artifacts/$target-")
  # The reading target takes the same inputs as the conversion target, up to
  # a mebibyte: lines far longer than the fuzz build's window.
  dict=$target
  if [[ $target == reading ]]; then
    dict=conversion
    options+=(-max_len=1048576)
  fi
  if [[ -f "$source_dir/fuzz/$dict.dict" ]]; then
    options+=(-dict="$source_dir/fuzz/$dict.dict")
  fi
  log="$build_dir/fuzz_$target.log"
  echo "== fuzz_$target: ${seconds}s, log in $log"
  # Paths are absolute: fuzz_arguments changes its working directory.
  "$build_dir/fuzz/fuzz_$target" "${options[@]}" "$corpus" >"$log" 2>&1
  status=$?
  # A sanitizer report without a failing status still counts as a failure.
  if [[ $status -ne 0 ]] || grep -qE 'ERROR: ([A-Za-z]+Sanitizer|libFuzzer)|runtime error:' "$log"; then
    echo "fuzz_$target FAILED (status $status):" >&2
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" >&2
    failed=1
  fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
  summary+="fuzz_$target: ${done_line:-stopped early, no DONE line}"$'\n'
  summary+="  $(grep -E '^stat::number_of_executed_units' "$log")"$'\n'
done
printf '%s' "$summary"
exit $failed
