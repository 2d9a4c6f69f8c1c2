#!/usr/bin/env bash
# Runs the commands of the README's "Try it", in order and as written, against
# the demo of a built tree, and checks what each one prints and its status;
# then its first Install command, into a home of the test's own.
# Every command there must have its case here, so that the page and the
# programs cannot drift apart.
# Usage: readme_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
shopt -s extglob
source "$(dirname "$0")/skip.sh"
source_dir=$(realpath "$1") build=$(realpath "$2")
cd "$source_dir" || exit 1
export ZORVANE_BUILD_DIR=$build
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# A failed case must not leave the demo running for its five idle minutes.
trap './run-demo stop >/dev/null 2>&1' EXIT

# The commands: the indented lines of "Try it" up to its first subsection.
mapfile -t commands < <(awk '/^## /{on = $0 == "## Try it"; next} /^### /{on = 0} on && /^    [^ ]/{sub(/^    /, ""); print}' README.md)
((${#commands[@]} >= 5)) || { echo "FAIL the README's Try it holds ${#commands[@]} commands"; exit 1; }

# Each command's case: its status and a pattern of its output (both streams).
declare -A want_status want_text
case_of() {  # COMMAND STATUS TEXT
  want_status[$1]=$2 want_text[$1]=$3
}
case_of './run-demo' 0 'Hello from Zorvane'
case_of './run-demo info' 0 '*cwd: *stdoutTty: false*'
case_of "printf 'some text\n' | ./run-demo upper" 0 'SOME TEXT'
case_of './run-demo fail 4 "no such entry"; echo "status $?"' 0 $'no such entry\nstatus 4'
case_of './run-demo fail 300; echo "status $?"' 0 '*status 44'
case_of './run-demo fail 256; echo "status $?"' 0 '*status 1'
case_of './run-demo help' 0 '*upper*'
case_of './run-demo --version' 0 '{"relay":"*"}'
case_of './run-demo stop' 0 'The demo application @(stops.|is not running.)'
case_of './run-demo --no-launch echo hi; echo "status $?"' 0 $'*"message":"Zorvane is not running."*\nstatus 3'
case_of './run-demo --json --no-launch echo hi 2>&1 | cat' 0 '{"error":{"code":"UNAVAILABLE","message":"Zorvane is not running.",*}}'
case_of 'man -l build/doc/zorvane.1' 0 $'*\nEXIT STATUS\n*'

for command in "${commands[@]}"; do
  # The comment is the reader's, not the shell's.
  command=${command%% #*}
  command=${command%"${command##*[! ]}"}
  if [[ -z ${want_status[$command]+set} ]]; then
    fail "no case for the README's command: $command"
    continue
  fi
  if [[ $command == man* ]]; then
    command -v man >/dev/null || { echo "skipped, man is missing (Debian package man-db): $command"; continue; }
    run=${command/build\//$build/}
  else
    run=$command
  fi
  output=$(MANWIDTH=80 bash -c "$run" 2>&1 </dev/null)
  status=$?
  [[ $status == "${want_status[$command]}" ]] || fail "$command: status $status, want ${want_status[$command]}"
  # shellcheck disable=SC2053 # matched as a pattern
  [[ $output == ${want_text[$command]} ]] || fail "$command: want ${want_text[$command]@Q}, got:
$output"
done

# Stopping once more, with no demo running, says so and is no failure.
output=$(./run-demo stop 2>&1)
status=$?
[[ $status == 0 && $output == "The demo application is not running." ]] ||
  fail "./run-demo stop with no demo running: status $status, $output"

# Install's first command, a user's own install, into a home of the test's.
home=$(mktemp -d)
trap './run-demo stop >/dev/null 2>&1; rm -rf "$home"' EXIT
install=$(awk '/^## /{on = $0 == "## Install"; next} on && /^    cmake --install /{sub(/^    /, ""); print; exit}' README.md)
if [[ $install != *"--prefix ~/.local"* ]]; then
  fail "Install's first command is not a user's own install: $install"
elif ! output=$(HOME=$home bash -c "${install/build/$build}" 2>&1); then
  fail "$install: $output"
else
  for file in bin/zorvane bin/zorvane-ssh share/man/man1/zorvane.1 share/bash-completion/completions/zorvane; do
    [[ -f $home/.local/$file ]] || fail "$install: no ~/.local/$file"
  done
  output=$("$home/.local/bin/zorvane" --version 2>&1)
  [[ $output == '{"relay":"'* ]] || fail "the installed relay's --version: $output"
fi

((failures == 0)) || exit 1
echo "the README's Try it: ${#commands[@]} commands as written; and its user's install"
