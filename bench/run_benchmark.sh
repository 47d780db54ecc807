#!/usr/bin/env bash
# Times the converter side by side with `wc -l` over the same generated map,
# and measures its peak memory. Two more cases show that memory follows what
# is kept, not the longest line: a 1 GiB file of zero bytes (one line whose
# text ends at its first byte), and the 10k map behind a 256 MiB line that
# comes before the marker, whose list must be the one of the map alone.
#   usage: bash bench/run_benchmark.sh [--growth]
# Needs cmake, g++ (or $CXX) with C++17, hyperfine, GNU time at /usr/bin/time
# and python3; on Debian: apt-get install cmake g++ hyperfine time python3
set -euo pipefail

growth=false
case "${1:-}" in
  "") ;;
  --growth) growth=true ;;
  *) echo "usage: bash bench/run_benchmark.sh [--growth]" >&2; exit 2 ;;
esac

repo=$(cd "$(dirname "$0")/.." && pwd)
cxx=${CXX:-g++}
missing=()
for need in cmake "$cxx" hyperfine python3 wc; do
  command -v "$need" >/dev/null || missing+=("$need")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (GNU time)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "run_benchmark.sh: missing ${missing[*]}" >&2
  echo "on Debian: apt-get install cmake g++ hyperfine time python3" >&2
  exit 1
fi

build=$repo/build-bench
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target tarvok_ca78k0r >/dev/null
"$cxx" -std=c++17 -O2 -o "$build/generate_map" "$repo/bench/generate_map.cpp"
"$cxx" -std=c++17 -O2 -o "$build/floor" "$repo/bench/floor.cpp"
tool=$build/tarvok_ca78k0r
gen=$build/generate_map
floor=$build/floor

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Each case: name, map symbols, exclusion lines. Fixed seeds keep the inputs
# identical from run to run and machine to machine.
cases=("10k_30k 10000 30000" "1M_100k 1000000 100000")
$growth && cases+=("4M_100k 4000000 100000" "1M_1M 1000000 1000000")

commands=()
summary=()
for entry in "${cases[@]}"; do
  read -r name symbols lines <<<"$entry"
  map=$tmp/map_$symbols.map
  [ "$symbols" = 1000000 ] && map_1M=$map
  if [ ! -f "$map" ]; then
    echo "generating a map of $symbols symbols" >&2
    "$gen" map "$symbols" 1 "$map"
    commands+=(-n "wc -l $symbols" "wc -l $map")
  fi
  echo "generating $lines exclusion lines for it" >&2
  "$gen" exclusions "$lines" 2 "$symbols" 1 "$tmp/$name.excl"
  commands+=(-n "tool $name" "$tool -R$tmp/$name.excl $map $tmp/$name.out")
  # Peak memory is steady from run to run: one run measures it.
  /usr/bin/time -f %M -o "$tmp/$name.rss" "$tool" "-R$tmp/$name.excl" "$map" "$tmp/$name.out"
  sizes=$(stat -c %s "$map"):$(stat -c %s "$tmp/$name.excl")
  summary+=("$name:$symbols:$sizes:$(tail -n 1 "$tmp/$name.rss")")
done
# The floor for the 1M case: as much memory touched as the tool's peak, and
# a list of the tool's size written and renamed.
commands+=(-n "floor 1M_100k" "$floor $map_1M $tmp/floor.out $(( $(tail -n 1 "$tmp/1M_100k.rss") * 1024 )) $(stat -c %s "$tmp/1M_100k.out")")

# The memory cases: name, input, the wc -l label it is compared with.
echo "writing a 1 GiB file of zero bytes" >&2
head -c $((1024 * 1024 * 1024)) /dev/zero >"$tmp/zeros.map"
echo "writing the 10k map behind a 256 MiB line" >&2
{ head -c $((256 * 1024 * 1024)) /dev/zero | tr '\0' x; printf '\r\n'; cat "$tmp/map_10000.map"; } \
  >"$tmp/long_line.map"
memory=()
for entry in "zeros_1G zeros.map" "line_256M long_line.map"; do
  read -r name file <<<"$entry"
  commands+=(-n "wc -l $name" "wc -l $tmp/$file")
  commands+=(-n "tool $name" "$tool -R$tmp/10k_30k.excl $tmp/$file $tmp/$name.out")
  /usr/bin/time -f %M -o "$tmp/$name.rss" "$tool" "-R$tmp/10k_30k.excl" "$tmp/$file" "$tmp/$name.out"
  memory+=("$name:$(stat -c %s "$tmp/$file"):$(tail -n 1 "$tmp/$name.rss")")
done
# The long line lies before the marker: the list is the map's own.
same_list=no
cmp -s "$tmp/line_256M.out" "$tmp/10k_30k.out" && same_list=yes

# One hyperfine run for all commands, so they share the machine's state. No
# shell (-N): the small case takes milliseconds and a shell would blur it.
hyperfine -N --warmup 3 --min-runs 20 --export-json "$tmp/times.json" "${commands[@]}"

python3 - "$tmp/times.json" "$same_list" "${memory[@]}" -- "${summary[@]}" <<'PY'
import json, sys
median = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
same_list = sys.argv[2]
split = sys.argv.index("--")
memory = [arg.split(":") for arg in sys.argv[3:split]]
rows = [arg.split(":") for arg in sys.argv[split + 1:]]
print(f"\n{'case':<9}{'map MB':>8}{'excl MB':>9}{'tool ms':>10}{'wc -l ms':>10}"
      f"{'tool/wc':>9}{'peak KiB':>10}{'peak/map':>10}")
tool = {}
for name, symbols, map_size, excl_size, rss in rows:
    tool[name] = median["tool " + name]
    wc = median["wc -l " + symbols]
    print(f"{name:<9}{int(map_size) / 1e6:>8.1f}{int(excl_size) / 1e6:>9.2f}"
          f"{tool[name] * 1e3:>10.1f}{wc * 1e3:>10.1f}{tool[name] / wc:>9.2f}"
          f"{int(rss):>10}{int(rss) * 1024 / int(map_size):>10.2f}")
floor = median["floor 1M_100k"]
print(f"\nfloor for 1M_100k: {floor * 1e3:.1f} ms, {floor / median['wc -l 1000000']:.2f} times wc -l;"
      f" the tool takes {tool['1M_100k'] / floor:.2f} times the floor")
if "4M_100k" in tool:
    print(f"\ngrowth t(4M)/t(1M), 100k exclusions:        {tool['4M_100k'] / tool['1M_100k']:.2f}")
    print(f"growth t(1M excl)/t(100k excl), 1M symbols: {tool['1M_1M'] / tool['1M_100k']:.2f}")
print(f"\n{'memory':<10}{'file MB':>8}{'tool ms':>10}{'wc -l ms':>10}{'tool/wc':>9}{'peak KiB':>10}")
for name, size, rss in memory:
    t, wc = median["tool " + name], median["wc -l " + name]
    print(f"{name:<10}{int(size) / 1e6:>8.0f}{t * 1e3:>10.1f}{wc * 1e3:>10.1f}{t / wc:>9.2f}{int(rss):>10}")
print(f"line_256M gives the list of the map without the line: {same_list}")
PY
