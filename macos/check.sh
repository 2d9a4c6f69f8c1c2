#!/usr/bin/env bash
# Cross-builds for macOS, warnings as errors, the relay and its unit tests for
# arm64 and the relay alone for x86_64 (the same sources), and checks that
# each is a Mach-O executable of its architecture. Nothing here can run them. The Zig toolchain comes from the
# npm registry at the version and integrity hash that package-lock.json pins.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in npm file; do
  command -v $tool >/dev/null || { echo "$tool is missing (Debian packages npm, file)"; exit 1; }
done
npm ci --prefix macos --ignore-scripts --no-audit --no-fund --loglevel=error

failures=0
for target in arm64 x86_64; do
  preset=macos-$target
  cmake --preset $preset --fresh >/dev/null
  cmake --build --preset $preset
  programs=(build-$preset/app/resources/bin/zorvane)
  [[ $target == x86_64 ]] || programs+=(build-$preset/relay_tests)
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
((failures == 0))
