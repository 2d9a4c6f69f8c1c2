#!/usr/bin/env bash
# Cross-builds for macOS, warnings as errors, the relay and its unit tests for
# arm64 and the relay alone for x86_64 (the same sources), checks that each is
# a Mach-O executable of its architecture, and joins the two relays into one
# universal relay, as the application ships it, whose arm64 slice must carry
# a code signature: Apple silicon refuses to run an arm64 program without
# one. Nothing here can run them. The Zig toolchain comes from the
# npm registry (macos/install-toolchain).
# On a Mac (the hosted runners), it builds the relay and its unit tests with
# Apple's own compiler instead, in build-macos, and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
if [[ $(uname -s) == Darwin ]]; then
  workflow macos-native macos build-macos
  exit
fi
for tool in file llvm-lipo-14 llvm-otool-14; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages file, llvm-14)"; exit 1; }
done
macos/install-toolchain

failures=0
for target in arm64 x86_64; do
  preset=macos-$target
  cmake --preset "$preset" --fresh >/dev/null
  cmake --build --preset "$preset"
  programs=("build-$preset/app/resources/bin/zorvane")
  [[ $target == x86_64 ]] || programs+=("build-$preset/relay_tests")
  for program in "${programs[@]}"; do
    kind=$(file -b "$program")
    if [[ $kind == "Mach-O 64-bit $target executable"* ]]; then
      echo "$program: $kind"
    else
      echo "FAIL $program: $kind, want a Mach-O 64-bit $target executable"
      failures=$((failures + 1))
    fi
  done
done

universal=build-macos-universal/zorvane
mkdir -p "$(dirname $universal)"
llvm-lipo-14 -create build-macos-arm64/app/resources/bin/zorvane build-macos-x86_64/app/resources/bin/zorvane \
  -output $universal
archs=$(llvm-lipo-14 -info $universal)
echo "$archs"
if [[ $archs != *arm64* || $archs != *x86_64* ]]; then
  echo "FAIL $universal: want arm64 and x86_64"
  failures=$((failures + 1))
fi
# Apple silicon runs no arm64 program without a code signature: Zig signs
# its arm64 programs ad hoc, and the slice must keep that signature. Intel
# Macs need none, and Zig 0.11 makes none for x86_64 (it has no option to).
# llvm-otool-14 -arch shows the first slice whatever it is asked for, so
# each slice is taken out first.
for arch in arm64 x86_64; do
  llvm-lipo-14 $universal -thin $arch -output $universal-$arch
  if [[ $(llvm-otool-14 -l $universal-$arch) == *"cmd LC_CODE_SIGNATURE"* ]]; then
    echo "$universal ($arch): signed"
  elif [[ $arch == x86_64 ]]; then
    echo "$universal ($arch): not signed, which Intel Macs do not need"
  else
    echo "FAIL $universal ($arch): no LC_CODE_SIGNATURE, which Apple silicon needs to run it"
    failures=$((failures + 1))
  fi
done
((failures == 0))
