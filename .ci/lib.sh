# shellcheck shell=bash
# The library of the project's shell scripts (./run-tests, ./run-demo,
# .ci/run, the check.sh of each cross-built system, fuzz/run, bench/run):
# sourced, never run. Sourcing it sets the traps below; it sets no option.
#
# Ending (the script's EXIT, INT and TERM traps):
#   at_exit COMMAND          runs COMMAND (one line of shell) when the script
#                            ends, however it ends, after ending what
#                            in_background started
#   in_background COMMAND... starts COMMAND in a process group of its own,
#                            which the script's end ends unless it is over;
#                            $! is its process
#   An interruption says so and exits 130 (INT) or 143 (TERM).
# Skips (.ci/expected-skips):
#   expected_skips RUN       the tests RUN may skip, as ZORVANE_EXPECTED_SKIPS
#                            takes them (GoogleTest patterns joined by ':')
#   with_skips RUN DIR COMMAND...
#                            COMMAND with RUN's skips expected, then the tests
#                            that DIR's last CTest run skipped, each with its
#                            reason; returns COMMAND's status
#   workflow PRESET RUN DIR  the preset's workflow (configure afresh, build,
#                            test) through with_skips
# Kernels:
#   scans RELAY              the kernels of the relay program RELAY that this
#                            processor runs, best first, one a line
#   e2e_with RUN DIR KERNEL  the end-to-end tests of DIR that carry text again,
#                            with KERNEL
#   other_kernels RUN DIR [RAN]
#                            the same with each kernel of DIR's relay that this
#                            processor runs but the RAN best (1 by default:
#                            the one DIR's own run took)
# The build of ./run-demo and ./run-tests:
#   lock_build DIR           waits its turn at building in DIR (saying so when
#                            another build holds it); 1 if DIR's lock cannot
#                            be opened
#   unlock_build             lets the next one build
#   stamped COMMAND...       COMMAND, then DIR's stamp (DIR/.built) of a
#                            build that succeeded, from the time it began
# npm packages:
#   npm_pinned DIR           installs what DIR/package-lock.json pins, at its
#                            versions and integrity hashes, into
#                            DIR/node_modules, unless it is there already

lib_dir=$(dirname "${BASH_SOURCE[0]}")
lib_name=${0##*/}

# --- Ending

lib_groups=()
lib_exit_commands=()

at_exit() {  # COMMAND
  lib_exit_commands+=("$1")
}

in_background() {  # COMMAND...
  # setsid makes the process the leader of a group of its own, without a
  # fork: it is not one already, as a job of a script (without job control).
  setsid "$@" &
  lib_groups+=($!)
}

lib_end() {
  local status=$? pid command
  # What fails here must not end the ending (errexit), nor change its status.
  set +e
  trap - EXIT INT TERM
  for pid in "${lib_groups[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  for command in "${lib_exit_commands[@]}"; do
    eval "$command"
  done
  exit "$status"
}

lib_interrupted() {  # SIGNAL STATUS
  echo "$lib_name: interrupted ($1)" >&2
  exit "$2"
}

trap lib_end EXIT
trap 'lib_interrupted INT 130' INT
trap 'lib_interrupted TERM 143' TERM

# --- Skips

expected_skips() {  # RUN
  awk -v run="$1" '$1 == run { printf "%s%s", sep, $2; sep = ":" }' "$lib_dir/expected-skips"
}

# CTest's own summary says only "Skipped": the reason is the line after
# "...: Skipped" in a test's output, as GoogleTest and tests/skip.sh write it.
lib_show_skips() {  # DIR
  local log=$1/Testing/Temporary/LastTest.log
  [[ -f $log ]] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $3 }
    /^\[ RUN      \] / { test = $4 }
    why { skips = skips "\n  " test ": " $0; why = 0 }
    /: Skipped$/ { why = 1 }
    END { if (skips != "") print "Skipped tests and why:" skips }
  ' "$log"
}

with_skips() {  # RUN DIR COMMAND...
  local status=0 skips
  skips=$(expected_skips "$1")
  ZORVANE_EXPECTED_SKIPS=$skips "${@:3}" || status=$?
  lib_show_skips "$2"
  return "$status"
}

workflow() {  # PRESET RUN DIR
  with_skips "$2" "$3" cmake --workflow --preset "$1" --fresh
}

# --- Kernels

scans() {  # RELAY
  local s
  for s in avx512 avx2 ssse3 neon scalar; do
    ZORVANE_SCAN=$s "$1" --version >/dev/null 2>&1 && echo "$s"
  done
  return 0
}

# The end-to-end tests that carry text both ways, through the frame decoder
# and the JSON writer (the roads and faults of a conversation), but those
# that wait seconds on purpose, read the data folder's files, or decode no
# text: the rest of the suite, which launches, checks permissions, sandboxes,
# forwards over SSH or interrupts, runs the same code whatever the kernel.
e2e_with() {  # RUN DIR KERNEL
  echo "--- end-to-end tests with ZORVANE_SCAN=$3"
  ZORVANE_SCAN=$3 with_skips "$1" "$2" ctest --test-dir "$2" -L '^e2e$' --output-on-failure \
    -R '^(RoadsTest|FaultsTest)[.]' \
    -E '[.](ALineWithoutEndStopsAtTheBound|SilenceEnds.*|ASlowReaderOfTheOutputIsNotSilence|AnApplicationThatNoLongerAcceptsIsBusy|CLIFolderFiles.*)$'
}

other_kernels() {  # RUN DIR [RAN]
  local s all
  all=$(scans "$2/app/resources/bin/zorvane")
  # A kernel of this architecture that the processor lacks is named.
  if [[ $(uname -m) == x86_64 ]]; then
    for s in avx512 avx2 ssse3; do
      grep -qx "$s" <<<"$all" || echo "--- skipped: the $s kernel, which this processor does not run"
    done
  fi
  for s in $(tail -n +"$((${3:-1} + 1))" <<<"$all"); do
    e2e_with "$1" "$2" "$s" || return 1
  done
}

# --- The build of ./run-demo and ./run-tests

lib_build_dir=
lib_build_lock=

lock_build() {  # DIR
  lib_build_dir=$1
  { exec {lib_build_lock}>>"$1/.lock"; } 2>/dev/null || return 1
  flock -n "$lib_build_lock" && return 0
  echo "$lib_name: waiting for the other build in $1 (./run-demo or ./run-tests) to finish" >&2
  flock "$lib_build_lock"
}

unlock_build() {
  exec {lib_build_lock}>&-
}

# A file changed during the build is newer than the stamp, so the next
# caller builds again.
stamped() {  # COMMAND...
  touch "$lib_build_dir/.built.new"
  "$@" || return
  mv "$lib_build_dir/.built.new" "$lib_build_dir/.built"
}

# --- npm packages

# npm records what it installed in node_modules/.package-lock.json: the lock
# file's packages but the project itself. npm ci would unpack everything
# again every time (the Zig toolchain is 350 MB in 15,000 files).
npm_pinned() {  # DIR
  command -v npm >/dev/null || { echo "$lib_name: npm is missing (Debian package npm)" >&2; return 1; }
  (
    cd "$1" || exit 1
    node -e '
      const packages = (file) => require(file).packages;
      const pinned = packages("./package-lock.json");
      delete pinned[""];
      process.exit(JSON.stringify(pinned) === JSON.stringify(packages("./node_modules/.package-lock.json")) ? 0 : 1);
    ' 2>/dev/null && exit 0
    npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  )
}
