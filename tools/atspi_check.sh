#!/usr/bin/env bash
# By hand: what a screen reader gets over the real accessibility bus. Starts
# Xvfb, a session bus and the AT-SPI bus, opens the release build on the
# shipped tables, lists its accessible tree, then types readings that bring up
# the range message and the distillation notice and prints the alerts that
# arrive. Needs xvfb, dbus-x11, at-spi2-core, python3-pyatspi and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$PWD/build/release/ui/torvil
export DISPLAY=:91
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
sleep 1
eval "$(dbus-launch --sh-syntax)"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
sleep 1
(cd data && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" 2>/dev/null) &
sleep 2
typer=$(mktemp)
cat >"$typer" <<'TYPE'
#!/bin/sh
sleep 1
window=$(xdotool search --name ТОРВИЛ | head -1)
xdotool windowfocus --sync "$window"
xdotool type --delay 50 20   # no reading yet: the range message
sleep 0.5
xdotool key Return; xdotool type --delay 50 96; xdotool key Return
xdotool type --delay 50 100; xdotool key Return
xdotool type --delay 50 97   # stronger than the spirit: the notice
sleep 1
TYPE
chmod +x "$typer"
/usr/bin/python3 tools/atspi_probe.py "$typer"
rm -f "$typer"
kill "$xvfb"
