#!/usr/bin/env bash
# The web page against its floor (bench/run_web.py): the site
# (scripts/web_site.sh) and the start-up floor built for the web with the
# same Qt in the same web build system (preset web-bench), in a bare page of
# its own, measured in Debian 13's Chromium from the browsers system of
# systems/chroot.py, in a network namespace with loopback alone. Arguments
# go to bench/run_web.py (--rounds N, --json FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages python3 util-linux iproute2 mmdebstrap

site=$(scripts/web_site.sh | tail -1)
TORVIL_QT_WEB=$(cat build/web-app/qt-prefix)
export TORVIL_QT_WEB
out=build/web-bench
mkdir -p "$out"
torvil_configure_with_qt scripts/web_build.sh web-bench "$out" "$TORVIL_QT_WEB" >&2
scripts/web_build.sh --build --preset web-bench -j "${TORVIL_JOBS:-$(nproc)}" >&2
floor=$out/floor-site
rm -rf "$floor"
mkdir -p "$floor"
cp bench/web/floor.html "$floor/index.html"
cp "$out"/bench/{qtloader.js,startup_floor.js,startup_floor.wasm} "$floor/"
python3 systems/chroot.py ensure browsers >/dev/null
exec python3 bench/run_web.py "$site" "$floor" "$@"
