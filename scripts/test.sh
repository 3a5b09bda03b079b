#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: first the
# developer build, then a plain Release build, the sanitizer build (address
# and undefined behaviour) with the fuzz targets, every download
# (scripts/release.sh, each in a clean build system of systems/chroot.py:
# the Debian package in Debian 12, Qt for Windows, built on first use from
# Debian 13's source, the Windows program and the web site in Debian 13), the Windows build's test suites under Wine through CTest,
# and the desktop checks of
# tests/system under pytest (the Windows program, its ZIP and installer
# under Wine, its look in light and dark mode on Windows 10 and 11 and what
# a Windows screen reader gets through UI Automation under Wine 10, the
# Debian package and what Orca says on Debian 12 and 13, the program built
# against Debian 13's Qt, the package's look in GNOME's and KDE's light and
# dark modes, the package in GNOME's own Wayland session under a real GNOME
# Shell of each release at whole and fractional scales, the package on each
# release's Wayland session at scales 1, 1.5 and 2, the web page in Debian
# 13's Chromium, WebKitGTK and Firefox ESR (the browsers system, each in a
# network namespace with only loopback), the downloads built once more as
# another machine would). Each release is this machine where it is
# that release, and a system of systems/chroot.py otherwise, so the checks
# are the same on either. `--quick` runs the developer build only, on Linux.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

quick=false
[ "${1:-}" = "--quick" ] && quick=true

packages=("${TORVIL_BUILD_PACKAGES[@]}" libbenchmark-dev)
# libFuzzer and the sanitizer runtimes of the default clang; Wine, NSIS and
# the X tools that drive Wine (MinGW-w64 and the Windows build of Qt are the
# Debian 13 system's); the package checkers
$quick || packages+=(clang libclang-rt-dev wine wine64 lintian appstream dpkg-dev file
                     xz-utils python3 nsis xvfb xdotool x11-xkb-utils xclip imagemagick)
# pytest and its parallel runner for the desktop checks in tests/system; Orca, the accessibility and
# session buses for the screen-reader check
$quick || packages+=(python3-pytest python3-pytest-xdist python3-pytest-rerunfailures orca at-spi2-core python3-pyatspi dbus-daemon dbus-bin)
# What watches the X server's windows in the first-frame check (xev)
$quick || packages+=(x11-utils)
# mmdebstrap for the build systems and the other Debian release (systems/chroot.py)
$quick || packages+=(mmdebstrap)
# The desktop look check: the stand-in for GNOME's portal (D-Bus in Python) and
# Qt's GTK theme, which Qt loads by itself under GNOME
$quick || packages+=(python3-dbus python3-gi qt6-gtk-platformtheme)
torvil_ensure_packages "${packages[@]}"

jobs=$(nproc)
if ! $quick; then
    # Where this machine is a release that the checks run on, it holds what
    # they need there, as a made system would.
    release=$(/usr/bin/python3 -c 'from systems import chroot; print(chroot.this_release())')
    if own=$(/usr/bin/python3 systems/chroot.py packages "$release" 2>/dev/null); then
        mapfile -t own <<<"$own"
        torvil_ensure_packages "${own[@]}"
    fi
    # Every system is made from a Debian archive: without one, say so now.
    /usr/bin/python3 systems/chroot.py entries >/dev/null
    # The build systems and every other release, made (on first use) while
    # the builds run: they mostly wait on the mirror.
    mkdir -p build
    systems=(deb windows web browsers debian12-gnome debian13-gnome) made=()
    for name in debian12 debian13; do
        [ "$name" = "$release" ] || systems+=("$name")
    done
    for name in "${systems[@]}"; do
        /usr/bin/python3 systems/chroot.py ensure "$name" >"build/chroot-$name.log" 2>&1 &
        made+=("$!:$name")
    done
fi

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
    # The Windows build's suites and core check, built in the Debian 13
    # system, run under Wine.
    scripts/windows_build.sh --build --preset windows-app -j "$jobs"
    ctest --preset windows-app -j "$jobs"

    for job in "${made[@]}"; do
        wait "${job%%:*}" || { cat "build/chroot-${job#*:}.log" >&2; exit 1; }
    done
    # The desktop checks (listed at the top), each failing, not skipped,
    # when what it checks was not built. Each module has its own display, buses and prefixes, so
    # up to four run side by side. Debian's own Python has the Debian
    # modules, whatever python3 the PATH finds first.
    # A check whose browser's page process crashed under it (WebKitGTK's,
    # now and then) runs once more, and says so; nothing else is run again.
    /usr/bin/python3 -m pytest tests/system --require-builds --durations=0 \
        -n "$((jobs < 4 ? jobs : 4))" --dist loadfile --reruns 1 --only-rerun BrowserCrashed
fi
