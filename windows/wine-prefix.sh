#!/usr/bin/env bash
# Makes the Wine prefix that WINEPREFIX names, unless it is there already:
# Wine's own, with neither Mono nor Gecko (WINEDLLOVERRIDES), which would be
# fetched from the network.
set -euo pipefail
[[ -f $WINEPREFIX/system.reg ]] && exit 0
command -v wine >/dev/null || { echo "wine is missing (Debian packages wine, wine64)"; exit 1; }
wineboot --init
