#!/usr/bin/env bash
# The calculator as a web site: the core and its window model compiled for
# the web and the page made from the declared window, built in the web
# build system (Debian 13, systems/chroot.py), never on this machine, into
# build/web-app/web/site/, the one folder that a static web server serves.
# Prints that folder on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages python3

# Every time that the site keeps is the last commit's.
torvil_commit_time web_site

out=build/web-app
scripts/web_build.sh --preset web-app >&2
scripts/web_build.sh --build --preset web-app -j "${TORVIL_JOBS:-$(nproc)}" >&2
echo "$PWD/$out/web/site"
