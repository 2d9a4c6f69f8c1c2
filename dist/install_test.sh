#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what came out:
# exactly the relay, zorvane-ssh, their manual pages and the completions, all
# usable there.
# Usage: install_test.sh BUILD_DIR VERSION RELAY_DIR
set -uo pipefail
source "$(dirname "$0")/../tests/skip.sh"
need Ship.InstallIntoPrefix man man-db
build=$1 version=$2 relay_dir=$3
[[ $relay_dir != /* ]] ||
  skip Ship.InstallIntoPrefix "the relay is configured to go to $relay_dir, outside any temporary prefix"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL cmake --install"; exit 1; }

want="$relay_dir/zorvane
$relay_dir/zorvane-ssh
share/bash-completion/completions/zorvane
share/fish/vendor_completions.d/zorvane.fish
share/man/man1/zorvane-ssh.1
share/man/man1/zorvane.1
share/zorvane/zorvane-ssh-remote.sh
share/zsh/site-functions/_zorvane"
got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[[ "$got" == "$want" ]] || fail "installed files: want
$want
got
$got"

relay=$prefix/$relay_dir/zorvane
export MUROX_CLI_USERDATA=$tmp/data
# Output that is not a terminal turns the relay's own output into JSON.
version_line=$("$relay" --version)
[[ "$version_line" == "{\"relay\":\"$version\"}" ]] || fail "--version: $version_line"
report=$("$relay" --no-launch echo hi 2>&1 >"$tmp/out")
status=$?
[[ $status -eq 3 && "$report" == '{"error":{"code":"UNAVAILABLE","message":"Zorvane is not running."'* ]] ||
  fail "--no-launch without the application: status $status, $report"

[[ $("$prefix/$relay_dir/zorvane-ssh" --help) == *--remote-data* ]] || fail "zorvane-ssh --help"
# It finds its remote part, and goes on to ask ssh, which refuses the option;
# its control folder goes into the test's home, not the runtime folder.
env -u XDG_RUNTIME_DIR HOME="$tmp" "$prefix/$relay_dir/zorvane-ssh" --stop host -o NoSuchOption=x 2>/dev/null
[[ $? -eq 2 ]] || fail "zorvane-ssh does not find its remote part"

# man finds the pages by name below the prefix and renders them.
for page in zorvane zorvane-ssh; do
  MANWIDTH=80 man -M "$prefix/share/man" $page 2>&1 | grep -q "^EXIT STATUS" || fail "man -M PREFIX/share/man $page"
done
bash --norc -c 'source "$1" && complete -p zorvane' - "$prefix/share/bash-completion/completions/zorvane" >/dev/null ||
  fail "the bash completion does not register"

((failures == 0)) || exit 1
echo "install: every check passed"
