#!/usr/bin/env bash
# Cross-builds the relay, the demo application and every test for x86-64
# Windows with MinGW-w64, and runs the tests under Wine, in a prefix of the
# build's own (build-windows/wine, made on the first run, never networked):
# the unit tests, the end-to-end tests with the demo road, and the zip's.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in x86_64-w64-mingw32-g++-posix wine script; do
  command -v $tool >/dev/null ||
    { echo "$tool is missing (Debian packages g++-mingw-w64-x86-64-posix, wine, wine64, bsdutils)"; exit 1; }
done
# Wine's processes wait on each other and on its server more than on the
# processor.
export CTEST_PARALLEL_LEVEL=$((2 * $(nproc)))
status=0
cmake --workflow --preset windows --fresh || status=$?
.ci/show-skips build-windows
exit $status
