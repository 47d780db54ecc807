#!/usr/bin/env bash
# Makes the packages of a configured and built tree with CPack and checks
# what each one holds.
#
#   check_packages.sh linux BUILD_DIR     the tar.gz and the .deb
#   check_packages.sh windows BUILD_DIR   the zip (built with mingw-w64)
set -u
kind=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$2" && pwd) || exit 2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# The -V banner is fixed text, not the package's version.
banner=$(. "$repo/tests/lib.sh" && echo "$version_banner")
work=$(mktemp -d "${TMPDIR:-/tmp}/packages.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

# The sorted list of files under DIR, relative to it.
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

expect_files() {
  local what=$1 dir=$2 expected=$3
  local actual
  actual=$(files_under "$dir")
  if [ "$actual" != "$expected" ]; then
    fail "$what holds other files than expected:"
    diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /'
  fi
}

expect_same() {
  cmp -s "$2" "$3" || fail "$1: $(basename "$3") differs from $2"
}

# Every file that a text in DIR refers to is there: the relative targets of
# its Markdown links, and the paths under examples/ and docs/ that it names.
expect_references_resolve() {
  local what=$1 text=$2 dir target
  [ -f "$text" ] || return 0  # missing, and reported as such
  dir=$(dirname "$text")
  while IFS= read -r target; do
    [ -e "$dir/$target" ] || fail "$what: $(basename "$text") refers to $target, which is not there"
  done < <({
    grep -o '](\([^)#:]*\))' "$text" | sed 's/^](//; s/)$//'
    grep -o '`\(examples\|docs\)/[^` ]*`' "$text" | tr -d '`'
  } | sort -u)
}

# Every line ends with CR LF: no LF without a CR before it.
expect_crlf() {
  local file=$1
  if [ ! -s "$file" ] || LC_ALL=C grep -q $'[^\r]$' "$file" || LC_ALL=C grep -q '^$' "$file" ||
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
    fail "$(basename "$file") does not end every line with CR LF"
  fi
}

check_linux_tree() {
  local what=$1 root=$2 doc=$3
  local program=$root/bin/tarvok_ca78k0r
  if readelf -S "$program" 2>/dev/null | grep -q '\.symtab'; then
    fail "$what: the program is not stripped"
  fi
  local said
  said=$("$program" -V 2>&1)
  [ "$said" = "$banner" ] || fail "$what: -V gives '$said', expected '$banner'"
  if readelf -S "$program" 2>/dev/null | grep -q '\.comment'; then
    fail "$what: the program keeps its .comment section"
  fi
  expect_same "$what" "$repo/LICENSE" "$root/$doc/copyright"
  expect_same "$what" "$repo/CHANGELOG.md" "$root/$doc/CHANGELOG.md"
  expect_same "$what" "$repo/docs/DEVELOPING.md" "$root/$doc/docs/DEVELOPING.md"
  local example
  for example in sample.map sample.exclude sample.lst; do
    expect_same "$what" "$repo/examples/$example" "$root/$doc/examples/$example"
  done
  # The README as in the sources, its link to the license renamed.
  cmp -s <(sed 's/\[copyright\](copyright)/[LICENSE](LICENSE)/' "$root/$doc/README.md") "$repo/README.md" ||
    fail "$what: README.md is not the README with the license as copyright"
  expect_references_resolve "$what" "$root/$doc/README.md"
  expect_references_resolve "$what" "$root/$doc/docs/DEVELOPING.md"
  # The example of the quick start, run where the examples are installed.
  (cd "$root/$doc" && "$program" -Rexamples/sample.exclude examples/sample.map "$work/sample.lst" \
    2>/dev/null) &&
    cmp -s "$work/sample.lst" "$root/$doc/examples/sample.lst" ||
    fail "$what: the installed examples do not give examples/sample.lst"
  gzip -dc "$root/share/man/man1/tarvok_ca78k0r.1.gz" >"$work/page.1" ||
    fail "$what: the manual page is not gzipped"
  expect_same "$what" "$repo/doc/tarvok_ca78k0r.1" "$work/page.1"
  # Debian's changelog, which a native package must have, names this
  # version and points to CHANGELOG.md.
  gzip -dc "$root/$doc/changelog.gz" >"$work/changelog" 2>/dev/null ||
    fail "$what: changelog.gz is not gzipped"
  local changelog_version
  changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)
  [ "$changelog_version" = "$version" ] ||
    fail "$what: changelog.gz gives version '$changelog_version', expected $version"
  grep -q 'CHANGELOG\.md' "$work/changelog" || fail "$what: changelog.gz does not point to CHANGELOG.md"
  grep -qx 'tarvok-ca78k0r: statically-linked-binary \[usr/bin/tarvok_ca78k0r\]' \
    "$root/share/lintian/overrides/tarvok-ca78k0r" 2>/dev/null ||
    fail "$what: no lintian override for the static program"
}

