#!/usr/bin/env bash
# The project as a new contributor meets it on a fresh Debian 13 machine:
# a system made by mmdebstrap from this machine's own Debian archives
# (systems/chroot.py, "debian13-machine": what a bare machine has, with git),
# this checkout cloned into it (with its changes that are not committed
# yet), and a command run there as root, in the clone, with the machine's
# own /proc, /dev, /sys and /run. By default the command is the whole test
# command as CI runs it, which installs everything it needs there and makes
# its own systems and caches inside the machine:
#
#     scripts/fresh_machine.sh FOLDER [COMMAND...]
#
# FOLDER holds the machine (made once, then reused as it was left); remove
# it by hand when done. Needs root, for the mounts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
[ $# -ge 1 ] || { echo "usage: $0 FOLDER [COMMAND...]" >&2; exit 2; }
folder=$(realpath -m "$1")
shift
[ $# -gt 0 ] || set -- env CI=true scripts/test.sh
torvil_ensure_packages git python3 mmdebstrap

machine() { python3 systems/chroot.py machine debian13-machine "$folder" "$@"; }
# Made first, then the clone goes in as any contributor's would.
machine -- true
clone=$folder/root/root/torvil
if [ ! -d "$clone" ]; then
    git clone --quiet --no-hardlinks "$PWD" "$clone"
    git diff --binary HEAD | git -C "$clone" apply --binary --allow-empty
fi
echo "fresh_machine: $* in $clone (the machine is $folder/root)" >&2
machine -- env --chdir=/root/torvil HOME=/root "$@"
