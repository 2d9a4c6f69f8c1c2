#!/usr/bin/env bash
# Installs the relay inside an application folder (ZORVANE_APP_DIR) and runs
# it the way users set it up, through a symbolic link on the PATH: the relay
# resolves the link, finds the application two folders above itself and
# starts it. The demo application stands in for the real one. BUILD_DIR is
# reconfigured for the install and restored afterwards; nothing is rebuilt.
# Usage: app_folder_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
[[ -x $build/app/Zorvane ]] || { echo "build the demo application first"; exit 1; }
tmp=$(mktemp -d)
restore() {
  cmake -S "$src" -B "$build" -U ZORVANE_APP_DIR >/dev/null
  rm -rf "$tmp"
}
trap restore EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cmake -S "$src" -B "$build" -D ZORVANE_APP_DIR=opt/Zorvane >/dev/null &&
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || { echo "FAIL install"; exit 1; }
app=$tmp/prefix/opt/Zorvane
[[ -x $app/resources/bin/zorvane ]] || fail "no relay in $app/resources/bin"
[[ ! -e $tmp/prefix/bin/zorvane ]] || fail "the relay went to bin/ too"

# The application, made to end by itself soon after the test.
printf '#!/bin/sh\nexec "%s" "$@" --idle-exit=5\n' "$(realpath "$build/app/Zorvane")" >"$app/Zorvane"
chmod +x "$app/Zorvane"
mkdir "$tmp/bin" && ln -s "$app/resources/bin/zorvane" "$tmp/bin/zorvane"
out=$(cd / && PATH=$tmp/bin:$PATH MUROX_CLI_USERDATA=$tmp/data zorvane echo started through the link 2>&1)
[[ "$out" == "started through the link" ]] || fail "zorvane echo through the link: $out"
# zorvane-ssh through a link finds its remote part, and goes on to ask ssh,
# which refuses the option; its control folder goes into the test's home.
ln -s "$app/resources/bin/zorvane-ssh" "$tmp/bin/zorvane-ssh"
env -u XDG_RUNTIME_DIR HOME="$tmp" PATH="$tmp/bin:$PATH" zorvane-ssh --stop host -o NoSuchOption=x 2>/dev/null
[[ $? -eq 2 ]] || fail "zorvane-ssh through a link does not find its remote part"

((failures == 0)) || exit 1
echo "application folder: every check passed"
