#!/usr/bin/env bash
# Cross-builds the relay, the demo application and every test for x86-64
# Windows with MinGW-w64, and runs the tests under Wine, in a prefix of the
# build's own (build-windows/wine, made on the first run, never networked):
# the unit tests, the end-to-end tests with the demo road, and the zip's.
# Wine's server for the prefix ends with the script. On Windows itself (in
# MSYS2's MinGW-w64 shell, as on the hosted runners) it builds natively and
# runs the same tests without Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
case $(uname -s) in
  MINGW* | MSYS*) ;;
  *)
    for tool in x86_64-w64-mingw32-g++-posix wine script; do
      command -v "$tool" >/dev/null ||
        { echo "$tool is missing (Debian packages g++-mingw-w64-x86-64-posix, wine, wine64, bsdutils)"; exit 1; }
    done
    at_exit 'WINEPREFIX=$PWD/build-windows/wine wineserver -k 2>/dev/null'
    ;;
esac
# Wine's processes wait on each other and on its server more than on the
# processor.
export CTEST_PARALLEL_LEVEL=$((2 * $(nproc)))
workflow windows windows build-windows
