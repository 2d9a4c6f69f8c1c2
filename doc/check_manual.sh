#!/usr/bin/env bash
# Renders manual pages with groff and with man and fails on any warning.
# Usage: check_manual.sh PAGE...
set -uo pipefail
source "$(dirname "$0")/../tests/skip.sh"
need ManualPage.NoWarnings groff groff-base man man-db
status=0
check() {
  local name=$1 warnings
  shift
  warnings=$("$@" 2>&1 >/dev/null)
  if [[ $? -ne 0 || -n "$warnings" ]]; then
    printf 'FAIL %s\n%s\n' "$name" "$warnings"
    status=1
  fi
}
for page in "$@"; do
  check "groff -ww $page" groff -ww -man -z "$page"
  check "man --warnings $page" env MANWIDTH=80 man --warnings -l "$page"
  # An empty rendering would pass the checks above.
  check "$page renders its exit statuses" grep -q "^EXIT STATUS" <(MANWIDTH=80 man -l "$page" 2>/dev/null)
done
[[ $status -eq 0 ]] && echo "manual pages: no warnings"
exit $status
