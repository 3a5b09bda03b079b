#!/usr/bin/env bash
# The Windows program as a user meets it, under Wine on a private X display:
#
#  1. the portable ZIP unpacked into a folder whose path holds Cyrillic
#     letters and spaces; torvil.exe started there, in its own folder, as
#     Explorer starts it, opens its window;
#  2. one scripted session of keystrokes and clicks, run against the Linux
#     build and against the Windows build, must give the same transcript:
#     every field's text, read back through the clipboard, and whether each
#     notice is shown, after every step;
#  3. a missing table, a short one, a line that is not a number and a folder
#     in a table's place each give the start-up dialog; dismissing it ends
#     the program with status 1, and nothing in the program's folder changes;
#  4. at 150 % and 200 % scaling the window scales as a whole, and every
#     label (both notices shown) and every frame's caption stays whole,
#     with as many lines as at 100 %.
#
# Expects scripts/windows_package.sh to have run and the `dev` build to exist.
# Both programs run under LC_ALL=C.UTF-8; Wine makes that its "en-US" user
# locale, so both show results with a decimal point (checked below).
set -Eeuo pipefail
trap 'echo "windows_app_check: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
repo=$PWD
source scripts/deps.sh
source scripts/wine_session.sh
torvil_ensure_packages "${TORVIL_WINE_PACKAGES[@]}" python3

