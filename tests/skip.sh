# shellcheck shell=bash
# Sourced by the shell tests: their skips, which follow the rule of the C++
# tests' SKIP_TEST (test_support.h).
#   skip TEST REASON       ends TEST as skipped (status 77, CTest's
#                          SKIP_RETURN_CODE), or failed where ZORVANE_NO_SKIPS
#                          is set and no pattern of ZORVANE_EXPECTED_SKIPS
#                          matches TEST
#   need TEST PROGRAM PACKAGE ...
#                          skips TEST, naming the Debian package, when a
#                          program is missing
skip() {
  local test=$1 reason=$2 pattern patterns=()
  if [[ -n ${ZORVANE_NO_SKIPS:-} ]]; then
    IFS=: read -ra patterns <<<"${ZORVANE_EXPECTED_SKIPS:-}"
    local expected=
    for pattern in "${patterns[@]}"; do
      # shellcheck disable=SC2053 # matched as a pattern
      [[ -n $pattern && $test == $pattern ]] && expected=1 && break
    done
    if [[ -z $expected ]]; then
      echo "FAIL a skip where none is expected (ZORVANE_NO_SKIPS): $reason"
      exit 1
    fi
  fi
  # The two lines of a GoogleTest skip, which .ci/lib.sh lists.
  printf '%s: Skipped\n%s\n' "$test" "$reason"
  exit 77
}

need() {
  local test=$1
  shift
  while (($# >= 2)); do
    command -v "$1" >/dev/null || skip "$test" "$1 is missing (Debian package $2)"
    shift 2
  done
}
