#!/usr/bin/env bash
# Builds the Windows zip, checks what it holds, unpacks it and runs the relay
# from there (under Wine when cross-built): one program, with no DLL beside
# it but Windows' own.
# Usage: zip_test.sh BUILD_DIR VERSION OBJDUMP [WINE]
set -uo pipefail
build=$1 version=$2 objdump=$3 wine=(${4:+"$4"})
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; echo "FAIL cpack"; exit 1; }
zip=$tmp/out/zorvane-$version-windows-x86_64.zip
[[ -f $zip ]] || { echo "FAIL no $(basename "$zip"): $(ls "$tmp/out")"; exit 1; }
got=$(cd "$tmp" && cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[[ $got == "LICENSE README.txt zorvane.exe " ]] || fail "zip contents: $got"

mkdir "$tmp/unpacked" && (cd "$tmp/unpacked" && cmake -E tar xf "$zip") || { echo "FAIL unpacking"; exit 1; }
exe=$tmp/unpacked/zorvane.exe
[[ $(file -b "$exe") == "PE32+ executable (console) x86-64"* ]] || fail "zorvane.exe: $(file -b "$exe")"
dlls=$("$objdump" -p "$exe" | awk '/DLL Name:/ { print tolower($3) }' | sort | tr '\n' ' ')
[[ $dlls == "advapi32.dll kernel32.dll msvcrt.dll " ]] || fail "zorvane.exe needs DLLs beyond Windows' own: $dlls"
grep -q "\.debug_info" <("$objdump" -h "$exe") && fail "zorvane.exe is not stripped"
grep -q "^zorvane $version for Windows" "$tmp/unpacked/README.txt" || fail "README.txt: $(head -1 "$tmp/unpacked/README.txt")"
out=$("${wine[@]}" "$exe" --version 2>&1)
[[ $out == "{\"relay\":\"$version\"}"* ]] || fail "the unpacked relay says: $out"

((failures == 0)) || exit 1
echo "$(basename "$zip"): $got, $(stat -c %s "$zip") bytes"
