#!/usr/bin/env bash
# Every download, built from the checked-out commit into build/downloads/:
# the Debian package, the portable Windows ZIP, the Windows installer and the
# web site's ZIP, with SHA256SUMS beside them. Each is built in a clean
# system of its own, made by systems/chroot.py and holding only what its
# build needs, never on this machine: the package in Debian 12 ("deb", the
# oldest release it supports, so that it installs on Debian 12 and 13 and
# Ubuntu 24.04), the Windows program, ZIP and installer in Debian 13
# ("windows"), the site and its ZIP in Debian 13 ("web"). So the same
# commit gives the same bytes on any host, whatever its release and
# whatever else it has installed, in any folder, home, time zone, umask or
# locale: every time stored is the commit's (SOURCE_DATE_EPOCH), every mode
# is fixed, and no folder of the machine goes into a file. BUILDINFO, beside
# them, names the commit and the release and packages of each system, for
# a rebuilder to compare. Qt for Windows comes from the cache (see
# scripts/build_qt_windows.sh). TORVIL_JOBS
# limits the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages git python3 mmdebstrap

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
    { echo "release: the downloads are built from a git checkout" >&2; exit 1; }
export SOURCE_DATE_EPOCH
jobs=${TORVIL_JOBS:-$(nproc)}
export TORVIL_JOBS=$jobs
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "release: warning: the checkout has changes that are not committed" >&2

# The systems, made on first use.
deb_system=$(python3 systems/chroot.py ensure deb) || exit 1
windows_system=$(python3 systems/chroot.py ensure windows) || exit 1
web_system=$(python3 systems/chroot.py ensure web) || exit 1

# From empty build folders: an output that an earlier build left would keep
# that build's times (rcc's resource times are not rebuilt when only
# SOURCE_DATE_EPOCH changes).
rm -rf build/windows-app build/release build/web-app
scripts/windows_package.sh

# The site at the ZIP's top, to be unpacked where a web server serves it.
version=$(torvil_version)
site=$(scripts/web_site.sh | tail -1)
web_zip=build/web-app/torvil-$version-web.zip
python3 systems/chroot.py run web -- python3 packaging/make_zip.py "$site" "$web_zip"

in_deb() { python3 systems/chroot.py run deb -- "$@"; }
in_deb cmake --preset release >/dev/null
in_deb cmake --build --preset release -j "$jobs"
# CPack's archive library reads file names in the locale's encoding, and
# cannot read a folder with Cyrillic letters in the C locale: always UTF-8.
rm -f build/release/torvil_*.deb
in_deb env --chdir=build/release LC_ALL=C.UTF-8 cpack -G DEB >/dev/null
in_deb python3 packaging/deb_member_modes.py build/release/torvil_*.deb

out=build/downloads
rm -rf "$out" build/downloads.commit
mkdir -p "$out"
cp build/release/torvil_"$version"*.deb \
   build/windows-app/torvil-"$version"-windows-x64.zip \
   build/windows-app/torvil-"$version"-setup-x64.exe "$web_zip" "$out"/
python3 packaging/buildinfo.py "$out/BUILDINFO" "$(git rev-parse HEAD)" \
    "$deb_system" <(python3 systems/chroot.py packages deb) \
    "$windows_system" <(python3 systems/chroot.py packages windows) \
    "$web_system" <(python3 systems/chroot.py packages web) "$out"/*
(cd "$out" && LC_ALL=C sha256sum -- * >SHA256SUMS)
# Which commit they were built from, for tests/system/test_release.py,
# which builds it once more elsewhere.
git rev-parse HEAD >build/downloads.commit
echo "release: the downloads of $(git log -1 --format=%h) are in $out:"
cat "$out/SHA256SUMS"
