#!/usr/bin/env bash
# The source-version rule of scripts/lib/debian-source.sh against a local
# repository (no network): apt's sources in a scratch apt configuration, a
# source package served in one version and listed but missing in another;
# binary packages in a dpkg database of its own (a renamed runtime package,
# names dpkg knows that are not installed).
#   tests/debian_source.sh SCRATCH_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$1
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
fail() { echo "debian source: $*" >&2; exit 1; }
command -v dpkg-source >/dev/null && command -v dpkg-scansources >/dev/null ||
  { echo "debian source: needs dpkg-dev"; exit 77; }

# The repository: zd-demo 2:1.0-1 built here; 2:1.0-1+u1 and 2:1.1-1 only listed.
repo=$scratch/repo
pool=$repo/pool
mkdir -p "$pool/zd-demo-1.0/debian/source" "$repo/dists/x/main/source"
(
  cd "$pool/zd-demo-1.0"
  echo "1.0" >debian/source/format
  printf 'Source: zd-demo\nMaintainer: Nobody <nobody@example.org>\n\nPackage: zd-demo\nArchitecture: all\nDescription: demo\n' \
    >debian/control
  printf 'zd-demo (2:1.0-1) unstable; urgency=low\n\n  * Demo.\n\n -- Nobody <nobody@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n' \
    >debian/changelog
  echo demo >README
)
(cd "$pool" && dpkg-source -b zd-demo-1.0 >/dev/null 2>&1) || fail "cannot build the fixture's source package"
rm -rf "$pool/zd-demo-1.0"
# dpkg-source -b names a native package after its version without the epoch.
[ -f "$pool/zd-demo_1.0-1.dsc" ] || fail "the fixture has no .dsc: $(ls "$pool")"
sources=$repo/dists/x/main/source/Sources
(cd "$repo" && dpkg-scansources pool 2>/dev/null) >"$sources.one"
[ -s "$sources.one" ] || fail "dpkg-scansources listed nothing"
{
  cat "$sources.one"
  echo
  sed -e 's/^Version: .*/Version: 2:1.0-1+u1/' -e 's/zd-demo_1\.0-1\./zd-demo_1.0-1+u1./' "$sources.one"
  echo
  sed -e 's/^Version: .*/Version: 2:1.1-1/' -e 's/zd-demo_1\.0-1\./zd-demo_1.1-1./' "$sources.one"
} >"$sources"
rm "$sources.one"
{
  printf 'Suite: x\nCodename: x\nComponents: main\nDate: Thu, 01 Jan 2026 00:00:00 UTC\nSHA256:\n'
  printf ' %s %s main/source/Sources\n' "$(sha256sum <"$sources" | cut -d' ' -f1)" "$(stat -c %s "$sources")"
} >"$repo/dists/x/Release"

# apt's configuration: the repository as a deb822 entry, a disabled stanza and
# a one-line entry of a repository that does not exist.
etc=$scratch/etc
mkdir -p "$etc/sources.list.d" "$etc/apt.conf.d" "$etc/preferences.d" "$etc/trusted.gpg.d"
cat >"$etc/sources.list.d/local.sources" <<EOF
Types: deb
URIs: file:$repo
Suites: x
Components: main
Trusted: yes

Types: deb
Enabled: no
URIs: file:$scratch/nowhere-disabled
Suites: x
Components: main
EOF
echo "deb [trusted=yes] file:$scratch/nowhere x main" >"$etc/sources.list"
echo "deb file:$scratch/never x main" >"$etc/sources.list.d/off.list.disabled"
echo "Dir::Etc \"$etc/\";" >"$scratch/apt.conf"
export APT_CONFIG=$scratch/apt.conf

. "$here/../scripts/lib/debian-source.sh"
fetch() {  # fetch CASE PACKAGE: runs the fetch into CASE/, its lines in CASE.err
  local status=0
  debian_source_fetch "$scratch/$1" "$2" 2>"$scratch/$1.err" || status=$?
  echo $status
}

# The wanted version served: taken as it is.
[ "$(fetch exact zd-demo=2:1.0-1)" = 0 ] || fail "2:1.0-1: $(cat "$scratch/exact.err")"
[ "$(cat "$scratch/exact/versions")" = "zd-demo 2:1.0-1 2:1.0-1" ] || fail "versions: $(cat "$scratch/exact/versions")"
[ -f "$scratch/exact/zd-demo/README" ] || fail "the source tree is not unpacked"
grep -q 'zd-demo 2:1.0-1: the version asked for' "$scratch/exact.err" || fail "$(cat "$scratch/exact.err")"
# The missing repository is skipped with a line; the disabled ones are not read.
grep -q "skipped: .*nowhere " "$scratch/exact.err" || fail "no line for the missing repository"
! grep -q 'nowhere-disabled\|never' "$scratch/exact.err" || fail "a disabled entry was read"

