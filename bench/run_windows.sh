#!/usr/bin/env bash
# The Windows figures, side by side under Wine on a private X display
# (bench/run_windows.py): start-up to the first frame against the floor
# cross-built with the same Qt, and the sizes of the program, the floor, the
# ZIP and the installer. Builds them with scripts/windows_package.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# MinGW-w64's strip, for the floor: the program comes stripped already.
torvil_ensure_packages wine wine64 xvfb x11-xkb-utils hyperfine python3 binutils-mingw-w64-x86-64

scripts/windows_package.sh >/dev/null
scripts/windows_build.sh --build --preset windows-app --target startup_calculator startup_floor startup_minimal >/dev/null
exec /usr/bin/python3 bench/run_windows.py
