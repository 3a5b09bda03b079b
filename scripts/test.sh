#!/usr/bin/env bash
# Installs what is missing, builds the developer preset and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages "${TORVIL_BUILD_PACKAGES[@]}" libbenchmark-dev

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"