# Listed but not served: the same upstream version instead, saying so; never
# 2:1.1-1, which is newer but of another upstream version.
[ "$(fetch listed zd-demo=2:1.0-1+u1)" = 0 ] || fail "2:1.0-1+u1: $(cat "$scratch/listed.err")"
[ "$(cat "$scratch/listed/versions")" = "zd-demo 2:1.0-1 2:1.0-1+u1" ] ||
  fail "versions: $(cat "$scratch/listed/versions")"
grep -q 'zd-demo 2:1.0-1: .*lists but does not serve; the same upstream version instead' "$scratch/listed.err" ||
  fail "$(cat "$scratch/listed.err")"

# Not listed, same upstream: taken the same way. Another upstream: refused.
[ "$(fetch unlisted zd-demo=2:1.0-2)" = 0 ] || fail "2:1.0-2: $(cat "$scratch/unlisted.err")"
grep -q 'zd-demo 2:1.0-1: .*does not list; the same upstream version instead' "$scratch/unlisted.err" ||
  fail "$(cat "$scratch/unlisted.err")"
[ "$(fetch other zd-demo=2:1.2-1)" = 69 ] || fail "2:1.2-1 was not refused: $(cat "$scratch/other.err")"
grep -q 'serves no source of 2:1.2-1 nor of its upstream version 2:1.2 (it lists: 2:1.1-1 2:1.0-1+u1 2:1.0-1)' \
  "$scratch/other.err" || fail "$(cat "$scratch/other.err")"
[ "$(fetch epoch zd-demo=1.0-1)" = 69 ] || fail "1.0-1 (no epoch) was taken for 2:1.0-1"

# Binary packages, as a dpkg database of its own records them: the runtime
# package renamed (libzd-demo1 -> libzd-demo1t64, as Debian 13 did), the
# development package keeping its name; both binary-only rebuilds (+b1) of
# the source version. The old name is still known to dpkg, not installed
# (dpkg-query -W exits 0 for it), as is one removed with its configuration
# files kept.
admin=$scratch/dpkg
mkdir -p "$admin/info" "$admin/updates"
: >"$admin/available"
arch=$(dpkg --print-architecture)
{
  for p in libzd-demo1t64 libzd-demo-dev; do
    printf 'Package: %s\nStatus: install ok installed\nArchitecture: %s\nSource: zd-demo (2:1.0-1)\nVersion: 2:1.0-1+b1\nDescription: demo\n\n' "$p" "$arch"
  done
  printf 'Package: libzd-demo1\nStatus: unknown ok not-installed\nArchitecture: %s\nVersion: 2:1.0-1\nDescription: demo\n\n' "$arch"
  printf 'Package: libzd-gone\nStatus: deinstall ok config-files\nArchitecture: %s\nSource: zd-demo\nVersion: 2:1.0-1\nDescription: demo\n' "$arch"
} >"$admin/status"
export DPKG_ADMINDIR=$admin
dpkg-query -W libzd-demo1 >/dev/null 2>&1 || fail "the fixture's dpkg does not know libzd-demo1"

# The development package gives the source package and its version.
[ "$(debian_source_installed libzd-demo-dev)" = "zd-demo 2:1.0-1" ] ||
  fail "libzd-demo-dev: '$(debian_source_installed libzd-demo-dev)'"
[ "$(fetch renamed libzd-demo-dev)" = 0 ] || fail "libzd-demo-dev: $(cat "$scratch/renamed.err")"
[ "$(cat "$scratch/renamed/versions")" = "zd-demo 2:1.0-1 2:1.0-1" ] ||
  fail "versions: $(cat "$scratch/renamed/versions")"
grep -q 'zd-demo 2:1.0-1: the libzd-demo-dev version installed here' "$scratch/renamed.err" ||
  fail "$(cat "$scratch/renamed.err")"

# Known to dpkg but not installed, removed, unknown: refused, saying so.
for p in libzd-demo1 libzd-gone zd-no-such-package; do
  ! debian_source_installed "$p" >/dev/null || fail "$p counts as installed"
  [ "$(fetch "missing-$p" "$p")" = 69 ] || fail "$p was not refused"
  grep -q "$p is not installed" "$scratch/missing-$p.err" || fail "$(cat "$scratch/missing-$p.err")"
done
echo "debian source: the rule holds on the local repository"
