#!/usr/bin/env bash
# The installer under Wine, on a private X display and in a new prefix:
# a silent install puts exactly the program's files into
# "C:\Program Files\ТОРВИЛ", a Start-menu shortcut and an "Apps & features"
# entry; the shortcut starts the calculator in its folder, where it reads its
# tables; an older version is upgraded in place; and the silent uninstall
# leaves the prefix as it was, file for file and key for key.
# Expects scripts/windows_package.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wine_session.sh
torvil_ensure_packages "${TORVIL_WINE_PACKAGES[@]}" nsis python3

out=build/windows-app
version=$(sed -n 's/^project(torvil VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$PWD/$out/torvil-$version-setup-x64.exe
stage=$out/stage
for needed in "$setup" "$stage/torvil.exe"; do
    [ -e "$needed" ] || { echo "windows_installer_check: $needed is missing: run scripts/windows_package.sh first" >&2; exit 1; }
done
# An older version to upgrade from: the same minor one less, or the last of
# the major one less.
major=${version%%.*} minor=${version#*.}
if [ "$minor" -gt 0 ]; then old_version=$major.$((minor - 1)); else old_version=$((major - 1)).9; fi

work=$PWD/$out/installer-check
rm -rf "$work"
mkdir -p "$work/elsewhere"

say() { echo "windows_installer_check: $*"; }
fail() {
    echo "windows_installer_check: FAILED: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null &&
        echo "windows_installer_check: the screen at that moment: $work/failure.png" >&2
    exit 1
}

# Wine links the user's Desktop, Documents and the like to the home folder:
# one of the check's own, so that whatever lands there is seen too.
export HOME=$work/home
mkdir -p "$HOME"
# Nor does Wine start a session bus of its own, which would outlive the check.
export DBUS_SESSION_BUS_ADDRESS=disabled:
torvil_wine_session "$work/wine"
clipboard_owner=
end_check() {
    [ -n "$clipboard_owner" ] && kill "$clipboard_owner" 2>/dev/null
    torvil_wine_session_end
}
trap end_check EXIT
# Wine mirrors Start-menu shortcuts into the host's own menus, in the home
# folder and outside the prefix; Windows has nothing of the kind, and a check
# writes nothing outside its work folder.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

product=ТОРВИЛ
default_dir="C:\\Program Files\\$product"
shortcut=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/$product.lnk
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall'
entry_key="$uninstall_key\\TORVIL"

# What Windows does at the next start: among others, it deletes the files
# that a program could not delete while it ran (an uninstaller's copy of
# itself) and that it left to be deleted then.
restart() {
    timeout 120 wineboot --restart >/dev/null 2>&1 || fail "$1: Wine could not restart"
    settle "$1: restart"
}

unix_path() {
    local path=${1#[Cc]:\\}
    printf '%s' "$WINEPREFIX/drive_c/${path//\\//}"
}

# Every Wine process of the prefix has ended, and so the registry is on disk.
settle() {
    timeout 120 wineserver --wait || fail "Wine did not come to rest within 120 s ($1)"
}

snapshot() {
    python3 scripts/wine_prefix.py snapshot "$WINEPREFIX" "$HOME" >"$work/$1.txt"
}

# Two snapshots must be the same; otherwise the lines that differ, "-" for
# what only the first has and "+" for what only the second has.
same_as() {
    local expected=$1 actual=$2 what=$3
    if ! cmp -s "$work/$expected.txt" "$work/$actual.txt"; then
        {
            echo "windows_installer_check: $what: the prefix differs from '$expected' (-) in '$actual' (+):"
            diff -a "$work/$expected.txt" "$work/$actual.txt" | grep -a '^[<>]' | sed 's/^</-/; s/^>/+/' | head -200
        } >&2
        fail "$what"
    fi
}

entry_values() {
    python3 scripts/wine_prefix.py values "$WINEPREFIX" "$entry_key" >"$work/entry.txt" ||
        fail "no entry $entry_key in \"Apps & features\""
}
entry() { sed -n "s/^$1=//p" "$work/entry.txt"; }

run_installer() {
    local installer=$1 what=$2 status=0
    shift 2
    timeout 120 wine "$installer" /S "$@" || status=$?
    [ "$status" -eq 0 ] || fail "$what: the silent installer exited with status $status"
    settle "$what"
}

# Puts a marker on the clipboard, presses the keys, and leaves what they
# copied in $copied (nothing when the marker is still there after SECONDS).
copy_with_keys() {
    local seconds=$1
    shift
    local marker="torvil-installer-check-$RANDOM$RANDOM" text='' tries=0
    printf '%s' "$marker" | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
    clipboard_owner=$!
    until [ "$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null)" = "$marker" ]; do
        tries=$((tries + 1))
        [ $tries -lt 50 ] || fail "could not put a marker on the clipboard"
        sleep 0.1
    done
    xdotool key --delay 60 "$@"
    tries=0
    while [ $tries -lt $((seconds * 10)) ]; do
        # Nothing at all is a read that came between two owners: ask again.
        text=$(timeout 3 xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null) || text=
        [ -n "$text" ] && [ "$text" != "$marker" ] && break
        sleep 0.1
        tries=$((tries + 1))
    done
    kill "$clipboard_owner" 2>/dev/null || true
    wait "$clipboard_owner" 2>/dev/null || true
    clipboard_owner=
    copied=$text
    [ "$text" != "$marker" ] || copied=
}

# --- 1. the prefix before. The first program that opens a window finishes
# setting up the prefix (Wine's display driver registers the display adapter
# and monitor anew), so one of Wine's own, Notepad, opens and closes before
# the snapshot, and only our programs' traces are compared.
wine notepad >/dev/null 2>&1 &
notepad=$(torvil_wait_window Notepad 120) || fail "Wine does not open a window"
xdotool windowfocus --sync "$notepad" key alt+F4
settle "first run"
restart "first run"
snapshot before
say "prefix ready: $(grep -c '^file' "$work/before.txt") files, $(grep -c '^reg' "$work/before.txt") registry keys and values"

# --- 2. silent install
# What an installation into FOLDER (a Windows path) must have made: the
# packaged files and the uninstaller in it, nothing else; a Start-menu
# shortcut that starts the program there; and one "Apps & features" entry.
check_installed() {
    local what=$1 folder_win=$2 expected_version=$3 files_from=$4
    local folder
    folder=$(unix_path "$folder_win")
    [ -d "$folder" ] || fail "$what: no folder $folder_win"
    local expected actual
    expected=$( (ls -A "$files_from"; echo uninstall.exe) | LC_ALL=C sort)
    actual=$(ls -A "$folder" | LC_ALL=C sort)
    [ "$expected" = "$actual" ] ||
        fail "$what: $folder_win holds"$'\n'"$actual"$'\n'"instead of"$'\n'"$expected"
    local name
    while IFS= read -r name; do
        cmp -s "$files_from/$name" "$folder/$name" || fail "$what: $name is not the packaged one"
    done < <(ls -A "$files_from")

    entry_values
    local name_shown version_shown publisher size uninstall quiet location
    name_shown=$(entry DisplayName) version_shown=$(entry DisplayVersion) publisher=$(entry Publisher)
    size=$(entry EstimatedSize) uninstall=$(entry UninstallString) quiet=$(entry QuietUninstallString)
    location=$(entry InstallLocation)
    [ "$name_shown" = "$product" ] || fail "$what: DisplayName is '$name_shown'"
    [ "$version_shown" = "$expected_version" ] || fail "$what: DisplayVersion is '$version_shown', not $expected_version"
    [ -n "$publisher" ] || fail "$what: no Publisher"
    [ "$location" = "$folder_win" ] || fail "$what: InstallLocation is '$location', not $folder_win"
    local folder_kib
    folder_kib=$(du -sk --apparent-size "$folder" | cut -f1)
    if [ -z "$size" ] || [ "$size" -le $((folder_kib * 9 / 10)) ] || [ "$size" -ge $((folder_kib * 11 / 10 + 4)) ]; then
        fail "$what: EstimatedSize is '$size' KiB, the folder holds $folder_kib KiB"
    fi
    [ "$uninstall" = "\"$folder_win\\uninstall.exe\"" ] || fail "$what: UninstallString is '$uninstall'"
    [ -f "$(unix_path "${uninstall//\"/}")" ] || fail "$what: the uninstaller $uninstall does not exist"
    [ "$quiet" = "$uninstall /S" ] || fail "$what: QuietUninstallString is '$quiet'"
    local key entries=
    while IFS= read -r key; do
        [ "$(python3 scripts/wine_prefix.py values "$WINEPREFIX" "$uninstall_key\\$key" |
            sed -n 's/^DisplayName=//p')" = "$product" ] && entries+="${entries:+, }$key"
    done < <(python3 scripts/wine_prefix.py subkeys "$WINEPREFIX" "$uninstall_key")
    [ "$entries" = TORVIL ] || fail "$what: \"Apps & features\" has these entries for $product: ${entries:-none}"

    [ -f "$shortcut" ] || fail "$what: no Start-menu shortcut $shortcut"
    python3 scripts/wine_prefix.py lnk "$shortcut" >"$work/shortcut.txt"
    local flag
    for flag in HasLinkTargetIDList HasWorkingDir IsUnicode; do
        link flags | grep -qw "$flag" || fail "$what: the shortcut lacks $flag: $(link flags)"
    done
    [ "$(link working_dir)" = "$folder_win" ] ||
        fail "$what: the shortcut's working folder is '$(link working_dir)', not $folder_win"
    [ "$(link icon_location)" = "$folder_win\\torvil.exe" ] || fail "$what: the shortcut's icon is '$(link icon_location)'"
    [ -z "$(link arguments)" ] || fail "$what: the shortcut passes arguments: $(link arguments)"
    # The target as a path in the ANSI code page, which a shell may start: no
    # letter of it may be lost.
    local ansi
    ansi=$(link linkinfo_ansi)
    case $ansi in
        '') fail "$what: the shortcut keeps no target path" ;;
        *'?'*) fail "$what: the shortcut's ANSI target has lost letters: $ansi" ;;
        *'\torvil.exe') ;;
        *) fail "$what: the shortcut's ANSI target is not torvil.exe: $ansi" ;;
    esac

    # Besides, the prefix is as before.
    snapshot "$5"
    { diff -a "$work/before.txt" "$work/$5.txt" || true; } | grep -a '^[<>]' |
        grep -a -v -F -e "> dir  drive_c/${folder#"$WINEPREFIX/drive_c/"}" \
            -e "> file drive_c/${folder#"$WINEPREFIX/drive_c/"}/" \
            -e "> file ${shortcut#"$WINEPREFIX/"} (" \
            -e "> reg  system.reg [$entry_key]" >"$work/other-changes.txt" || true
    if [ -s "$work/other-changes.txt" ]; then
        sed 's/^</-/; s/^>/+/' "$work/other-changes.txt" >&2
        fail "$what: more has changed than the folder, the shortcut and the entry"
    fi
}
link() { sed -n "s/^$1=//p" "$work/shortcut.txt"; }

run_installer "$setup" "install $version"
check_installed "install $version" "$default_dir" "$version" "$stage" installed
say "installed $version: $(ls -A "$(unix_path "$default_dir")" | wc -l) files in $default_dir, the entry $(entry DisplayName) $(entry DisplayVersion) by $(entry Publisher), $(entry EstimatedSize) KiB"

# --- 3. the shortcut
say "shortcut: working folder $(link working_dir), target (ANSI) $(link linkinfo_ansi), item list $(link idlist_unicode)"
# Started as Explorer starts it, from a folder that has no tables.
start_status=0
(cd "$work/elsewhere" && timeout 60 wine start /unix "$shortcut") || start_status=$?
[ "$start_status" -eq 0 ] || fail "starting the shortcut failed with status $start_status"
window=$(torvil_wait_window "ТОРВИЛ_1.2" 60) || fail "no window ТОРВИЛ_1.2 after starting the shortcut"
xdotool windowfocus --sync "$window"
# The start-up dialog has the same title; Ctrl+C copies its text.
copy_with_keys 2 ctrl+c
case $copied in *"не может начать работу"*) fail "the calculator could not start:"$'\n'"$copied" ;; esac