version=$(sed -n 's/^project(torvil VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$repo/build/windows-app/torvil-$version-windows-x64.zip
linux_program=$repo/build/dev/ui/torvil
title="ТОРВИЛ_$version"

fail() {
    echo "windows_app_check: $*" >&2
    exit 1
}
note() { echo "windows_app_check: [$SECONDS s] $*"; }

[ -f "$zip" ] || fail "$zip is missing: run scripts/windows_package.sh first"
[ -x "$linux_program" ] || fail "$linux_program is missing: build the dev preset first"

export LC_ALL=C.UTF-8
unset LANG LANGUAGE
work=$repo/build/windows-app/app-check
rm -rf "$work"
mkdir -p "$work"
# A 4K screen: the window at 200 % must fit on it.
TORVIL_XVFB_SCREEN=3840x2160 torvil_wine_session "$work/wine"

# Our own background processes, ended with the Wine session on any exit.
# The Wine prefix (most of a gigabyte) is kept only when something failed.
own_pids=()
all_well=false
check_end() {
    local pid
    for pid in "${own_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    torvil_wine_session_end
    if $all_well; then rm -rf "$work/wine" "$work/broken"; fi
}
trap check_end EXIT

# --- the program's folder -----------------------------------------------------

programs="$WINEPREFIX/drive_c/Мои программы"
mkdir -p "$programs"
python3 - "$zip" "$programs" <<'PY'
import sys, zipfile
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
PY
app="$programs/ТОРВИЛ-$version"
[ -f "$app/torvil.exe" ] || fail "the ZIP did not unpack to $app/torvil.exe"

[ "$(wine reg query 'HKCU\Control Panel\International' /v sDecimal 2>/dev/null |
    sed -n 's/.*REG_SZ[[:space:]]*//p' | tr -d '\r')" = "." ] ||
    fail "Wine's user locale does not use a decimal point under $LC_ALL"

# --- driving a window ---------------------------------------------------------

# Client-area rectangles at 96 DPI (x y width height).
declare -A rect=(
    [Text1]="24 88 129 41" [Text2]="176 88 129 41" [Text3]="328 88 129 41"
    [Text5]="24 208 129 41" [Text6]="176 208 129 41" [Text10]="328 208 129 41"
    [Text7]="24 304 129 41" [Text8]="24 384 129 41"
    [Text11]="328 304 129 41" [Text12]="328 384 129 41"
    [Label1]="16 448 433 57" [Label2]="40 0 409 49" [Label3]="176 336 129 57"
)
# Text3 comes first: after the first edit it is never empty, so reading it
# proves that the step's keystrokes have been handled.
read_order=(Text3 Text1 Text2 Text5 Text6 Text10 Text7 Text8 Text11 Text12)

window=
shot=$work/shot.png

screenshot() { import -window "$window" "$shot"; }

# Dark pixels in a rectangle of the last screenshot: text on the light
# dialog or field background. `open` first removes strokes one pixel thin
# (a text cursor).
dark_pixels() {
    local x y w h
    read -r x y w h <<<"$1"
    local open=()
    [ "${2:-}" = open ] && open=(-morphology Open Square:1)
    convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage -colorspace Gray -threshold 50% \
        -negate "${open[@]}" -format '%[fx:int(mean*w*h+0.5)]' info:
}

notice_state() {
    local count
    count=$(dark_pixels "${rect[$1]}")
    if [ "$count" -ge 100 ]; then
        echo shown
    elif [ "$count" -le 5 ]; then
        echo hidden
    else
        echo "unclear($count)"
    fi
}

# Both notices into $notice_text, from two screenshots in a row that agree.
notices() {
    local deadline=$((SECONDS + 10)) before= now
    while [ $SECONDS -lt $deadline ]; do
        screenshot
        now="Label1=$(notice_state Label1) Label3=$(notice_state Label3)"
        if [ "$now" = "$before" ] && [[ $now != *unclear* ]]; then
            notice_text=$now
            return 0
        fi
        before=$now
        sleep 0.2
    done
    fail "the notices did not settle: $now"
}

# Fails while no owner answers (as the clipboard changes hands); an owner
# that never answers must not stop the check.
clipboard() { timeout 3 xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null; }

# The clipboard set to a text no field can hold, served by our own xclip
# until a program takes the clipboard over.
sentinel_count=0
set_sentinel() {
    sentinel_count=$((sentinel_count + 1))
    sentinel="@@nothing copied $sentinel_count@@"
    printf %s "$sentinel" | xclip -quiet -selection clipboard -t UTF8_STRING -i >/dev/null 2>&1 &
    own_pids+=($!)
    local deadline=$((SECONDS + 10))
    until [ "$(clipboard || true)" = "$sentinel" ]; do
        [ $SECONDS -lt $deadline ] || fail "cannot set the clipboard"
        sleep 0.02
    done
}

click_field() {
    local x y w h
    read -r x y w h <<<"${rect[$1]}"
    xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
}

# Whether a field shows no text, from the last screenshot.
field_blank() {
    local x y w h
    read -r x y w h <<<"${rect[$1]}"
    [ "$(dark_pixels "$((x + 4)) $((y + 4)) $((w - 8)) $((h - 8))" open)" -eq 0 ]
}

# A field's text into $field_text: clicked, all selected, copied. An empty
# field copies nothing, so a clipboard that keeps the sentinel counts as
# empty only when the field shows no text either.
read_field() {
    local field=$1 value
    set_sentinel
    local x y w h
    read -r x y w h <<<"${rect[$field]}"
    xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1 key ctrl+a ctrl+c
    # Reading Text3 first has shown that the step's keystrokes were handled:
    # a copy takes a fraction of this.
    local empty_after=$(($(date +%s%N) + 600000000)) deadline=$((SECONDS + 15))
    while :; do
        if value=$(clipboard) && [ -n "$value" ] && [ "$value" != "$sentinel" ]; then
            field_text=$value
            return 0
        fi
        if [ "$(date +%s%N)" -ge $empty_after ]; then
            screenshot
            if field_blank "$field"; then
                field_text=
                return 0
            fi
        fi
        [ $SECONDS -lt $deadline ] || fail "$field shows text but copied nothing"
        sleep 0.02
    done
}

# Every field and both notices, on one line, into $line.
state_line() {
    local field text=""
    for field in "${read_order[@]}"; do
        read_field "$field"
        text+="$field=«$field_text» "
    done
    # A copy that arrived late would have been taken for a later field's.
    local now
    now=$(clipboard || true)
    [ "$now" = "$sentinel" ] || [ "$now" = "$field_text" ] ||
        fail "a copy arrived late: the clipboard holds «$now»"
    notices
    line="$text$notice_text"
}

# The window with nothing typed yet, into $line: whether each field shows
# any text (copying would move the focus away from Text1).
start_line() {
    wait_drawn
    local field text=""
    for field in "${read_order[@]}"; do
        if field_blank "$field"; then text+="$field=«» "; else text+="$field=(text) "; fi
    done
    notices
    line="$text$notice_text"
}

# Waits until the heading has been drawn.
wait_drawn() {
    local deadline=$((SECONDS + 30))
    while screenshot; [ "$(dark_pixels "${rect[Label2]}")" -lt 100 ]; do
        [ $SECONDS -lt $deadline ] || fail "the window was never drawn"
        sleep 0.2
    done
}

# --- the session --------------------------------------------------------------

# Each step: what it does, its actions, and what its line must hold (beyond
# being the same on both builds). Actions: `type:TEXT`, `key:KEYS`,
# `click:FIELD`. From the start the focus is in Text1; every Enter moves it
# by the Enter cycle and preselects the field's leading characters, so that
# typing replaces them. Reading the fields moves the focus, so each step
# first puts it where it types: by Enter or by a click.
steps=(
    "a digit in the thermometer while the hydrometer is empty|type:2|Text1=«2» Text3=«~~~~~» Label1=shown"
    "Enter to the hydrometer; 96.5|key:Return type:96.5|Text2=«96.5» Label1=hidden"
    "Enter to the spirit volume; 12500|key:Return type:12500|Text5=«12500» Text7=«~~~~~»"
    "Enter to the target strength; 40|key:Return type:40|Text6=«40» Label3=hidden"
    "Enter to the wanted blend volume; 3000|key:Return type:3000|Text10=«3000»"
    "Enter back to the thermometer, its text preselected; 41 is out of range|key:Return type:41|Text1=«41» Text12=«~~~~~» Label1=shown"
    "a click into the thermometer, End, BackSpace: 4 is in range again|click:Text1 key:End key:BackSpace|Text1=«4» Label1=hidden"
    "Enter to the hydrometer; 50|key:Return type:50|Text2=«50»"
    "Enter to the spirit volume: 1250 preselected, 3 leaves 30|key:Return type:3|Text5=«30»"
    "Enter to the target strength; 99 is above the spirit's|key:Return type:99|Text6=«99» Label3=shown"
    "Enter to the wanted blend volume; -500 passes|key:Return type:-500|Text10=«-500» Label1=hidden"
    "Enter to the thermometer; -25 is out of range, the distillation notice stays|key:Return type:-25|Text1=«-25» Label1=shown Label3=shown"
    "a click into the thermometer, End, BackSpace: -2 is in range|click:Text1 key:End key:BackSpace|Text1=«-2» Label1=hidden"
    "Enter to the hydrometer; 96,5 counts as 96|key:Return type:96,5|Text2=«96,5»"
    "a click into the spirit volume, all selected; 2000|click:Text5 key:ctrl+a type:2000|Text5=«2000»"
    "Enter to the spirit volume again (the cycle goes by its own count); 700|key:Return type:700|Text5=«700»"
    "Enter to the target strength; 0 ends the pass after the strength|key:Return type:0|Text6=«0»"
    "Enter alone moves on to the wanted blend volume and changes nothing|key:Return|Text6=«0»"
    "Enter to the thermometer; 20|key:Return type:20|Text1=«20» Text10=«-500»"
)

run_action() {
    case $1 in
        type:*) xdotool type --delay 40 -- "${1#type:}" ;;
        key:*) xdotool key "${1#key:}" ;;
        click:*) click_field "${1#click:}" ;;
        *) fail "unknown action $1" ;;
    esac
}

