#!/usr/bin/env bash
# CMake for the web build, run in the web build system (Debian 13,
# systems/chroot.py) whose Emscripten and Qt host tools built Qt for the
# web, with this tree and that Qt mounted at their own paths: the arguments
# are CMake's, for example
#
#     scripts/web_build.sh --build --preset web-app
#
# TORVIL_QT_WEB names the Qt (scripts/build_qt_web.sh prints it); without
# it, the cached Qt is found or built first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TORVIL_QT_WEB:-}" ]; then
    TORVIL_QT_WEB=$(scripts/build_qt_web.sh | tail -1)
    export TORVIL_QT_WEB
fi
# The SDK folder that Qt's CMake asks for lies beside the Qt.
root=$(dirname "$TORVIL_QT_WEB")
exec python3 systems/chroot.py run web --bind "$root" -- env EMSDK="$root/emsdk" cmake "$@"
