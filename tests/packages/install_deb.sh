#!/usr/bin/env bash
# Installs the .deb with dpkg and checks that `tarvok_ca78k0r -V` and
# `man tarvok_ca78k0r` work, then removes it again.
#
#   install_deb.sh BUILD_DIR
#
# On CI's own throwaway machine (root, and CI set in the environment, as CI
# services do) the package goes into the system itself. Anywhere else it is
# installed with dpkg into a scratch root, so that a developer's machine is
# left as it was.
set -euo pipefail
build=$(cd "$1" && pwd)
deb=$(ls "$build"/tarvok-ca78k0r_*.deb)
# The -V banner is fixed text, not the package's version.
expected_banner=$(. "$(dirname "$0")/../lib.sh" && echo "$version_banner")
# Slim container images tell dpkg to drop manual pages and documents; this
# package's own are wanted.
keep=(--path-include=/usr/share/man/man1 --path-include=/usr/share/man/man1/tarvok_ca78k0r.1.gz
  --path-include=/usr/share/doc/tarvok-ca78k0r --path-include='/usr/share/doc/tarvok-ca78k0r/*')

if [ "$(id -u)" = 0 ] && [ -n "${CI:-}" ]; then
  root=
  dpkg "${keep[@]}" -i "$deb"
  trap 'dpkg -r tarvok-ca78k0r >/dev/null' EXIT
  program=$(command -v tarvok_ca78k0r)
  man_command=(man)
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/status"
  dpkg --root="$root" --log=/dev/null --force-not-root "${keep[@]}" -i "$deb"
  program=$root/usr/bin/tarvok_ca78k0r
  man_command=(env MANPATH="$root/usr/share/man" man)
fi

failed=0
[ "$program" = "$root/usr/bin/tarvok_ca78k0r" ] || { echo "FAIL: the program is $program"; failed=1; }
banner=$("$program" -V 2>&1)
[ "$banner" = "$expected_banner" ] || { echo "FAIL: -V gives '$banner'"; failed=1; }
page=$(LC_ALL=C.UTF-8 "${man_command[@]}" -P cat tarvok_ca78k0r 2>&1) || true
grep -q 'tarvok_ca78k0r - convert a 78K0R link map into a variable list' <<<"$page" ||
  { echo "FAIL: man tarvok_ca78k0r shows:"; echo "$page" | head -5; failed=1; }
[ "$failed" = 0 ] && echo "PASS installed ${root:+into a scratch root }from $(basename "$deb"): $banner, man page"
exit "$failed"
