#!/usr/bin/env bash
# The calculator as a web site: Qt for the web from the cache (or built, see
# scripts/build_qt_web.sh), then the program and the site, built in the web
# build system (Debian 13, systems/chroot.py), never on this machine, into
# build/web-app/web/site/, the one folder that a static web server serves.
# Prints that folder on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages python3

# Every time that the site keeps (rcc stores one for the icon) is the last
# commit's, so that the same commit gives the same bytes (scripts/release.sh
# sets it too).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        { echo "web_site: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

TORVIL_QT_WEB=$(scripts/build_qt_web.sh | tail -1)
export TORVIL_QT_WEB
out=build/web-app
# A Qt built with other options lies elsewhere in the cache, and CMake keeps
# the toolchain of its first configuration: start afresh when it moved.
fresh=()
[ "$(cat "$out/qt-prefix" 2>/dev/null)" = "$TORVIL_QT_WEB" ] || fresh=(--fresh)
scripts/web_build.sh --preset web-app "${fresh[@]}" >/dev/null
echo "$TORVIL_QT_WEB" >"$out/qt-prefix"
scripts/web_build.sh --build --preset web-app -j "${TORVIL_JOBS:-$(nproc)}" >&2
echo "$PWD/$out/web/site"
