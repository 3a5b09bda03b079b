#!/usr/bin/env bash
# The installer from a staged Windows layout:
#   packaging/windows/build_installer.sh STAGE VERSION SETUP.exe
# It installs every file of STAGE (and its uninstaller removes exactly
# those), so the installer holds what the portable ZIP holds. Used by
# scripts/windows_package.sh, and by tests/system/test_installer.py for an
# older version to upgrade from.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 STAGE VERSION SETUP.exe" >&2; exit 2; }
stage=$(realpath "$1") version=$2 setup=$(realpath -m "$3")
cd "$(dirname "$0")/../.."

files=$(mktemp --suffix=.nsh)
trap 'rm -f "$files"' EXIT
{
    echo '!macro FILES ACTION'
    find "$stage" -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort | while IFS= read -r name; do
        if [ ! -f "$stage/$name" ] || [[ $name == *[\"\$\`]* ]]; then
            echo "windows_installer: $stage/$name: only plain files with plain names can be installed" >&2
            exit 1
        fi
        printf '  !insertmacro ${ACTION} "%s"\n' "$name"
    done
    echo '!macroend'
} >"$files"

# The mutex that the running program holds, named once, in its own source.
mark=$(sed -n 's/.*kRunningMarkName\[\] = L"\([^"]*\)";.*/\1/p' ui/running_mark.h)
[ -n "$mark" ] || { echo "build_installer: no kRunningMarkName in ui/running_mark.h" >&2; exit 1; }

# makensis reads its arguments in the locale's encoding and refuses one that
# the locale cannot hold (a folder with Cyrillic letters in the C locale):
# always UTF-8, whatever the caller's.
LC_ALL=C.UTF-8 makensis -V2 -NOCD -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" \
    -DICON="$PWD/ui/icons/torvil.ico" -DOUTFILE="$setup" -DRUNNING_MARK="$mark" packaging/windows/torvil.nsi
