#!/usr/bin/env bash
# What a screen-reader user hears: runs the real Orca, headless, on the
# calculator's window and checks its utterances (tools/orca_check.py). Takes
# the program to run, by default the developer build; `--transcript` also
# prints everything Orca said.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

# The screen reader, the accessibility bus, a session bus, a headless X
# server and a way to type into it.
TORVIL_ORCA_PACKAGES=(orca at-spi2-core python3-pyatspi dbus-daemon dbus-bin xvfb xdotool)
torvil_ensure_packages "${TORVIL_ORCA_PACKAGES[@]}"

program=build/dev/ui/torvil
transcript=()
for argument in "$@"; do
    case "$argument" in
        --transcript) transcript=(--transcript) ;;
        *) program=$argument ;;
    esac
done
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
exec /usr/bin/python3 tools/orca_check.py "$program" data "${transcript[@]}"
