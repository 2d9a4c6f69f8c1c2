#!/usr/bin/env bash
# Builds the Debian package, checks its metadata, runs lintian on it (any
# error fails), unpacks it into a temporary root and runs the relay from there.
# Usage: deb_test.sh BUILD_DIR VERSION [ARCHITECTURE]
# (the package's Debian architecture; by default the machine's)
set -uo pipefail
source "$(dirname "$0")/../tests/skip.sh"
need Ship.DebianPackage file file dpkg-shlibdeps dpkg-dev lintian lintian man man-db
build=$1 version=$2 arch=${3:-$(dpkg --print-architecture)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; echo "FAIL cpack"; exit 1; }
debs=("$tmp"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL want one .deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == zorvane ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version), want $version"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture: $(field Architecture), want $arch"
[[ "$(field Section)" == utils ]] || fail "Section: $(field Section)"
[[ -n "$(field Maintainer)" ]] || fail "no Maintainer"
[[ "$(field Description)" == "command-line relay of the Zorvane desktop application"* ]] || fail "Description: $(field Description)"

want="./usr/bin/zorvane
./usr/bin/zorvane-ssh
./usr/share/bash-completion/completions/zorvane
./usr/share/doc/zorvane/changelog.gz
./usr/share/doc/zorvane/copyright
./usr/share/fish/vendor_completions.d/zorvane.fish
./usr/share/lintian/overrides/zorvane
./usr/share/man/man1/zorvane-ssh.1.gz
./usr/share/man/man1/zorvane.1.gz
./usr/share/zorvane/zorvane-ssh-remote.sh
./usr/share/zsh/vendor-completions/_zorvane"
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[[ "$got" == "$want" ]] || fail "package contents: want
$want
got
$got"

# Errors fail; whatever else lintian says is shown (but its warning against
# running as root, which CI does).
# lintian leaves files in its temporary folder: this test's own.
lint=$(TMPDIR=$tmp lintian --fail-on error "$deb" 2>&1)
lint_status=$?
grep -v "^running with root privileges" <<<"$lint"
((lint_status == 0)) || fail "lintian finds errors"
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/zorvane/changelog.gz | gunzip | head -1)
[[ "$changelog" == "zorvane ($version) "* ]] || fail "the changelog's latest entry is not $version: $changelog"

dpkg-deb -x "$deb" "$tmp/root" || { echo "FAIL dpkg-deb -x"; exit 1; }
# A static relay needs no library; a dynamic one names the C and C++ libraries.
if file -b "$tmp/root/usr/bin/zorvane" | grep -q "dynamically linked"; then
  [[ "$(field Depends)" == *libc6* && "$(field Depends)" == *libstdc++6* ]] || fail "Depends: $(field Depends)"
else
  [[ -z "$(field Depends)" ]] || fail "Depends of a static relay: $(field Depends)"
fi
[[ "$(field Suggests)" == openssh-client ]] || fail "Suggests: $(field Suggests), want openssh-client (zorvane-ssh)"
# Into a pipe the version line is JSON.
out=$(MUROX_CLI_USERDATA=$tmp/data "$tmp/root/usr/bin/zorvane" --version)
[[ "$out" == "{\"relay\":\"$version\"}" ]] || fail "the unpacked relay says: $out"
for page in zorvane zorvane-ssh; do
  MANWIDTH=80 man -l "$tmp/root/usr/share/man/man1/$page.1.gz" 2>&1 | grep -q "^EXIT STATUS" ||
    fail "the unpacked manual page $page.1.gz does not render"
done
[[ $("$tmp/root/usr/bin/zorvane-ssh" --help) == *--remote-data* ]] || fail "the unpacked zorvane-ssh --help"
# It finds its remote part, and goes on to ask ssh, which refuses the option;
# its control folder goes into the test's home, not the runtime folder.
env -u XDG_RUNTIME_DIR HOME="$tmp" "$tmp/root/usr/bin/zorvane-ssh" --stop host -o NoSuchOption=x 2>/dev/null
[[ $? -eq 2 ]] || fail "the unpacked zorvane-ssh does not find its remote part"
(cd "$tmp/root" && md5sum --quiet -c <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./md5sums)) >/dev/null ||
  fail "md5sums do not match the files"

((failures == 0)) || exit 1
echo "Debian package $(basename "$deb"): every check passed"
