#!/usr/bin/env bash
# Installs what is missing, builds the calculator and opens it with the shipped data.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages "${TORVIL_BUILD_PACKAGES[@]}"

cmake --preset release
cmake --build --preset release -j "$(nproc)"
# The calculator reads its tables from the current directory.
cd data
exec ../build/release/ui/torvil
