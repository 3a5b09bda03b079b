#!/usr/bin/env bash
# Builds Qt for the web (WebAssembly) from Debian 13's own qt6-base source
# package, in the web build system, Debian 13 (systems/chroot.py: "web"),
# never this machine, with that system's Emscripten and Qt host tools (moc,
# rcc, uic): static, single-threaded, release, sized for a download, with
# Core, Gui, Widgets and the wasm platform, offline (Debian's Emscripten
# brings its system libraries built, so nothing is fetched into its cache).
# The result goes into a cache folder outside the source tree, keyed as Qt
# for Windows is (scripts/build_qt_windows.sh), built in a work folder whose
# name no file of it keeps, and installed under a fixed prefix.
#
# Prints the install prefix on its last line. The cache folder is
# $TORVIL_QT_WEB_CACHE, or ~/.cache/torvil/qt-web.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/qt_from_source.sh
qt_begin build_qt_web web "${TORVIL_QT_WEB_CACHE:-}" qt-web

options=(
    -platform wasm-emscripten -qt-host-path /usr
    -release -static -opensource -confirm-license
    -nomake examples -nomake tests
    # One thread: a threaded page needs cross-origin isolation, which a
    # plain static server does not give.
    -no-feature-thread
    -optimize-size
    -no-dbus -no-icu -no-zstd
    -no-feature-network -no-feature-sql -no-feature-xml -no-feature-printsupport
    -no-feature-concurrent -no-feature-testlib
    -no-libjpeg -no-gif -no-ico
    -qt-zlib -qt-pcre -qt-libpng -qt-freetype -qt-harfbuzz -qt-doubleconversion
)
flags='-ffile-prefix-map=WORK/='
times='SOURCE_DATE_EPOCH from debian/changelog'
# Emscripten with the LLVM and Node.js it runs, Binaryen, CMake, Ninja and
# Qt's host tools, each at its version there.
tools=(emscripten binaryen nodejs clang-19 lld-19 llvm-19 cmake ninja-build qt6-base-dev-tools)
key_files=()
qt_key

# Qt's CMake finds Emscripten through an SDK's folder, as emsdk lays it out,
# when Qt is built and when a program is configured with it: one whose
# .emscripten names the compiler's folder below it, here the system's own.
# The program's lies beside the Qt (scripts/web_build.sh).
make_emsdk() {
    local emsdk=$1
    rm -rf "$emsdk"
    mkdir -p "$emsdk/upstream"
    ln -s /usr/share/emscripten "$emsdk/upstream/emscripten"
    echo "EMSCRIPTEN_ROOT = emsdk_path + '/upstream/emscripten'" >"$emsdk/.emscripten"
}

if [ -f "$prefix/.complete" ]; then
    [ -f "$root/emsdk/.emscripten" ] || make_emsdk "$root/emsdk"
    qt_renew_notices web
    echo "build_qt_web: reusing $prefix" >&2
    echo "$prefix"
    exit 0
fi

qt_work
make_emsdk "$work/emsdk"
qt_build /torvil-qt-web EMSDK="$work/emsdk" --
# The program is configured with Qt's toolchain file, which loads
# Emscripten's: named at the system's path, not through the work folder.
chainload="$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q '^set(__qt_initially_configured_toolchain_file ' "$chainload" ||
    { echo "build_qt_web: $chainload names no toolchain to load" >&2; exit 1; }
sed -i 's|^set(__qt_initially_configured_toolchain_file .*|set(__qt_initially_configured_toolchain_file "/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake")|' "$chainload"
# qmake's descriptions of the bundled libraries name their headers in the
# source, which the install leaves behind: named as the compiler's file
# names are, from the work folder.
find "$prefix/mkspecs/modules" -name 'qt_ext_*.pri' -exec sed -i "s|$work/||g" {} +
if grep -rlF "$work" "$prefix" >&2; then
    echo "build_qt_web: the files above name the work folder $work" >&2
    exit 1
fi
make_emsdk "$root/emsdk"
qt_write_notices web "$work/source" "$work"
touch "$prefix/.complete"
echo "$prefix"
