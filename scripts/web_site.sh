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
# commit's.
torvil_commit_time web_site

TORVIL_QT_WEB=$(scripts/build_qt_web.sh | tail -1)
export TORVIL_QT_WEB
out=build/web-app
torvil_configure_with_qt scripts/web_build.sh web-app "$out" "$TORVIL_QT_WEB" >&2
scripts/web_build.sh --build --preset web-app -j "${TORVIL_JOBS:-$(nproc)}" >&2
echo "$PWD/$out/web/site"
