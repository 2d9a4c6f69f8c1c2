#!/usr/bin/env bash
# The README's setup commands as a new user meets them, with stand-ins for
# the system's tools (id, sudo, dpkg-query, apt-get, cmake, ninja) on a PATH
# of their own, and a copy of ./run-demo in a checkout of its own:
# .ci/install-packages for an ordinary user without sudo or refused by it,
# and for root; ./run-demo on a fresh checkout called twice at once (the
# second says that it waits for the first's build), the build's stamp, its
# first-build notice, an older generator's Makefile, and a data folder that
# is another user's or on a read-only file system.
#   setup_test.sh SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/skip.sh"
src=$1
failures=0
check() {  # NAME WANT GOT
  if [[ $2 == "$3" ]]; then echo "ok   $1"; else
    printf 'FAIL %s\n  want: %q\n  got:  %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
# A file's lines on one line, between spaces.
lines() {  # FILE
  local all
  mapfile -t all <"$1"
  echo "${all[*]}"
}
contains() {  # NAME TEXT PART
  if [[ $2 == *"$3"* ]]; then echo "ok   $1"; else
    printf 'FAIL %s\n  %q\n  does not contain %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fakes=$tmp/bin
mkdir -p "$fakes"
# Only these of the system's tools, so that its own sudo stays out of sight.
for tool in bash sh awk sort comm dirname cat mkdir rmdir rm chmod find touch mv flock mktemp stat sleep env grep nproc; do
  ln -s "$(command -v $tool)" "$fakes/$tool"
done
fake() {  # NAME BODY
  printf '#!/bin/bash\n%s\n' "$2" >"$fakes/$1"
  chmod +x "$fakes/$1"
}
# id -u says FAKE_UID; dpkg-query knows the packages of FAKE_INSTALLED
# ("all" or none); apt-get and sudo say what they were asked, sudo fails with
# FAKE_SUDO_STATUS.
fake id 'echo "$FAKE_UID"'
fake dpkg-query 'shift 2; [[ $FAKE_INSTALLED == all ]] || exit 1; printf "ii  %s\n" "$@"'
fake apt-get 'echo "apt-get $*" >>"$FAKE_LOG"'
run_packages() {  # UID TIER
  env -i PATH="$fakes" FAKE_UID="$1" FAKE_INSTALLED=none FAKE_LOG="$tmp/log" FAKE_SUDO_STATUS="${FAKE_SUDO_STATUS:-0}" \
    bash "$src/.ci/install-packages" "$2" 2>&1
}

# An ordinary user without sudo: one command for ./run-demo's packages and
# ./run-tests' alike, never a word of installing, nothing of CI's.
for tier in demo tests; do
  got=$(run_packages 1000 $tier)
  check "no sudo, $tier: exit status" 1 $?
  [[ $got != *Installing* ]]; check "no sudo, $tier: says nothing of installing" 0 $?
  commands=$(grep -c "su -c '" <<<"$got")
  check "no sudo, $tier: one root command" 1 "$commands"
  root=$(grep "su -c '" <<<"$got")
  for package in g++ ninja-build libgtest-dev lintian; do
    contains "no sudo, $tier: the command installs $package" "$root" " $package"
  done
  for package in openssh-server clang-14 valgrind; do
    [[ $root != *" $package"* ]]; check "no sudo, $tier: the command leaves out $package" 0 $?
  done
  contains "no sudo, $tier: says why" "$got" "Nothing was installed: sudo is not installed."
done
demo=$(run_packages 1000 demo) tests=$(run_packages 1000 tests)
check "no sudo: the same command for both" "$(grep "su -c" <<<"$demo")" "$(grep "su -c" <<<"$tests")"

# sudo that refuses: the same stop.
fake sudo 'echo "sudo $*" >>"$FAKE_LOG"; exit "$FAKE_SUDO_STATUS"'
got=$(FAKE_SUDO_STATUS=1 run_packages 1000 demo)
check "sudo refused: exit status" 1 $?
contains "sudo refused: says why" "$got" "Nothing was installed: the install through sudo failed (status 1)."
check "sudo refused: one root command" 1 "$(grep -c "su -c '" <<<"$got")"
rm "$fakes/sudo"

# Root installs what the tier needs, and says so.
: >"$tmp/log"
got=$(run_packages 0 demo)
check "root: exit status" 0 $?
contains "root: says what it installs" "$got" "Installing the missing Debian packages: cmake g++ ninja-build"
contains "root: runs apt-get" "$(cat "$tmp/log")" "install -y -q --no-install-recommends cmake g++ ninja-build"

# ./run-demo in a checkout of its own, with a cmake and a ninja that write
# what they did to a log and notice a second one at work in the same build
# folder; ninja builds only once FAKE_LOG.go is there.
checkout=$tmp/checkout
mkdir -p "$checkout/.ci" "$checkout/src" "$checkout/demo"
cp "$src/run-demo" "$checkout/"
cp "$src/.ci/install-packages" "$src/.ci/packages" "$src/.ci/lib.sh" "$checkout/.ci/"
touch "$checkout/CMakeLists.txt" "$checkout/CMakePresets.json" "$checkout/src/a.cc"
fake cmake 'mkdir -p build && touch build/build.ninja build/CMakeCache.txt && echo configure >>"$FAKE_LOG"'
fake ninja '
[[ $1 == -C ]] && { cd "$2" || exit 1; shift 2; }
mkdir "$FAKE_LOG.busy" 2>/dev/null || { echo "two builds at once" >>"$FAKE_LOG"; exit 1; }
until [[ -e $FAKE_LOG.go ]]; do sleep 0.05; done
echo build >>"$FAKE_LOG"
mkdir -p app/resources/bin
# Like ninja, it relinks a program only when it is missing.
[[ -x app/Zorvane ]] || { printf "#!/bin/sh\n" >app/Zorvane; chmod +x app/Zorvane; }
[[ -x app/resources/bin/zorvane ]] ||
  { printf "#!/bin/sh\necho \"relay \$*; data \$MUROX_CLI_USERDATA\"\n" >app/resources/bin/zorvane;
    chmod +x app/resources/bin/zorvane; }
rmdir "$FAKE_LOG.busy"'
demo_env=(env -i PATH="$fakes" FAKE_UID=0 FAKE_INSTALLED=all FAKE_LOG="$tmp/build-log")
# Waits up to a minute for a file to be there, or to say something.
wait_for() {  # TEST [-s] FILE
  local tries
  for ((tries = 0; tries < 1200; tries++)); do
    test "$2" "$3" && return 0
    sleep 0.05
  done
  check "$1" "$3 there" "not there after a minute"
}
: >"$tmp/build-log"
# What an older build made with another generator left.
mkdir -p "$checkout/build" && echo "all:" >"$checkout/build/Makefile"
# The first builds; the second, started then, says that it waits for it.
"${demo_env[@]}" "$checkout/run-demo" echo one >"$tmp/one" 2>"$tmp/one.err" &
first=$!
wait_for "two at once: the first builds" -e "$tmp/build-log.busy"
"${demo_env[@]}" "$checkout/run-demo" echo two >"$tmp/two" 2>"$tmp/two.err" &
second=$!
wait_for "two at once: the second waits" -s "$tmp/two.err"
touch "$tmp/build-log.go"
wait $first
check "two at once: the first" 0 $?
wait $second
check "two at once: the second" 0 $?
check "two at once: the first's output" "relay echo one; data $checkout/build/demo-data" "$(cat "$tmp/one")"
check "two at once: the second's output" "relay echo two; data $checkout/build/demo-data" "$(cat "$tmp/two")"
check "two at once: the second says why it waits" \
  "run-demo: waiting for the other build in $checkout/build (./run-demo or ./run-tests) to finish" "$(cat "$tmp/two.err")"
check "two at once: configured and built once, one after the other" "configure build" "$(lines "$tmp/build-log")"
contains "first build: says it builds" "$(cat "$tmp/one.err")" \
  "run-demo: configuring and building the relay and the demo application"
[[ ! -e $checkout/build/Makefile ]]; check "first build: the older generator's Makefile is gone" 0 $?

# Configured again (as ./run-tests does), the cache is newer than both
# programs, which a build that has nothing to do leaves as they are: one
# build, and none after it.
sleep 1.1
touch "$checkout/build/CMakeCache.txt"
: >"$tmp/build-log"
for _ in 1 2 3; do "${demo_env[@]}" "$checkout/run-demo" >/dev/null 2>&1; done
check "cache newer than the programs: built once" "build" "$(lines "$tmp/build-log")"
sleep 1.1
touch "$checkout/src/a.cc"
"${demo_env[@]}" "$checkout/run-demo" >/dev/null 2>&1
check "a source changed: built again" "build build" "$(lines "$tmp/build-log")"

# A data folder that is another user's, or on a read-only file system, is
# said to be so before the demo would start.
if [[ $(id -u) -eq 0 ]]; then
  chown nobody "$checkout/build/demo-data"
  got=$("${demo_env[@]}" "$checkout/run-demo" echo x 2>&1)
  check "another user's data folder: exit status" 1 $?
  check "another user's data folder: the reason" \
    "run-demo: the demo's data folder $checkout/build/demo-data belongs to nobody: run ./run-demo as that user, or from a checkout of your own" "$got"
  chown root "$checkout/build/demo-data"
fi
readonly_run() {  # ARGS...: run-demo with the checkout mounted read-only
  unshare --map-root-user --mount bash -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && "$@"' \
    sh "$checkout" "${demo_env[@]}" "$checkout/run-demo" "$@" 2>&1
}
((failures == 0)) || exit 1
if ! unshare --map-root-user --mount true 2>/dev/null; then
  skip Setup.Scripts "cannot make a user and mount namespace here, for the read-only checkout"
fi
got=$(readonly_run echo x)
check "read-only, built: exit status" 1 $?
check "read-only, built: the reason" \
  "run-demo: the demo cannot keep its data in $checkout/build/demo-data: Read-only file system; use a checkout of your own" "$got"
sleep 1.1
touch "$checkout/src/a.cc"
got=$(readonly_run echo x)
check "read-only, not built: exit status" 1 $?
contains "read-only, not built: the reason" "$got" "run-demo: $checkout/build needs building but cannot be written (Read-only file system)"

((failures == 0))
