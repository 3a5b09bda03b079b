#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: first the
# developer build, then a plain Release build, the sanitizer build (address
# and undefined behaviour) with the fuzz targets, the Windows build of the
# core checked under Wine, and the Debian package. `--quick` runs the
# developer build only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

quick=false
[ "${1:-}" = "--quick" ] && quick=true

packages=("${TORVIL_BUILD_PACKAGES[@]}" libbenchmark-dev)
# libFuzzer and the sanitizer runtimes of the default clang; MinGW-w64 and
# Wine; the package checkers
$quick || packages+=(clang libclang-rt-dev g++-mingw-w64-x86-64 wine wine64 lintian appstream dpkg-dev file)
# Orca, the accessibility and session buses, Xvfb and xdotool for the screen-reader check
$quick || packages+=(orca at-spi2-core python3-pyatspi dbus-daemon dbus-bin xvfb xdotool)
torvil_ensure_packages "${packages[@]}"

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

if ! $quick; then
    cmake --preset release-check
    cmake --build --preset release-check -j "$jobs"
    ctest --preset release-check -j "$jobs"

    cmake --preset asan
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs"

    scripts/windows_check.sh
    scripts/package_check.sh

    # What a screen-reader user hears, from the real Orca on the Release build.
    scripts/orca_check.sh build/release-check/ui/torvil
fi