# Text1 has the focus: a temperature, Enter, a reading; then Tab to the
# strength, Text3, and copy it.
strength() { copy_with_keys 5 Tab ctrl+a ctrl+c; }
xdotool type --delay 60 20
xdotool key Return
xdotool type --delay 60 96
strength
[ "$copied" = 96 ] || fail "at 20 °C a reading of 96 shows '$copied' as the strength, not 96"
# Four more Enters go round to Text1 with its text selected, the next one to
# Text2 with its text selected: typing replaces both readings.
xdotool key --delay 60 Return Return Return Return
xdotool type --delay 60 10
xdotool key Return
xdotool type --delay 60 40
strength
[ "$copied" = 44 ] || fail "at 10 °C a reading of 40 shows '$copied' as the strength, not 44"
say "the shortcut started the calculator in its folder: 20 °C and 96 give 96, 10 °C and 40 give 44"
xdotool windowfocus --sync "$window" key alt+F4
settle "closing the calculator"

# --- 4. silent uninstall, as "Apps & features" runs it
uninstall_all() {
    local what=$1 quiet status=0
    entry_values
    quiet=$(entry QuietUninstallString)
    # "C:\...\uninstall.exe" /S: the quoted program, then its arguments.
    local program=${quiet%\" *} args
    read -r -a args <<<"${quiet##*\" }"
    timeout 120 wine "${program#\"}" "${args[@]}" || status=$?
    [ "$status" -eq 0 ] || fail "$what: the silent uninstaller exited with status $status"
    # It copies itself to the temporary folder and runs from there: wait for
    # that copy, which removes everything else, and then restart, which
    # deletes the copy.
    settle "$what"
    restart "$what"
}
uninstall_all "uninstall $version"
snapshot uninstalled
same_as before uninstalled "uninstalling $version"
say "uninstalled $version: the prefix is as it was"

# --- 5. upgrade in place: an older version, with one file more that the
# new one no longer has, installed into a folder of the user's choosing;
# then the new one over it, told nothing
old_stage=$work/stage-$old_version
cp -a "$stage" "$old_stage"
printf 'Файл, которого в версии %s больше нет.\r\n' "$version" >"$old_stage/ИЗМЕНЕНИЯ.txt"
packaging/windows/build_installer.sh "$old_stage" "$old_version" "$work/torvil-$old_version-setup-x64.exe"
chosen_dir='C:\Калькулятор-ТОРВИЛ'
run_installer "$work/torvil-$old_version-setup-x64.exe" "install $old_version" "/D=$chosen_dir"
check_installed "install $old_version" "$chosen_dir" "$old_version" "$old_stage" installed-old
run_installer "$setup" "upgrade $old_version to $version"
check_installed "upgrade $old_version to $version" "$chosen_dir" "$version" "$stage" upgraded
say "upgraded $old_version to $version in place: $chosen_dir holds $version alone, one entry"

uninstall_all "uninstall after the upgrade"
snapshot uninstalled-again
same_as before uninstalled-again "uninstalling after the upgrade"
say "uninstalled again: the prefix is as it was"
say "all checks passed"
