#!/usr/bin/env bash
# Installs what is missing, builds the calculator and opens it with the shipped data.
# With --web: builds the web site and serves it on 127.0.0.1, printing the
# address to open, until interrupted (scripts/web_serve.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
    "") ;;
    --web) exec scripts/web_serve.sh ;;
    *) echo "usage: scripts/run.sh [--web]" >&2; exit 2 ;;
esac
source scripts/deps.sh
torvil_ensure_packages "${TORVIL_BUILD_PACKAGES[@]}"

cmake --preset release
cmake --build --preset release -j "$(nproc)"
# The calculator reads its tables from the current directory.
cd data
exec ../build/release/ui/torvil
