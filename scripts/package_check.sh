#!/usr/bin/env bash
# The Debian package as a distribution would take it: builds the release
# preset and its .deb, which lintian must pass without an error or a
# warning, validates the AppStream metadata, and starts the installed
# `torvil` command from another folder, where it must open with its tables.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release
cmake --build --preset release -j "$(nproc)"
(cd build/release && cpack -G DEB)

lintian_args=(--fail-on error,warning)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" build/release/torvil_*.deb
appstreamcli validate --no-net build/release/packaging/org.torvil.Calculator.metainfo.xml

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/release --prefix "$prefix" >/dev/null
status=0
(cd / && QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/torvil" 2>"$prefix/errors") || status=$?
if [ "$status" -ne 124 ] || grep -q 'cannot load' "$prefix/errors"; then
    cat "$prefix/errors" >&2
    echo "package_check: the installed command did not open the calculator (status $status)" >&2
    exit 1
fi
echo "package_check: lintian-clean, metadata valid, the installed command opens from /"
