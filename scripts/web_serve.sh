#!/usr/bin/env bash
# Builds the web site (scripts/web_site.sh) and serves it on this machine
# only, at 127.0.0.1 (port $TORVIL_WEB_PORT, or one that is free), printing
# the address to open, until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
site=$(scripts/web_site.sh | tail -1)
exec python3 web/serve.py "$site" --port "${TORVIL_WEB_PORT:-0}"
