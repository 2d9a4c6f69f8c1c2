# shellcheck shell=sh
# The part of zorvane-ssh that runs on the other machine. zorvane-ssh sends
# this file, less its comment lines, to the shell there on standard input,
# followed by the data of the action, and runs it as
#
#   sh -c SCRIPT zorvane-ssh ACTION FOLDER [FILE...]
#
# where FOLDER is the data folder given with --remote-data, or empty for the
# relay's default data folder there. The actions:
#
#   prepare FOLDER FILE...  makes FOLDER's CLI folder ready (private, holding
#                           nothing that zorvane-ssh did not make, the files
#                           of an earlier set-up removed), unpacks FILE...
#                           from the tar archive that follows, and answers
#                           with the CLI folder, its links resolved
#   endpoint CLI            writes the endpoint.json that follows into CLI,
#                           the folder that prepare answered
#   unmake FOLDER           removes what zorvane-ssh made in the CLI folder
#   stop FOLDER             removes endpoint.json and forward.sock when they
#                           are zorvane-ssh's, and answers "removed", "none"
#                           or "foreign", then the CLI folder
#
# Nothing is written in a folder that another user owns or may write to: an
# entry that another user can make, replace or rename could be theirs. Exits
# 0, or 1 after saying why on standard error.
set -u
umask 077

die() {
  echo "zorvane-ssh: $*" >&2
  exit 1
}

# Sets data and cli: the data folder $1, else the relay's default data folder
# on this machine (MUROX_CLI_USERDATA, else Zorvane in the user's
# configuration folder, where a relative XDG_CONFIG_HOME is ignored, as the
# base directory rules say), and its CLI folder; dies when that is unknown.
# The rule is the relay's (userDataDir in src/data_folder.cc), copied here
# and in zorvane-ssh: all three are tested against the cases of
# testdata/data_folder.txt.
find_cli() {
  data=$1
  if [ -z "$data" ]; then
    system=$(uname) home=${HOME:-} config=${XDG_CONFIG_HOME:-}
    if [ -n "${MUROX_CLI_USERDATA:-}" ]; then
      data=$MUROX_CLI_USERDATA
    elif [ "$system" != Darwin ] && [ "${config#/}" != "$config" ]; then
      data=$config/Zorvane
    elif [ "${home#/}" = "$home" ]; then
      die "neither MUROX_CLI_USERDATA nor HOME is set: the application's data folder is unknown; choose one with --remote-data"
    elif [ "$system" = Darwin ]; then
      data="$home/Library/Application Support/Zorvane"
    else
      data=$home/.config/Zorvane
    fi
  fi
  cli=$data/cli
}

# Whether the folder $1 belongs to this user and no other user may write to
# it, as ls shows its owner and mode.
private() {
  set -f
  # shellcheck disable=SC2046 # the fields of ls's line
  set -- $(LC_ALL=C ls -ldn -- "$1" 2>/dev/null)
  set +f
  [ $# -ge 3 ] && [ "$3" = "$(id -u)" ] || return 1
  case $1 in
    d????w* | d???????w*) return 1 ;;
    d*) return 0 ;;
    *) return 1 ;;
  esac
}

refuse() {
  die "$1 belongs to another user or others may write to it; nothing was written there; choose another folder with --remote-data"
}

# Enters the CLI folder, its links resolved, once it and the folder it is in
# are this user's alone; fails when there is no such folder.
enter_cli() {
  cd -P -- "$cli" 2>/dev/null || return 1
  private . || refuse "$cli"
  private .. || refuse "$(dirname -- "$(pwd -P)")"
}

# In the CLI folder: whether endpoint.json names zorvane-ssh's forward there.
ours_endpoint() {
  case $(cat endpoint.json 2>/dev/null) in
    *pipe?:?"$(pwd -P)/forward.sock"?,*) true ;;
    *) false ;;
  esac
}

# In the CLI folder: whether the entry $1 is one that zorvane-ssh made.
# zorvane-ssh.files lists the folders it made, the forward's socket and its
# copies with their checksums, so a copy that the application there has
# rewritten since is no longer its.
made_here() {
  case $1 in
    zorvane-ssh.files | zorvane-ssh.new) true ;;
    endpoint.json) ours_endpoint ;;
    forward.sock) [ -S forward.sock ] && grep -Fqx forward.sock zorvane-ssh.files 2>/dev/null ;;
    *) [ -f "$1" ] && [ ! -L "$1" ] && grep -Fqx "$(cksum "$1")" zorvane-ssh.files 2>/dev/null ;;
  esac
}

