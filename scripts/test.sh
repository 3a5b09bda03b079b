#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: first the
# developer build, then a plain Release build, the sanitizer build (address
# and undefined behaviour) with the fuzz targets, the Windows build of the
# core checked under Wine, the whole Windows program (Qt for Windows built
# from Debian's source on first use) with its test suites, window, ZIP and
# installer checked under Wine, the Debian package, and the desktop checks of
# tests/system (the package, what Orca says). `--quick` runs the developer
# build only, on Linux.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

quick=false
[ "${1:-}" = "--quick" ] && quick=true

packages=("${TORVIL_BUILD_PACKAGES[@]}" libbenchmark-dev)
# libFuzzer and the sanitizer runtimes of the default clang; MinGW-w64 and
# Wine; the Windows build of Qt, NSIS and the X tools that drive Wine; the
# package checkers
$quick || packages+=(clang libclang-rt-dev g++-mingw-w64-x86-64 wine wine64 lintian appstream dpkg-dev file
                     g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev-tools
                     ninja-build xz-utils python3 nsis xvfb xdotool x11-xkb-utils xclip imagemagick)
# pytest for the desktop checks in tests/system; Orca, the accessibility and
# session buses for the screen-reader check
$quick || packages+=(python3-pytest orca at-spi2-core python3-pyatspi dbus-daemon dbus-bin)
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

    # Every download (the Windows program, its ZIP and installer, the Debian
    # package), built reproducibly into build/downloads/.
    scripts/release.sh
    # The Windows build's suites and core check, under Wine.
    cmake --build --preset windows-app -j "$jobs"
    ctest --preset windows-app -j "$jobs"

    # The desktop checks (the package, what Orca says on the Release build,
    # the installer under Wine, the downloads built once more in another
    # folder),
    # each failing, not skipped, when what it checks was not built. Debian's
    # own Python has the Debian modules, whatever python3 the PATH finds first.
    /usr/bin/python3 -m pytest tests/system --require-builds --durations=0
fi
