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

torvil_commit_time windows_package

TORVIL_QT_WINDOWS=$(scripts/build_qt_windows.sh | tail -1)
export TORVIL_QT_WINDOWS

out=build/windows-app
torvil_configure_with_qt scripts/windows_build.sh windows-app "$out" "$TORVIL_QT_WINDOWS"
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
inside python3 packaging/make_zip.py "$stage" "$out/$zip" "ТОРВИЛ-$version"

setup=torvil-$version-setup-x64.exe
inside packaging/windows/build_installer.sh "$stage" "$version" "$out/$setup"
echo "windows_package: $out/$zip and $out/$setup"
