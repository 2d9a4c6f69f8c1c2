#!/usr/bin/env bash
# The copies of the relay's data folder rules in other languages against the
# cases that the relay's own rules are tested against
# (testdata/data_folder.txt), each case of Linux and macOS, whose uname a
# stand-in answers: complete.awk's dataFolder, zorvane-ssh's data_folder and
# zorvane-ssh-remote.sh's find_cli. A copy finds a case's folder when it
# names the same folder (both cleaned as the relay cleans a path: the shell
# copies join without cleaning), and "unknown" when it finds none.
#   data_folder_test.sh SOURCE_DIR
set -uo pipefail
src=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0 passed=0

# A stand-in for uname, answering $FAKE_UNAME.
mkdir "$tmp/bin"
# shellcheck disable=SC2016 # expanded by the stand-in
printf '#!/bin/sh\necho "$FAKE_UNAME"\n' >"$tmp/bin/uname"
chmod +x "$tmp/bin/uname"

# The text of the shell function $2 in the file $1.
function_of() {  # FILE NAME
  awk -v start="^$2\\\\(\\\\) \\\\{" '$0 ~ start { on = 1 } on { print } on && /^}/ { exit }' "$1"
}
ssh_rule=$(function_of "$src/tools/zorvane-ssh" data_folder)
remote_rule=$(function_of "$src/tools/zorvane-ssh-remote.sh" find_cli)
[[ -n $ssh_rule && -n $remote_rule ]] || { echo "FAIL the rules' functions are not found"; exit 1; }

# The folder that the copy $1 finds in the environment ENV (NAME=value...),
# "unknown" when it finds none. The remote side runs, as there, under set -u.
folder_of() {  # COPY ENV...
  local copy=$1
  shift
  case $copy in
    awk) env -i "$@" awk -f /dev/stdin -f "$src/completions/complete.awk" \
      <<<'BEGIN { folder = dataFolder(); print folder == "" ? "unknown" : folder; exit }' ;;
    ssh) env -i "$@" bash -c "$ssh_rule"$'\nif data_folder; then printf "%s\\n" "$local_data"; else echo unknown; fi' ;;
    remote) env -i "$@" sh -uc $'die() { echo unknown; exit 0; }\n'"$remote_rule"$'\nfind_cli "" && printf "%s\\n" "$data"' ;;
  esac
}

# A path as the relay cleans it (repeated, trailing and "." elements gone,
# ".." resolved lexically), when it is absolute.
cleaned() {  # PATH
  if [[ $1 == /* ]]; then realpath -ms -- "$1"; else printf '%s\n' "$1"; fi
}

names=(MUROX_CLI_USERDATA XDG_CONFIG_HOME HOME APPDATA)
cases=0
while IFS='|' read -r system fields; do
  system=${system// /}
  [[ $system == linux || $system == darwin ]] || continue
  IFS='|' read -ra values <<<"$fields"
  trimmed=()
  for value in "${values[@]}"; do
    value=${value#"${value%%[! ]*}"}
    trimmed+=("${value%"${value##*[! ]}"}")
  done
  want=${trimmed[4]}
  env=(PATH="$tmp/bin:$PATH" FAKE_UNAME="$([[ $system == darwin ]] && echo Darwin || echo Linux)")
  for i in 0 1 2 3; do
    [[ ${trimmed[i]} == - ]] || env+=("${names[i]}=${trimmed[i]}")
  done
  cases=$((cases + 1))
  for copy in awk ssh remote; do
    got=$(folder_of "$copy" "${env[@]}" 2>&1)
    if [[ $(cleaned "$got") == "$(cleaned "$want")" ]]; then
      passed=$((passed + 1))
    else
      failures=$((failures + 1))
      printf 'FAIL %s, %s\n  want: %s\n  got:  %s\n' "$copy" "$system |$fields" "$want" "$got"
    fi
  done
done < <(grep -v '^#' "$src/testdata/data_folder.txt")

((cases > 0)) || { echo "FAIL no case read from testdata/data_folder.txt"; exit 1; }
echo "$passed passed, $failures failed, of $cases cases"
((failures == 0))
