#!/usr/bin/env bash
# The scripts' library (.ci/lib.sh) in scripts of the test's own: what a
# script started in the background ends with it, whether it fails or is
# interrupted, after which it says so and exits with the signal's status;
# and the skips of a CTest run are listed with their reasons.
#   scripts_test.sh SOURCE_DIR
set -uo pipefail
lib=$(realpath "$1/.ci/lib.sh")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # NAME WANT GOT
  if [[ $2 == "$3" ]]; then echo "ok   $1"; else
    printf 'FAIL %s\n  want: %q\n  got:  %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# A script that starts a child in the background, which writes its process
# id and stays, then ends as HOW says: "fail" exits with 3, "wait" waits
# to be ended.
cat >"$tmp/script" <<EOF
#!/usr/bin/env bash
set -euo pipefail
source "$lib"
at_exit 'echo "at exit" >>"$tmp/log"'
in_background bash -c 'echo \$\$ >"$tmp/child.new" && mv "$tmp/child.new" "$tmp/child" && exec sleep 600'
until [[ -e $tmp/child ]]; do sleep 0.05; done
[[ \$1 == fail ]] && exit 3
read -r _ <"$tmp/fifo"
EOF
mkfifo "$tmp/fifo"
gone() {  # PID: whether the process has gone, within a minute
  local tries
  for ((tries = 0; tries < 1200; tries++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

for how in fail TERM INT; do
  rm -f "$tmp/child" "$tmp/log"
  if [[ $how == fail ]]; then
    bash "$tmp/script" fail 2>"$tmp/err"
    status=$?
  else
    # In a process group of its own, as a command typed at a shell, and
    # with INT handled, which a background job of a script ignores.
    setsid env --default-signal=INT bash "$tmp/script" wait 2>"$tmp/err" &
    script=$!
    until [[ -e $tmp/child ]]; do sleep 0.05; done
    kill -"$how" "$script"
    wait "$script"
    status=$?
  fi
  want=$([[ $how == fail ]] && echo 3 || echo $((128 + $(kill -l "$how"))))
  check "$how: the script's status" "$want" "$status"
  gone "$(cat "$tmp/child")"; check "$how: its child has gone" 0 $?
  check "$how: its exit command ran" "at exit" "$(cat "$tmp/log")"
  want=$([[ $how == fail ]] || echo "script: interrupted ($how)")
  check "$how: what it says" "$want" "$(cat "$tmp/err")"
done

# The skips of a run, a GoogleTest one and a shell test's, each with its
# reason; a run that skipped nothing lists nothing.
mkdir -p "$tmp/build/Testing/Temporary"
cat >"$tmp/build/Testing/Temporary/LastTest.log" <<'EOF'
1/3 Test: DialerTest.TheEndpointMustBeServedByTheSameUserOrRoot
[ RUN      ] DialerTest.TheEndpointMustBeServedByTheSameUserOrRoot
src/dialer-posix_test.cc:236: Skipped
user namespaces cannot be made here
[  SKIPPED ] DialerTest.TheEndpointMustBeServedByTheSameUserOrRoot (3 ms)
2/3 Test: Ship.DebianPackage
Ship.DebianPackage: Skipped
lintian is missing (Debian package lintian)
3/3 Test: RoadsTest.VersionLine
[ RUN      ] RoadsTest.VersionLine
[       OK ] RoadsTest.VersionLine (5 ms)
EOF
got=$(cd "$tmp" && bash -c 'source "$1" && with_skips default build true' - "$lib")
check "skips: listed with their reasons" "Skipped tests and why:
  DialerTest.TheEndpointMustBeServedByTheSameUserOrRoot: user namespaces cannot be made here
  Ship.DebianPackage: lintian is missing (Debian package lintian)" "$got"
sed -i '/Skipped/,+1d' "$tmp/build/Testing/Temporary/LastTest.log"
got=$(cd "$tmp" && bash -c 'source "$1" && with_skips default build false' - "$lib")
check "skips: none, and the command's status kept" "1 " "$? $got"

((failures == 0))
