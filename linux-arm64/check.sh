#!/usr/bin/env bash
# Cross-builds the relay, the demo application and every test for arm64 Linux
# (statically, with Debian's g++-aarch64-linux-gnu) and runs the whole suite
# but the shipping, SSH and load tests and the line without end (the same on
# every architecture, as they check scripts, how many relays the machine
# runs, and a bound of plain code), through
# the user-mode emulator qemu-aarch64, so that the NEON kernel runs every
# frame and JSON test: the unit, demo and end-to-end tests, and the arm64
# Debian package's test, which runs its relay (the scalar kernel's
# end-to-end tests are the x86-64 tree's: the unit tests hold it to the
# reference here). Then runs the demo as ./run-demo does, and stops it. The
# programs that the tests start run through binfmt_misc, turned on here for
# arm64 programs.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
for tool in aarch64-linux-gnu-g++ qemu-aarch64-static update-binfmts; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (Debian packages g++-aarch64-linux-gnu, qemu-user-static, binfmt-support)"; exit 1; }
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
binfmt=/proc/sys/fs/binfmt_misc
mountpoint -q $binfmt || $sudo mount -t binfmt_misc binfmt_misc $binfmt
$sudo update-binfmts --enable qemu-aarch64

# Under the emulator most tests wait on the processor, but some wait seconds
# on purpose (the launch's 20 seconds, silences): two jobs for each core.
CTEST_PARALLEL_LEVEL=$((2 * $(nproc)))
export CTEST_PARALLEL_LEVEL
workflow linux-arm64 arm64 build-arm64

at_exit 'ZORVANE_BUILD_DIR=build-arm64 ./run-demo stop >/dev/null 2>&1'
out=$(ZORVANE_BUILD_DIR=build-arm64 ./run-demo)
[[ $out == "Hello from Zorvane" ]] || { echo "FAIL the demo under the emulator: $out"; exit 1; }
echo "the demo under the emulator: $out"
