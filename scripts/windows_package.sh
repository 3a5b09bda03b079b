#!/usr/bin/env bash
# The whole calculator for 64-bit Windows: Qt from the cache (or built, see
# scripts/build_qt_windows.sh), then torvil.exe, built in the same Windows
# build system (Debian 13, systems/chroot.py) with its MinGW-w64 and Qt host
# tools, and there too the portable ZIP (its Python) and the installer (its
# NSIS), all left in build/windows-app/. Nothing of this machine's own
# packages goes into them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages python3

# Every file time that the downloads keep is the last commit's, so that the
# same commit gives the same bytes (scripts/release.sh sets it too).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        { echo "windows_package: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

TORVIL_QT_WINDOWS=$(scripts/build_qt_windows.sh | tail -1)
export TORVIL_QT_WINDOWS

out=build/windows-app
# A Qt built with other options lies elsewhere in the cache, and CMake keeps
# the toolchain of its first configuration: start afresh when it moved.
fresh=()
[ "$(cat "$out/qt-prefix" 2>/dev/null)" = "$TORVIL_QT_WINDOWS" ] || fresh=(--fresh)
scripts/windows_build.sh --preset windows-app "${fresh[@]}"
echo "$TORVIL_QT_WINDOWS" >"$out/qt-prefix"
# Only the program: the Windows test suites and benchmarks are built where
# they run (scripts/test.sh, bench/run_windows.sh).
scripts/windows_build.sh --build --preset windows-app --target torvil -j "${TORVIL_JOBS:-$(nproc)}"

version=$(torvil_version)
stage=$out/stage
rm -rf "$stage"
scripts/windows_build.sh --install "$out" --prefix "$stage" --strip >/dev/null
# The stage's folder was made with the builder's umask; the ZIP and the
# installer take fixed modes, and so does the stage that both are made from.
chmod -R u=rwX,go=rX "$stage"

inside() { python3 systems/chroot.py run windows -- "$@"; }
zip=torvil-$version-windows-x64.zip
inside python3 packaging/windows/make_zip.py "$stage" "$out/$zip" "ТОРВИЛ-$version"

setup=torvil-$version-setup-x64.exe
inside packaging/windows/build_installer.sh "$stage" "$version" "$out/$setup"
echo "windows_package: $out/$zip and $out/$setup"
