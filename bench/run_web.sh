#!/usr/bin/env bash
# The web page against a plain page (bench/run_web.py): the site, built by
# scripts/web_site.sh, or the folder that $TORVIL_WEB_SITE names as it is,
# measured in Debian 13's Chromium from the browsers system of
# systems/chroot.py, in a network namespace with loopback alone. Arguments
# go to bench/run_web.py (--runs N, --rounds N, --json FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages python3 util-linux iproute2 mmdebstrap

site=${TORVIL_WEB_SITE:-}
if [ -z "$site" ]; then
    site=$(scripts/web_site.sh | tail -1)
fi
python3 systems/chroot.py ensure browsers >/dev/null
python3 systems/chroot.py ensure web >/dev/null
exec python3 bench/run_web.py "$site" "$@"
