#!/usr/bin/env bash
# The QtTest suites of the Windows build, run under Wine on a private X
# display: the core, the conversions and the reference data, and the window
# suites on Qt's offscreen platform (the program the start-up test launches
# uses the windows platform). The behaviour suite runs twice, under a decimal
# point and a decimal comma, and the declared controls once more on the
# windows platform. Expects scripts/windows_package.sh to have built
# build/windows-app.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wine_session.sh
torvil_ensure_packages "${TORVIL_WINE_PACKAGES[@]}"

tests=build/windows-app/tests
work=$(mktemp -d)
torvil_wine_session "$work"
trap 'torvil_wine_session_end; rm -rf "$work"' EXIT

# The offscreen platform reads font files itself, from Qt's own folder
# unless told: it is told the prefix's. Wine passes no QT_ variable of the
# host's environment on, so this one is the user's setting in the registry;
# the suites choose the offscreen platform themselves, unless told otherwise
# the same way.
wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ /d 'C:\windows\Fonts' /f >/dev/null 2>&1
wineserver --wait
failed=0
run() {  # name, locale, the suite's executable, then its arguments
    local name=$1 locale=$2 suite=$3
    shift 3
    local log="$work/$name.txt"
    # Under Wine the suites' standard output does not reach the pipe; they
    # write their log to a file instead.
    local status=0
    LC_ALL=$locale timeout 600 \
        wine "$suite" "$@" -o "$(winepath -w "$log"),txt" >/dev/null 2>&1 || status=$?
    if [ $status -ne 0 ] || ! grep -q '^Totals: .* 0 failed' "$log" 2>/dev/null; then
        echo "windows_tests: $name failed (status $status)" >&2
        grep -E '^(FAIL|XPASS)|failure location' "$log" >&2 2>/dev/null || cat "$log" >&2 2>/dev/null || true
        failed=$((failed + 1))
    else
        echo "windows_tests: $name: $(grep '^Totals' "$log")"
    fi
}

for suite in test_conversions test_tables test_calculation test_reference_data \
             test_window_layout test_screen_reader test_accent_colours test_window_stress; do
    run "$suite" C.UTF-8 "$tests/$suite.exe"
done
run test_window_behaviour C.UTF-8 "$tests/test_window_behaviour.exe"
run test_window_behaviour_ru ru_RU.UTF-8 "$tests/test_window_behaviour.exe"
# The declared controls once more on the windows platform, which draws with
# the fonts Windows itself would pick: Wine's bitmap "MS Sans Serif" has no
# Cyrillic letters, as Windows' own has none outside its Russian editions.
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d windows /f >/dev/null 2>&1
wineserver --wait
run test_window_layout_windows C.UTF-8 "$tests/test_window_layout.exe" controls
[ $failed -eq 0 ]
