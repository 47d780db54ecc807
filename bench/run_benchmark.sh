#!/usr/bin/env bash
# Times the converter side by side with `wc -l` over the same generated map
# and with a floor program (bench/floor.cpp, built static: both inputs read
# once, a list of the same size written and renamed, no parsing), shows the
# tool's time over the floor's for every case, and measures its peak memory.
# Cases: 10k symbols with 30k exclusion lines, 1M with 100k, 1M with 1M;
# --growth adds 4M with 100k. Two more cases show that memory does not follow
# the longest line: a 1 GiB file of zero bytes (one line whose text ends at
# its first byte), and the 10k map behind a 256 MiB line that comes before
# the marker, whose list must be the one of the map alone. --huge adds a map
# of more than 2 GiB of symbol lines (the 4M map ten times over), timed in a
# few runs.
#   usage: bash bench/run_benchmark.sh [--growth] [--huge]
# Needs cmake, g++ (or $CXX) with C++17, hyperfine, GNU time at /usr/bin/time
# and python3; on Debian: apt-get install cmake g++ hyperfine time python3
set -euo pipefail

growth=false
huge=false
for argument in "$@"; do
  case "$argument" in
    --growth) growth=true ;;
    --huge) huge=true ;;
    *) echo "usage: bash bench/run_benchmark.sh [--growth] [--huge]" >&2; exit 2 ;;
  esac
done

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
# Static, as the tool is: a dynamic floor would start slower than the tool.
"$cxx" -std=c++17 -O2 -static -o "$build/floor" "$repo/bench/floor.cpp"
tool=$build/tarvok_ca78k0r
gen=$build/generate_map
floor=$build/floor

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Each case: name, map symbols, exclusion lines. Fixed seeds keep the inputs
# identical from run to run and machine to machine.
cases=("10k_30k 10000 30000" "1M_100k 1000000 100000" "1M_1M 1000000 1000000")
$growth && cases+=("4M_100k 4000000 100000")

commands=()
summary=()
for entry in "${cases[@]}"; do
  read -r name symbols lines <<<"$entry"
  map=$tmp/map_$symbols.map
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
  commands+=(-n "floor $name" "$floor $tmp/$name.excl $map $tmp/floor.out $(stat -c %s "$tmp/$name.out")")
  sizes=$(stat -c %s "$map"):$(stat -c %s "$tmp/$name.excl")
  summary+=("$name:$symbols:$sizes:$(tail -n 1 "$tmp/$name.rss")")
done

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
  commands+=(-n "floor $name" "$floor $tmp/10k_30k.excl $tmp/$file $tmp/floor.out $(stat -c %s "$tmp/$name.out")")
  memory+=("$name:$(stat -c %s "$tmp/$file"):$(tail -n 1 "$tmp/$name.rss")")
done
# The long line lies before the marker: the list is the map's own.
same_list=no
cmp -s "$tmp/line_256M.out" "$tmp/10k_30k.out" && same_list=yes

# One hyperfine run for all commands, so they share the machine's state. No
# shell (-N): the small case takes milliseconds and a shell would blur it.
hyperfine -N --warmup 3 --min-runs 20 --export-json "$tmp/times.json" "${commands[@]}"

# The huge map, in a few runs of its own: tool, floor and wc -l side by side.
huge_row=()
if $huge; then
  map_4M=$tmp/map_4000000.map
  [ -f "$map_4M" ] || "$gen" map 4000000 1 "$map_4M"
  [ -f "$tmp/4M_100k.excl" ] || "$gen" exclusions 100000 2 4000000 1 "$tmp/4M_100k.excl"
  echo "writing the 4M map ten times over" >&2
  for copy in 1 2 3 4 5 6 7 8 9 10; do cat "$map_4M"; done >"$tmp/huge.map"
  /usr/bin/time -f %M -o "$tmp/huge.rss" "$tool" "-R$tmp/4M_100k.excl" "$tmp/huge.map" "$tmp/huge.out"
  hyperfine -N --warmup 1 --runs 5 --export-json "$tmp/huge.json" \
    -n "wc -l huge" "wc -l $tmp/huge.map" \
    -n "tool huge" "$tool -R$tmp/4M_100k.excl $tmp/huge.map $tmp/huge.out" \
    -n "floor huge" "$floor $tmp/4M_100k.excl $tmp/huge.map $tmp/floor.out $(stat -c %s "$tmp/huge.out")"
  huge_row=("$tmp/huge.json" "$(stat -c %s "$tmp/huge.map")" "$(tail -n 1 "$tmp/huge.rss")" \
            "$(wc -l <"$tmp/huge.out")")
fi

python3 - "$tmp/times.json" "$same_list" "${memory[@]}" -- "${summary[@]}" -- "${huge_row[@]}" <<'PY'
import json, sys
median = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
same_list = sys.argv[2]
first = sys.argv.index("--")
second = sys.argv.index("--", first + 1)
memory = [arg.split(":") for arg in sys.argv[3:first]]
rows = [arg.split(":") for arg in sys.argv[first + 1:second]]
huge = sys.argv[second + 1:]
print(f"\n{'case':<9}{'map MB':>8}{'excl MB':>9}{'tool ms':>9}{'wc -l ms':>10}{'floor ms':>10}"
      f"{'tool/wc':>9}{'floor/wc':>10}{'tool/floor':>12}{'peak KiB':>10}")
tool = {}
for name, symbols, map_size, excl_size, rss in rows:
    tool[name] = median["tool " + name]
    wc = median["wc -l " + symbols]
    floor = median["floor " + name]
    print(f"{name:<9}{int(map_size) / 1e6:>8.1f}{int(excl_size) / 1e6:>9.2f}"
          f"{tool[name] * 1e3:>9.1f}{wc * 1e3:>10.1f}{floor * 1e3:>10.1f}"
          f"{tool[name] / wc:>9.2f}{floor / wc:>10.2f}{tool[name] / floor:>12.2f}{int(rss):>10}")
print(f"\ngrowth t(1M excl)/t(100k excl), 1M symbols: {tool['1M_1M'] / tool['1M_100k']:.2f}")
if "4M_100k" in tool:
    print(f"growth t(4M)/t(1M), 100k exclusions:        {tool['4M_100k'] / tool['1M_100k']:.2f}")
print(f"\n{'memory':<10}{'file MB':>8}{'tool ms':>10}{'wc -l ms':>10}{'floor ms':>10}{'tool/wc':>9}"
      f"{'tool/floor':>12}{'peak KiB':>10}")
for name, size, rss in memory:
    t, wc, floor = median["tool " + name], median["wc -l " + name], median["floor " + name]
    print(f"{name:<10}{int(size) / 1e6:>8.0f}{t * 1e3:>10.1f}{wc * 1e3:>10.1f}{floor * 1e3:>10.1f}"
          f"{t / wc:>9.2f}{t / floor:>12.2f}{int(rss):>10}")
print(f"line_256M gives the list of the map without the line: {same_list}")
if huge:
    times = {r["command"]: r["median"] for r in json.load(open(huge[0]))["results"]}
    t, wc, floor = times["tool huge"], times["wc -l huge"], times["floor huge"]
    print(f"\nhuge map, 4M map ten times over: {int(huge[1]) / 1e9:.2f} GB, {huge[3]} list lines;"
          f" tool {t:.2f} s, wc -l {wc:.2f} s, floor {floor:.2f} s;"
          f" tool/wc {t / wc:.2f}, tool/floor {t / floor:.2f}; peak {huge[2]} KiB")
PY
