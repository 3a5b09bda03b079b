# Sourced by the Windows checks: a private X display and a new Wine prefix.
#
#   torvil_wine_session WORK   starts Xvfb on a free display and makes a new
#                              64-bit Wine prefix in WORK/prefix with Wine's
#                              shipped fonts (a new prefix has none of its
#                              own) and a US + Russian keyboard layout, so that
#                              xdotool can type Cyrillic; all of it is stopped
#                              when the calling script exits. The screen is
#                              1280x1024 unless TORVIL_XVFB_SCREEN says
#                              otherwise (a scaled window needs a larger one).
#   torvil_wait_window NAME [SECONDS]
#                              prints the id of the first visible window whose
#                              title matches NAME, waiting for it (Wine makes
#                              a window before it maps it)
#   torvil_wine_stop           ends every Wine process of the prefix
#
# With no window manager, a Wine window's X window is its client area.

TORVIL_WINE_PACKAGES=(wine wine64 xvfb xdotool x11-xkb-utils xclip imagemagick)

torvil_wine_session() {
    local work=$1
    mkdir -p "$work"
    local displayfile
    displayfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${TORVIL_XVFB_SCREEN:-1280x1024}x24" -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    TORVIL_XVFB_PID=$!
    trap torvil_wine_session_end EXIT
    local tries=0
    while [ ! -s "$displayfile" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    export DISPLAY=":$(head -1 "$displayfile")"
    rm -f "$displayfile"
    setxkbmap -layout us,ru

    export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
    # No Mono or Gecko installer dialogs in a new prefix, no menu entries
    # written into the host's home for shortcuts, and no session bus of
    # Wine's own that would outlive the check.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    wineboot --init >/dev/null 2>&1
    wineserver --wait
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
}

torvil_wine_stop() {
    wineserver --kill >/dev/null 2>&1 || true
    wineserver --wait >/dev/null 2>&1 || true
}

torvil_wine_session_end() {
    torvil_wine_stop
    [ -n "${TORVIL_XVFB_PID:-}" ] && kill "$TORVIL_XVFB_PID" 2>/dev/null || true
}

torvil_wait_window() {
    local name=$1 seconds=${2:-30}
    local deadline=$((SECONDS + seconds)) window
    while [ $SECONDS -lt $deadline ]; do
        window=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1) || true
        if [ -n "$window" ]; then
            echo "$window"
            return 0
        fi
        sleep 0.2
    done
    echo "no visible window named '$name' after $seconds s" >&2
    return 1
}
