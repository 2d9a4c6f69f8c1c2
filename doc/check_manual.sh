#!/usr/bin/env bash
# Renders a manual page with groff and with man and fails on any warning.
# Usage: check_manual.sh PAGE
set -uo pipefail
page=$1
status=0
for tool in groff man; do
  if ! command -v $tool >/dev/null; then
    echo "$tool is missing (Debian packages groff-base and man-db)" >&2
    exit 1
  fi
done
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
