#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: first the
# developer build, then the sanitizer build (address and undefined behaviour)
# with the fuzz targets. `--quick` runs the developer build only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

quick=false
[ "${1:-}" = "--quick" ] && quick=true

packages=("${TORVIL_BUILD_PACKAGES[@]}" libbenchmark-dev)
$quick || packages+=(clang libclang-rt-dev)  # libFuzzer and the sanitizer runtimes of the default clang
torvil_ensure_packages "${packages[@]}"

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

if ! $quick; then
    cmake --preset asan
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs"
fi