linux() {
  local doc=share/doc/tarvok-ca78k0r
  local tree="bin/tarvok_ca78k0r
$doc/CHANGELOG.md
$doc/README.md
$doc/changelog.gz
$doc/copyright
$doc/docs/DEVELOPING.md
$doc/examples/sample.exclude
$doc/examples/sample.lst
$doc/examples/sample.map
share/lintian/overrides/tarvok-ca78k0r
share/man/man1/tarvok_ca78k0r.1.gz"
  (cd "$build" && cpack -G "TGZ;DEB" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; return; }

  local tgz=$build/tarvok_ca78k0r-$version-Linux.tar.gz
  mkdir "$work/tgz"
  tar -xzf "$tgz" -C "$work/tgz" || { fail "cannot unpack $tgz"; return; }
  local top
  top=$(ls "$work/tgz")
  [ "$top" = "tarvok_ca78k0r-$version-Linux" ] || fail "tar.gz: top folder is '$top'"
  expect_files "tar.gz" "$work/tgz/$top" "$tree"
  check_linux_tree "tar.gz" "$work/tgz/$top" "$doc"

  local deb
  deb=$(ls "$build"/tarvok-ca78k0r_"$version"_*.deb) || { fail "no .deb"; return; }
  dpkg-deb -x "$deb" "$work/deb" || { fail "cannot unpack $deb"; return; }
  expect_files ".deb" "$work/deb/usr" "$tree"
  check_linux_tree ".deb" "$work/deb/usr" "$doc"
  local field value
  for field in Package:tarvok-ca78k0r Version:"$version" Section:devel Maintainer: Description: Architecture:; do
    value=$(dpkg-deb -f "$deb" "${field%%:*}")
    [ -n "$value" ] || fail ".deb: no ${field%%:*} field"
    [ -z "${field#*:}" ] || [ "$value" = "${field#*:}" ] ||
      fail ".deb: ${field%%:*} is '$value', expected '${field#*:}'"
  done
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || fail ".deb: no long description"
  # Not a single tag, down to the pedantic ones; the overrides that the
  # package ships count.
  if ! command -v lintian >/dev/null; then
    fail ".deb: lintian is not installed (apt-get install lintian)"
  else
    local tags
    tags=$(lintian --pedantic --display-info --display-experimental "$deb" 2>"$work/lintian.err")
    [ -z "$tags" ] || { fail ".deb: lintian reports:"; echo "$tags" | sed 's/^/  /'; }
    grep -v 'running with root privileges' "$work/lintian.err" | sed 's/^/  lintian: /'
  fi
  [ "$failed" = 0 ] && echo "PASS Linux packages: $(basename "$tgz"), $(basename "$deb")"
}

windows() {
  (cd "$build" && cpack -G ZIP >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; return; }
  local zip=$build/tarvok_ca78k0r-$version-win64.zip
  mkdir "$work/zip"
  (cd "$work/zip" && unzip -q "$zip") || { fail "cannot unpack $zip"; return; }
  local top=$work/zip/tarvok_ca78k0r-$version-win64
  [ -d "$top" ] || { fail "zip: no top folder tarvok_ca78k0r-$version-win64"; return; }
  expect_files "zip" "$top" "CHANGELOG.txt
LICENSE.txt
README.txt
examples/sample.exclude
examples/sample.lst
examples/sample.map
tarvok_ca78k0r.exe"
  expect_crlf "$top/README.txt"
  expect_crlf "$top/LICENSE.txt"
  expect_crlf "$top/CHANGELOG.txt"
  cmp -s <(tr -d '\r' <"$top/LICENSE.txt") "$repo/LICENSE" || fail "zip: LICENSE.txt is not the license"
  # UTF-8 with a byte order mark, as README.txt, so that Notepad reads it so.
  cmp -s <(tr -d '\r' <"$top/CHANGELOG.txt") <(printf '\xef\xbb\xbf'; cat "$repo/CHANGELOG.md") ||
    fail "zip: CHANGELOG.txt is not the changelog with a byte order mark"
  grep -q "tarvok_ca78k0r $version for Windows" "$top/README.txt" || fail "zip: README.txt names no version"
  local example
  for example in sample.map sample.exclude sample.lst; do
    expect_same "zip" "$repo/examples/$example" "$top/examples/$example"
  done
  if x86_64-w64-mingw32-objdump -t "$top/tarvok_ca78k0r.exe" | grep -q '^\['; then
    fail "zip: the .exe is not stripped"
  fi
  python3 "$repo/tests/windows/version_resource.py" "$top/tarvok_ca78k0r.exe" "$version" ||
    fail "zip: version resource"
  [ "$failed" = 0 ] && echo "PASS Windows package: $(basename "$zip")"
}

case "$kind" in
  linux) linux ;;
  windows) windows ;;
  *) echo "usage: check_packages.sh linux|windows BUILD_DIR" >&2; exit 2 ;;
esac
exit "$failed"