# Runs the session against the window in $window; the transcript goes to $1.
run_session() {
    local transcript=$1 step number=0 description actions expected line action want
    xdotool windowfocus --sync "$window"
    start_line
    echo "start: $line" >"$transcript"
    for step in "${steps[@]}"; do
        number=$((number + 1))
        IFS='|' read -r description actions expected <<<"$step"
        for action in $actions; do run_action "$action"; done
        state_line
        echo "step $number ($description): $line" >>"$transcript"
        for want in $expected; do
            [[ " $line " == *" $want "* ]] || fail "step $number ($description): wanted $want in: $line"
        done
    done
}

# Waits until the process ends; its status into $exit_status.
wait_exit() {
    local pid=$1 seconds=$2 deadline=$((SECONDS + $2))
    while kill -0 "$pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "the program did not end within $seconds s"
        sleep 0.1
    done
    exit_status=0
    wait "$pid" || exit_status=$?
}

# Every file under a folder, with its type, size, mode and time.
listing() { (cd "$1" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort); }

# Starts a program in its folder and waits for its visible window; sets
# $window and $program_pid.
start_program() {
    local folder=$1
    shift
    (cd "$folder" && exec "$@") >"$work/program.log" 2>&1 &
    program_pid=$!
    own_pids+=("$program_pid")
    window=$(torvil_wait_window "$title" 60) || fail "no window titled $title from $*"
    [ "$(xdotool getwindowname "$window")" = "$title" ] ||
        fail "the window is titled «$(xdotool getwindowname "$window")», not «$title»"
}

