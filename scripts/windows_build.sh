#!/usr/bin/env bash
# CMake for the Windows build, run in the Windows build system (Debian 13,
# systems/chroot.py) whose MinGW-w64 and Qt host tools built Qt for Windows, with this
# tree and that Qt mounted at their own paths: the arguments are CMake's,
# for example
#
#     scripts/windows_build.sh --build --preset windows-app --target torvil_test_window_layout
#
# TORVIL_QT_WINDOWS names the Qt (scripts/build_qt_windows.sh prints it);
# without it, the cached Qt is found or built first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TORVIL_QT_WINDOWS:-}" ]; then
    TORVIL_QT_WINDOWS=$(scripts/build_qt_windows.sh | tail -1)
    export TORVIL_QT_WINDOWS
fi
# The Qt's cache folder holds the toolchain file that Qt's own loads.
exec python3 systems/chroot.py run windows --bind "$(dirname "$TORVIL_QT_WINDOWS")" -- cmake "$@"
