#!/usr/bin/env bash
# The Qt-free layers on Windows: cross-builds the core and the conversions
# with MinGW-w64, runs the core check under Wine with the shipped tables in a
# folder with a Cyrillic name, and compares its output with the native
# build's, byte for byte. Expects the `dev` build to exist.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"

work=build/windows/check
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A new prefix is made on first use; without a display, that takes a few seconds.
wineboot --init >/dev/null 2>&1 || true

build/dev/tests/core_check/torvil_core_check data "$work/linux" >"$work/linux.txt"
wine build/windows/tests/core_check/torvil_core_check.exe \
    "$(winepath -w data)" "$(winepath -w "$work/windows")" >"$work/windows.txt"
wineserver --wait || true

if ! cmp "$work/linux.txt" "$work/windows.txt"; then
    diff "$work/linux.txt" "$work/windows.txt" || true
    echo "windows_check: the Windows build computes differently" >&2
    exit 1
fi
echo "windows_check: $(wc -l <"$work/linux.txt") lines the same on Linux and under Wine"