window_size() {
    xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: *//p'
}

# Waits until the window shows some text.
wait_drawn_whole() {
    local deadline=$((SECONDS + 30)) size
    while :; do
        screenshot
        size=$(window_size)
        [ "$(dark_pixels "0 0 ${size%x*} ${size#*x}")" -lt 100 ] || return 0
        [ $SECONDS -lt $deadline ] || fail "the window was never drawn"
        sleep 0.2
    done
}

# --- 1 and 2: the session on both builds --------------------------------------

cp -r data "$work/linux"
start_program "$work/linux" env QT_QPA_PLATFORM=xcb "$linux_program"
[ "$(window_size)" = 474x522 ] || fail "the Linux window is $(window_size), not 474x522"
run_session "$work/linux.txt"
kill "$program_pid"
wait_exit "$program_pid" 10

# As Explorer starts it: in its own folder.
before=$(listing "$app")
start_program "$app" wine torvil.exe
[ "$(window_size)" = 474x522 ] || fail "the Windows window is $(window_size), not 474x522"
note "the window opened from $(winepath -w "$app")"
run_session "$work/windows.txt"
# Closing the window ends the program, with success.
xdotool windowfocus --sync "$window" key alt+F4
wait_exit "$program_pid" 20
[ "$exit_status" = 0 ] || fail "closed, the Windows program ended with status $exit_status"
[ "$(listing "$app")" = "$before" ] || fail "the session changed the program's folder"

if ! diff -u "$work/linux.txt" "$work/windows.txt" >"$work/session.diff"; then
    cat "$work/session.diff" >&2
    fail "the Windows build answered the session differently from the Linux build"
fi
note "session: $(($(wc -l <"$work/linux.txt") - 1)) steps, the same on both builds:"
cat "$work/windows.txt"

# --- 3: the start-up dialog for a table that cannot be read ------------------

# Ctrl+C copies a Windows message box's whole text (Qt's message box does so
# on Windows only); into $dialog_text. Then Enter dismisses it and the
# program must end with 1.
dismiss_dialog() {
    local what=$1 copy=$2
    [ "$(window_size)" != 474x522 ] || fail "$what: the calculator opened instead of the dialog"
    xdotool windowfocus --sync "$window"
    wait_drawn_whole
    dialog_text=
    if $copy; then
        set_sentinel
        xdotool key ctrl+c
        local deadline=$((SECONDS + 10)) value
        until value=$(clipboard) && [ -n "$value" ] && [ "$value" != "$sentinel" ]; do
            [ $SECONDS -lt $deadline ] || fail "$what: the dialog's text could not be copied"
            sleep 0.05
        done
        # Its parts stand between lines of dashes.
        dialog_text=$(tr -d '\r' <<<"$value" | grep -v '^-*$' | tr -s '\n ' '  ' | sed 's/^ //; s/ $//')
    fi
    xdotool key Return
    wait_exit "$program_pid" 20
    [ "$exit_status" = 1 ] || fail "$what: the program ended with status $exit_status, not 1"
}

# What the program wrote to its error output, with its folder's name left out.
# (The program writes a backslash doubled.)
technical_report() {
    local prefix="torvil: cannot load the reference tables from ${1//\\/\\\\}: " report
    # Windows ends the line with CR LF.
    report=$(grep -F "$prefix" "$work/program.log" | tr -d '\r') || return 0
    printf '%s' "${report#"$prefix"}"
}

# Each case: its name, how it breaks a copy of the program's folder, and
# what the dialog must say.
broken_cases=(
    "missing|rm temper_proc.txt|Не удаётся открыть файл данных «temper_proc.txt»"
    "short|head -n 1000 proc_voda.txt >short && mv short proc_voda.txt|«proc_voda.txt» слишком короткий: он заканчивается до строки 1001"
    "not a number|sed -i '5s/.*/пять/' sjatie_obiema.txt|«sjatie_obiema.txt», строка 5: вместо числа"
    "a folder|rm temper_proc.txt && mkdir temper_proc.txt|«temper_proc.txt»: это папка, а не обычный файл"
)
: >"$work/dialogs.txt"
for broken in "${broken_cases[@]}"; do
    IFS='|' read -r name breakage message <<<"$broken"

    folder="$work/broken/$name"
    mkdir -p "$folder"
    cp data/* "$folder/"
    (cd "$folder" && eval "$breakage")
    start_program "$folder" env QT_QPA_PLATFORM=xcb "$linux_program"
    dismiss_dialog "Linux, $name" false
    linux_report=$(technical_report "$folder")

    folder="$programs/сбой: $name"
    cp -r "$app" "$folder"
    (cd "$folder" && eval "$breakage")
    before=$(listing "$folder")
    start_program "$folder" wine torvil.exe
    dismiss_dialog "Windows, $name" true
    [ "$(listing "$folder")" = "$before" ] || fail "Windows, $name: the program's folder changed"
    windows_report=$(technical_report "$(winepath -w "$folder")")

    [ -n "$linux_report" ] && [ "$linux_report" = "$windows_report" ] ||
        fail "$name: the error output differs: Linux «$linux_report», Windows «$windows_report»"
    [[ $dialog_text == "ТОРВИЛ_$version Калькулятор не может начать работу. "*"$message"* ]] ||
        fail "$name: the dialog says «$dialog_text»"
    echo "$name: dialog «$dialog_text», error output «$windows_report»" >>"$work/dialogs.txt"
done
note "start-up dialogs, each dismissed with status 1, nothing written in the folder:"
cat "$work/dialogs.txt"

# --- 4: scaling ---------------------------------------------------------------

# Texts that must stay whole: the labels and every frame's caption (the
# band of a frame's top edge that holds it), at 96 DPI. Frame11's and
# Frame12's captions are the red ones. Label1's last row is also Label5's
# first, where the hint's letters begin when scaled.
declare -A texts=(
    [Label1]="16 448 433 56" [Label2]="40 0 409 49" [Label3]="176 336 129 57"
    [Frame1]="16 72 137 16" [Frame2]="168 72 137 16" [Frame3]="320 72 137 16"
    [Frame4]="16 192 137 16" [Frame5]="168 192 137 16" [Frame8]="320 192 137 16"
    [Frame6]="16 288 137 16" [Frame7]="16 368 137 16" [Frame9]="320 288 137 16"
    [Frame10]="320 368 137 16" [Frame11]="8 176 457 16" [Frame12]="8 272 457 16"
)

# Where the ink of each text lies in a screenshot at $2 DPI (inside the
# box and at least one pixel from its edge, or else cut), how many lines it
# has, and, given the measures at 96 DPI, whether it scaled with the window.
measure_texts() {
    local picture=$1 dpi=$2 reference=${3:-}
    local boxes=""
    local name
    for name in "${!texts[@]}"; do boxes+="$name ${texts[$name]};"; done
    convert "$picture" -colorspace Gray -compress none "$work/measure.pgm"
    python3 - "$work/measure.pgm" "$dpi" "$boxes" "$reference" <<'PY'
import json, math, sys
picture, scale, boxes, reference = sys.argv[1], int(sys.argv[2]) / 96, sys.argv[3], sys.argv[4]
words = open(picture).read().split()
assert words[0] == "P2"
width, height, maximum = int(words[1]), int(words[2]), int(words[3])
pixels = list(map(int, words[4:4 + width * height]))
ink = lambda x, y: pixels[y * width + x] * 2 < maximum
found, problems = {}, []
for item in filter(None, boxes.split(";")):
    name, *box = item.split()
    x, y, w, h = map(int, box)
    left, top = math.floor(x * scale), math.floor(y * scale)
    right, bottom = min(math.ceil((x + w) * scale), width), min(math.ceil((y + h) * scale), height)
    rows = [any(ink(i, j) for i in range(left, right)) for j in range(top, bottom)]
    cols = [any(ink(i, j) for j in range(top, bottom)) for i in range(left, right)]
    if not any(rows):
        problems.append(f"{name} shows no text")
        continue
    first, last = rows.index(True), len(rows) - 1 - rows[::-1].index(True)
    lines = sum(1 for j in range(len(rows)) if rows[j] and (j == 0 or not rows[j - 1]))
    ink_left, ink_right = cols.index(True), len(cols) - 1 - cols[::-1].index(True)
    found[name] = {"lines": lines, "width": ink_right - ink_left + 1, "height": last - first + 1}
    if name.startswith("Frame"):
        # A caption stands in a gap of the frame's top line, which goes on
        # both to its left and to its right unless the caption is cut. (Its
        # top is the frame's own: a Ё or Й reaches it.)
        line = lambda i, j: not ink(i, j) and pixels[j * width + i] < 0.85 * maximum
        for side, columns in (("left", range(left, left + ink_left - 1)),
                              ("right", range(left + ink_right + 2, right))):
            if sum(line(i, j) for i in columns for j in range(top, bottom)) < 2 * scale:
                problems.append(f"{name}'s caption is cut on the {side}")
    elif first == 0 or last == len(rows) - 1 or ink_left == 0 or ink_right == len(cols) - 1:
        problems.append(f"{name} is cut at the edge of its box")
    if reference:
        was = json.loads(reference)[name]
        if found[name]["lines"] != was["lines"]:
            problems.append(f"{name} has {found[name]['lines']} lines, {was['lines']} at 96 DPI")
        for measure in ("width", "height"):
            ratio = found[name][measure] / (was[measure] * scale)
            if not 0.8 <= ratio <= 1.25:
                problems.append(f"{name}'s text {measure} scaled by {ratio * scale:.2f}, not {scale:.2f}")
if problems:
    print("; ".join(problems), file=sys.stderr)
    sys.exit(1)
print(json.dumps(found, sort_keys=True))
PY
}

for dpi in 96 144 192; do
    torvil_wine_stop
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    # The next Wine process reads the new setting.
    torvil_wine_stop
    start_program "$app" wine torvil.exe
    wanted="$(((474 * dpi + 48) / 96))x$(((522 * dpi + 48) / 96))"
    [ "$(window_size)" = "$wanted" ] || fail "at $dpi DPI the window is $(window_size), not $wanted"
    wait_drawn_whole
    # Both notices shown, by keys alone: 99 is above a strength of about
    # 56, then 41 degrees is out of range. The pointer leaves the window,
    # where it would light a field up.
    xdotool mousemove 0 0 windowfocus --sync "$window"
    xdotool type --delay 40 4
    xdotool key Return type --delay 40 50
    xdotool key Return type --delay 40 1000
    xdotool key Return type --delay 40 99
    xdotool key Return Return type --delay 40 41
    deadline=$((SECONDS + 20))
    until screenshot && measures=$(measure_texts "$shot" $dpi "${reference:-}" 2>"$work/measure.txt"); do
        if [ $SECONDS -ge $deadline ]; then
            cp "$shot" "$work/scaled-$dpi.png"
            fail "at $dpi DPI: $(cat "$work/measure.txt") (see $work/scaled-$dpi.png)"
        fi
        sleep 0.3
    done
    cp "$shot" "$work/scaled-$dpi.png"
    [ $dpi != 96 ] || reference=$measures
    note "at $dpi DPI the window is $wanted, every label and caption whole ($work/scaled-$dpi.png)"
    xdotool key alt+F4
    wait_exit "$program_pid" 20
    [ "$exit_status" = 0 ] || fail "closed at $dpi DPI, the program ended with status $exit_status"
done

all_well=true
note "all well"
