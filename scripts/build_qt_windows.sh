#!/usr/bin/env bash
# Builds Qt for 64-bit Windows from Debian 13's own qt6-base source package,
# in the Windows build system, Debian 13 (systems/chroot.py: "windows"), never
# this machine, with that system's MinGW-w64 and
# Qt host tools (moc, rcc, uic): static, release only, with Core, Gui,
# Widgets, Test, the windows and offscreen platform plugins and the Windows
# styles. The result goes into a cache folder outside the source tree, keyed
# by the version, the configure options and the system's toolchain, so that
# later runs on this machine reuse it.
#
# No path of this machine goes into the programs linked with it: Qt is
# relocatable (its prefix is the program's own folder, not the cache's), it
# is built in a work folder whose name is mapped away in every file name
# that the compiler writes (Qt's diagnostics keep some), and it is installed
# under a fixed prefix, so the same Qt comes out in any cache folder.
#
# Prints the install prefix on its last line. The cache folder is
# $TORVIL_QT_WINDOWS_CACHE, or ~/.cache/torvil/qt-windows.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/qt_from_source.sh
qt_begin build_qt_windows windows "${TORVIL_QT_WINDOWS_CACHE:-}" qt-windows

options=(
    -release -static -static-runtime -opensource -confirm-license
    -nomake examples -nomake tests
    -qt-host-path /usr
    -no-dbus -no-opengl -no-icu -no-zstd -no-feature-vulkan
    -no-feature-network -no-feature-sql -no-feature-xml -no-feature-printsupport
    -no-feature-concurrent
    # The window shows one PNG icon; PNG is built into Qt Gui.
    -no-libjpeg -no-gif -no-ico
    # Debian's source has no wintab.h.
    -no-feature-tabletevent
    -qt-zlib -qt-pcre -qt-libpng -qt-freetype -qt-harfbuzz -qt-doubleconversion
    # A section for each function, so that the program's link drops what it never calls.
    -gc-binaries
    # No prefix stored in QtCore: a static Qt then takes the program's folder.
    -feature-relocatable
)
# The compiler's flags, with WORK for the work folder of this build: its
# source and build folders are named as if Qt were built in / (source/...,
# build/...). Given as CFLAGS and CXXFLAGS, which CMake takes whole.
flags='-ffile-prefix-map=WORK/='
# Every time that Qt's build stores (rcc keeps one for each resource) is the
# source package's own, from its changelog, as Debian's own builds take it:
# neither the files' times nor the caller's SOURCE_DATE_EPOCH (the commit's,
# under scripts/release.sh), which would make the same Qt differ by when
# and from which commit it was built.
times='SOURCE_DATE_EPOCH from debian/changelog'
toolchain=cmake/mingw-w64-x86_64.cmake
# The system's toolchain: the compilers, binutils and runtime headers, CMake,
# Ninja and Qt's host tools, each at its version there.
tools=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
       mingw-w64-x86-64-dev cmake ninja-build qt6-base-dev-tools)
key_files=("$toolchain")
qt_key

if [ -f "$prefix/.complete" ]; then
    qt_renew_notices windows
    echo "build_qt_windows: reusing $prefix" >&2
    echo "$prefix"
    exit 0
fi

qt_work
cp "$toolchain" "$work/toolchain.cmake"
qt_build /torvil-qt-windows -- -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake"
# Qt's generated toolchain file loads this one again when the program is
# configured: a copy beside the Qt, named from where the generated file lies.
cp "$toolchain" "$root/toolchain.cmake"
chainload="$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q '^set(__qt_initially_configured_toolchain_file ' "$chainload" ||
    { echo "build_qt_windows: $chainload names no toolchain to load" >&2; exit 1; }
sed -i 's|^set(__qt_initially_configured_toolchain_file .*|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../../../../toolchain.cmake")|' "$chainload"
qt_write_notices windows "$work/source" "$work"
touch "$prefix/.complete"
echo "$prefix"
