#!/usr/bin/env bash
# Cross-builds the relay and its unit tests for arm64 Linux (statically, with
# Debian's g++-aarch64-linux-gnu) and runs the unit tests through the
# user-mode emulator qemu-aarch64, so that the NEON scan runs every frame and
# JSON test. The relay that some of them start runs through binfmt_misc,
# turned on here for arm64 programs.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in aarch64-linux-gnu-g++ qemu-aarch64-static update-binfmts; do
  command -v $tool >/dev/null ||
    { echo "$tool is missing (Debian packages g++-aarch64-linux-gnu, qemu-user-static, binfmt-support)"; exit 1; }
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
binfmt=/proc/sys/fs/binfmt_misc
mountpoint -q $binfmt || $sudo mount -t binfmt_misc binfmt_misc $binfmt
$sudo update-binfmts --enable qemu-aarch64

cmake --workflow --preset linux-arm64 --fresh
