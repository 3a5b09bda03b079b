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

torvil_ensure_packages python3 mmdebstrap
# The Windows build system, made on first use; on a machine whose apt has no
# Debian archive to make it from, this says so and stops.
python3 systems/chroot.py ensure windows >/dev/null || exit 1
cache=${TORVIL_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/torvil/qt-windows}
mkdir -p "$cache"
# A command in the Windows build system, in this folder, with the cache mounted
# (and the work folder, once it is made).
binds=(--bind "$cache")
chroot_py=$PWD/systems/chroot.py
inside() { python3 "$chroot_py" run windows "${binds[@]}" -- "$@"; }

version=$(inside dpkg-query -W -f='${Version}' qt6-base-dev)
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
key=$( { echo "$version"; printf '%s\n' "${options[@]}" "$flags" "$times"; cat "$toolchain";
         inside dpkg-query -W "${tools[@]}"; } | sha256sum | cut -c1-16)
root="$cache/qt-${version%%+*}-$key"
prefix="$root/qt"

# The source package, as the Windows build system's apt names it (with its
# checksums, from the archive's signed index), fetched into FOLDER by this
# machine's apt and unpacked there in FOLDER/source.
fetch_source() {
    local folder=$1 uris line uri name hash
    uris=$(inside apt-get source --print-uris -qq "qt6-base=$version") ||
        { echo "build_qt_windows: the Windows build system knows no source of qt6-base $version" >&2; exit 1; }
    while read -r line; do
        [[ $line =~ ^\'([^\']+)\'\ ([^ ]+)\ [0-9]+\ ([A-Za-z0-9]+:[0-9a-f]+)$ ]] || continue
        uri=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]} hash=${BASH_REMATCH[3]}
        # As root, apt would hand the download to its own user, who cannot
        # write in a private folder.
        /usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" download-file "$uri" "$folder/$name" "$hash" >/dev/null ||
            { echo "build_qt_windows: could not fetch $uri" >&2; exit 1; }
    done <<<"$uris"
    (cd "$folder" && inside dpkg-source -x qt6-base_*.dsc source >/dev/null)
}

# The notices are written apart from the cache key, so that a change to
# them rewrites only them, from the source, and never rebuilds Qt.
notices_stamp=$( { cat packaging/windows/qt_notices.py; printf '%s\n' "${options[@]}"; } | sha256sum | cut -c1-16)
# Written in the Windows build system, whose MinGW-w64 and GCC runtimes the
# program carries, with their licences.
write_notices() {
    local source=$1 package=$2
    inside python3 packaging/windows/qt_notices.py "$source" "$package" "$version" \
        "$prefix/THIRD-PARTY-NOTICES.txt.new" "${options[@]}"
    mv "$prefix/THIRD-PARTY-NOTICES.txt.new" "$prefix/THIRD-PARTY-NOTICES.txt"
    echo "$notices_stamp" >"$prefix/.notices"
}

if [ -f "$prefix/.complete" ]; then
    if [ "$(cat "$prefix/.notices" 2>/dev/null)" != "$notices_stamp" ]; then
        echo "build_qt_windows: rewriting the third-party notices of $prefix" >&2
        work=$(mktemp -d "$root/notices.XXXXXX")
        trap 'rm -rf "$work"' EXIT
        fetch_source "$work"
        write_notices "$work/source" "$work"
    fi
    echo "build_qt_windows: reusing $prefix" >&2
    echo "$prefix"
    exit 0
fi

rm -rf "$root"
mkdir -p "$root"
# Qt is built in a work folder of its own, installed there under a fixed
# prefix and moved into the cache: Qt's configure reads its options as
# ASCII, so it cannot be given a cache folder with other letters, and no
# name of the cache reaches Qt's files. The work folder's name is
# searched for in the downloads (tests/system/test_release.py).
work=$(mktemp -d "${TMPDIR:-/tmp}/torvil-qt-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
[[ $work =~ ^[A-Za-z0-9/._-]+$ ]] ||
    { echo "build_qt_windows: TMPDIR must be a folder with a plain ASCII name: $work" >&2; exit 1; }
binds+=(--bind "$work")
flags=${flags//WORK/$work}
cp "$toolchain" "$work/toolchain.cmake"
fetch_source "$work"
SOURCE_DATE_EPOCH=$(inside dpkg-parsechangelog -l "$work/source/debian/changelog" -STimestamp)
export SOURCE_DATE_EPOCH

mkdir -p "$work/build"
# The build's folder is entered inside, so that the system's tools see it.
cd_inside() { local folder=$1; shift; (cd "$folder" && inside "$@"); }
cd_inside "$work/build" env CFLAGS="$flags" CXXFLAGS="$flags" \
    ../source/configure -prefix /torvil-qt-windows "${options[@]}" \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$root/configure.log" 2>&1 ||
    { tail -40 "$root/configure.log" >&2; exit 1; }
cd_inside "$work/build" cmake --build . --parallel "$(nproc)" >"$root/build.log" 2>&1 ||
    { grep -m5 -B2 -A8 'error' "$root/build.log" >&2 || tail -40 "$root/build.log" >&2; exit 1; }
cd_inside "$work/build" env DESTDIR="$work/install" cmake --install . >"$root/install.log" 2>&1
mv "$work/install/torvil-qt-windows" "$prefix"
# Qt's generated toolchain file loads this one again when the program is
# configured: a copy beside the Qt, named from where the generated file lies.
cp "$toolchain" "$root/toolchain.cmake"
chainload="$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q '^set(__qt_initially_configured_toolchain_file ' "$chainload" ||
    { echo "build_qt_windows: $chainload names no toolchain to load" >&2; exit 1; }
sed -i 's|^set(__qt_initially_configured_toolchain_file .*|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../../../../toolchain.cmake")|' "$chainload"
write_notices "$work/source" "$work"
touch "$prefix/.complete"
echo "$prefix"