# Removes the folders listed in $1, deepest first, when they are empty.
remove_folders() {
  printf '%s' "$1" | sort -r | while IFS= read -r folder; do rmdir -- "$folder" 2>/dev/null; done
  return 0
}

# In the CLI folder: removes what zorvane-ssh made, then the folders it made
# when they are empty.
unmake() {
  for f in * .[!.]* ..?*; do
    if [ "$f" != zorvane-ssh.files ] && { [ -e "$f" ] || [ -L "$f" ]; } && made_here "$f"; then rm -f -- "$f"; fi
  done
  folders=$(sed -n 's/^folder //p' zorvane-ssh.files 2>/dev/null)
  rm -f zorvane-ssh.files
  cd / && remove_folders "$folders"
}

# Makes the folder $1 and those of its path that are missing, and prints
# those it made, their links resolved.
make_folder() {
  [ -d "$1" ] || { make_folder "$(dirname -- "$1")" && mkdir -- "$1" && (cd -P -- "$1" && pwd); }
}

prepare() {
  case $cli in *[[:cntrl:]]*) die "the folder $cli holds a control character" ;; esac
  if [ -d "$cli" ]; then
    enter_cli || die "cannot enter $cli"
    # An endpoint.json that names another socket than zorvane-ssh's, or any
    # other file, belongs to an application of this machine, whose folder is
    # not zorvane-ssh's to take.
    foreign=""
    for f in * .[!.]* ..?*; do
      if { [ -e "$f" ] || [ -L "$f" ]; } && ! made_here "$f"; then foreign="$foreign $f"; fi
    done
    if [ -f endpoint.json ] && ! ours_endpoint; then
      die "$cli is in use by a Zorvane of its own; choose another folder with --remote-data"
    elif [ -n "$foreign" ]; then
      die "$cli holds files that zorvane-ssh did not make:$foreign; choose another folder with --remote-data"
    fi
    made=$(sed -n 's/^folder //p' zorvane-ssh.files 2>/dev/null)
  else
    # An existing data folder keeps its mode, but must be this user's alone.
    if [ -d "$data" ]; then (cd -P -- "$data" && private .) || refuse "$data"; fi
    if ! { made=$(make_folder "$cli") && enter_cli; }; then
      remove_folders "$made"
      exit 1
    fi
  fi
  fill "$@" || {
    unmake
    exit 1
  }
}

# In the CLI folder, what prepare makes: the earlier set-up's files go first,
# then every file is made new, where no other user can have put a name.
fill() {
  chmod 700 . &&
    rm -f endpoint.json forward.sock state.json help.txt help.json zorvane-ssh.new zorvane-ssh.files &&
    { printf '%s' "$made" | sed -n 's/^./folder &/p'; echo; echo forward.sock; } >zorvane-ssh.files || return 1
  if [ $# -gt 0 ]; then
    tar --no-same-owner -xf - && cksum "$@" >>zorvane-ssh.files || return 1
  fi
  pwd -P
}

write_endpoint() {
  enter_cli || die "cannot enter $cli"
  [ -f zorvane-ssh.files ] || die "$cli was not prepared by zorvane-ssh"
  rm -f zorvane-ssh.new && cat >zorvane-ssh.new && mv -f zorvane-ssh.new endpoint.json
}

stop() {
  if ! enter_cli || [ ! -f endpoint.json ]; then
    echo none "$cli"
  elif ours_endpoint; then
    rm -f endpoint.json forward.sock && echo removed "$cli"
  else
    echo foreign "$cli"
  fi
}

set -C
action=$1 folder=$2
shift 2
case $action in
  prepare) find_cli "$folder" && prepare "$@" ;;
  endpoint) cli=$folder && write_endpoint ;;
  unmake) find_cli "$folder" && if enter_cli && [ -f zorvane-ssh.files ]; then unmake; fi ;;
  stop) find_cli "$folder" && stop ;;
  *) die "unknown action $action" ;;
esac
