#!/usr/bin/env bash
# Renders a manual page with groff and with man and fails on any warning.
# Usage: check_manual.sh PAGE
set -uo pipefail
source "$(dirname "$0")/../tests/skip.sh"
need ManualPage.NoWarnings groff groff-base man man-db
page=$1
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
check "groff -ww" groff -ww -man -z "$page"
check "man --warnings" env MANWIDTH=80 man --warnings -l "$page"
# An empty rendering would pass the checks above.
check "renders the exit statuses" grep -q "ACCESS_DENIED" <(MANWIDTH=80 man -l "$page" 2>/dev/null)
[[ $status -eq 0 ]] && echo "manual page: no warnings"
exit $status
