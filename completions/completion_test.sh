#!/usr/bin/env bash
# Runs the bash, zsh and fish completion of zorvane on the help.json fixture
# and on CLI folders laid out by the data-folder rules, and compares the
# words offered. Usage: completion_test.sh BASH_SCRIPT ZSH_SCRIPT FISH_SCRIPT FIXTURE_FOLDER
set -uo pipefail
source "$(dirname "$0")/../tests/skip.sh"
bash_script=$(realpath "$1") zsh_script=$(realpath "$2") fish_script=$(realpath "$3") fixture=$(realpath "$4")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0 passed=0 missing=()

# The words that bash offers for the command line "$@", the last word being
# the one under the cursor, sorted and on one line.
bash_words() {
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _zorvane
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "' - "$bash_script" "$@"
}

zsh_words() {
  zsh -f -c '
    compadd() { print -rl -- "${(@P)2}" }
    _files() { print -r -- "(files)" }
    script=$1; shift
    words=("$@"); CURRENT=$#
    source "$script" | sort | paste -sd" "' - "$zsh_script" "$@"
}

# fish takes the command line as one text; its file names come from the
# working folder, which holds the one file "afile".
fish_words() {
  mkdir -p "$tmp/cwd" && touch "$tmp/cwd/afile"
  (cd "$tmp/cwd" && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_script" "$*") |
    cut -f1 | sort | paste -sd" "
}

check() {
  local name=$1 want=$2 got=$3
  if [[ "$got" == "$want" ]]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s\n  want: %s\n  got:  %s\n' "$name" "$want" "$got"
  fi
}

# One case: a label, the environment, the command line (last word under the
# cursor) and the words bash must offer.
bash_case() {
  local name=$1 env=$2 want=$3
  shift 3
  check "bash: $name" "$want" "$(env -i PATH="$PATH" $env bash -c "$(declare -f bash_words); bash_script='$bash_script'; bash_words \"\$@\"" - "$@")"
}

flags="-- --help --json --no-launch --version -h"
fixture_words="echo export help search stale summon"

use=MUROX_CLI_USERDATA=$fixture
bash_case "command position" "$use" "$fixture_words" zorvane ""
bash_case "prefix" "$use" "echo export" zorvane e
bash_case "after relay flags" "$use" "$fixture_words" zorvane --json --no-launch ""
bash_case "help topic" "$use" "echo export help search stale" zorvane help ""
bash_case "help topic prefix" "$use" "search stale" zorvane --json help s
bash_case "topic given" "$use" "" zorvane help echo ""
bash_case "command arguments are files" "$use" "" zorvane echo ""
bash_case "flags" "$use" "$flags" zorvane -
bash_case "flags after a command" "$use" "--no-launch" zorvane echo --n
bash_case "after the separator" "$use" "" zorvane -- ""
bash_case "after the separator, a dash" "$use" "" zorvane -- -
bash_case "separator after help" "$use" "" zorvane help -- ""

# The data folder: MUROX_CLI_USERDATA, else an absolute XDG_CONFIG_HOME, else
# HOME/.config; on macOS HOME/Library/Application Support.
lay_out() {  # FOLDER HELP_JSON
  mkdir -p "$1/cli" && printf '%s' "$2" >"$1/cli/help.json"
}
lay_out "$tmp/home/.config/Zorvane" '{"fromhome":"h"}'
lay_out "$tmp/xdg/Zorvane" '{"fromxdg":"x"}'
lay_out "$tmp/home/Library/Application Support/Zorvane" '{"frommac":"m"}'
lay_out "$tmp/rel/data" '{"relative":"r"}'
lay_out "$tmp/bad" '{"ok":"y","count":3}'
lay_out "$tmp/null" 'null'
lay_out "$tmp/trailing" '{"ok":"y"} x'
lay_out "$tmp/compact" '{"a":"1","b":"2\"},\"","c":"3"}'
mkdir -p "$tmp/fakebin" && printf '#!/bin/sh\necho Darwin\n' >"$tmp/fakebin/uname" && chmod +x "$tmp/fakebin/uname"

bash_case "HOME/.config" "HOME=$tmp/home" "fromhome help summon" zorvane ""
bash_case "HOME with a trailing slash and .." "HOME=$tmp/home/x/../" "fromhome help summon" zorvane ""
bash_case "XDG_CONFIG_HOME" "HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg" "fromxdg help summon" zorvane ""
bash_case "relative XDG_CONFIG_HOME, ignored" "HOME=$tmp/home XDG_CONFIG_HOME=xdg" "fromhome help summon" zorvane ""
bash_case "relative HOME" "HOME=home" "help summon" zorvane ""
bash_case "no HOME" "" "help summon" zorvane ""
bash_case "MUROX_CLI_USERDATA first" "HOME=$tmp/home MUROX_CLI_USERDATA=$tmp/xdg/Zorvane/" "fromxdg help summon" zorvane ""
check "bash: relative MUROX_CLI_USERDATA from its folder" "help relative summon" \
  "$(cd "$tmp" && env -i PATH="$PATH" MUROX_CLI_USERDATA=rel/data bash -c "$(declare -f bash_words); bash_script='$bash_script'; bash_words zorvane ''")"
check "bash: macOS" "frommac help summon" \
  "$(env -i PATH="$tmp/fakebin:$PATH" HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/xdg" bash -c "$(declare -f bash_words); bash_script='$bash_script'; bash_words zorvane ''")"

# help.json that the relay would not use gives no command words.
bash_case "a number value" "MUROX_CLI_USERDATA=$tmp/bad" "help summon" zorvane ""
bash_case "null document" "MUROX_CLI_USERDATA=$tmp/null" "help summon" zorvane ""
bash_case "text after the object" "MUROX_CLI_USERDATA=$tmp/trailing" "help summon" zorvane ""
bash_case "escaped quotes and braces" "MUROX_CLI_USERDATA=$tmp/compact" "a b c help summon" zorvane ""
bash_case "no help.json" "MUROX_CLI_USERDATA=$tmp/none" "help summon" zorvane ""

# zsh and fish run the same program; these check that each script hands it
# the right words and falls back to file names. fish makes its folders below
# HOME and the XDG folders at its start: they are the test's own.
export MUROX_CLI_USERDATA=$fixture HOME=$tmp/shell-home TMPDIR=$tmp
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache \
  XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
if command -v zsh >/dev/null; then
  check "zsh: command position" "$fixture_words" "$(zsh_words zorvane "")"
  check "zsh: help topic" "echo export help search stale" "$(zsh_words zorvane --json help "")"
  check "zsh: flags" "$flags" "$(zsh_words zorvane echo -)"
  check "zsh: files" "(files)" "$(zsh_words zorvane echo "")"
else
  missing+=("zsh is missing (Debian package zsh)")
fi
if command -v fish >/dev/null; then
  check "fish: command position" "$fixture_words" "$(fish_words zorvane "")"
  check "fish: help topic prefix" "search stale" "$(fish_words zorvane help s)"
  check "fish: flags" "--no-launch" "$(fish_words zorvane echo --no)"
  check "fish: files" "afile" "$(fish_words zorvane echo "")"
else
  missing+=("fish is missing (Debian package fish)")
fi

echo "completion: $passed passed, $failures failed"
((failures == 0)) || exit 1
# What could run passed; a shell that is missing makes it a skip.
if ((${#missing[@]})); then
  printf -v reasons '%s, ' "${missing[@]}"
  skip Completion.Shells "${reasons%, }"
fi
