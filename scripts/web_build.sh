#!/usr/bin/env bash
# CMake for the web build, run in the web build system (Debian 13,
# systems/chroot.py) with its Emscripten, whose system libraries come built
# in Debian's package, with this tree mounted at its own path: the arguments
# are CMake's, for example
#
#     scripts/web_build.sh --build --preset web-app
set -euo pipefail
cd "$(dirname "$0")/.."
# (Without the host's extra certificates for Node.js, which the system lacks.)
exec python3 systems/chroot.py run web -- env -u NODE_EXTRA_CA_CERTS cmake "$@"
