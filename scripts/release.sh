#!/usr/bin/env bash
# Every download, built from the checked-out commit into build/downloads/:
# the Debian package, the portable Windows ZIP and the Windows installer,
# with SHA256SUMS beside them. The same commit gives the same bytes in any
# folder and on any machine of the same Debian release with its packages at
# the same versions, whatever the home, time zone, umask or locale: every
# time stored is the commit's (SOURCE_DATE_EPOCH), every mode is fixed, and
# no folder of the machine goes into a file. BUILDINFO, beside them, names
# the commit, the Debian release and the versions of the packages used,
# for a rebuilder to compare, and the release and packages of the Debian 13
# system that built the Windows program. Qt for Windows comes from the cache
# (see scripts/build_qt_windows.sh). TORVIL_JOBS limits the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
TORVIL_PACKAGES_USED=$(mktemp)
# And those of the Debian 13 system that builds the Windows program.
TORVIL_WINDOWS_PACKAGES_USED=$(mktemp)
export TORVIL_PACKAGES_USED TORVIL_WINDOWS_PACKAGES_USED
trap 'rm -f "$TORVIL_PACKAGES_USED" "$TORVIL_WINDOWS_PACKAGES_USED"' EXIT
# gzip compresses the manual page and the changelog.
torvil_ensure_packages "${TORVIL_BUILD_PACKAGES[@]}" dpkg-dev file git gzip

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
    { echo "release: the downloads are built from a git checkout" >&2; exit 1; }
export SOURCE_DATE_EPOCH
jobs=${TORVIL_JOBS:-$(nproc)}
export TORVIL_JOBS=$jobs
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "release: warning: the checkout has changes that are not committed" >&2

# From empty build folders: an output that an earlier build left would keep
# that build's times (rcc's resource times are not rebuilt when only
# SOURCE_DATE_EPOCH changes).
rm -rf build/windows-app build/release
scripts/windows_package.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
# CPack's archive library reads file names in the locale's encoding, and
# cannot read a folder with Cyrillic letters in the C locale: always UTF-8.
(cd build/release && rm -f torvil_*.deb && LC_ALL=C.UTF-8 cpack -G DEB >/dev/null)
python3 packaging/deb_member_modes.py build/release/torvil_*.deb

version=$(torvil_version)
out=build/downloads
rm -rf "$out" build/downloads.commit
mkdir -p "$out"
cp build/release/torvil_"$version"*.deb \
   build/windows-app/torvil-"$version"-windows-x64.zip \
   build/windows-app/torvil-"$version"-setup-x64.exe "$out"/
python3 packaging/buildinfo.py "$out/BUILDINFO" "$(git rev-parse HEAD)" "$TORVIL_PACKAGES_USED" \
    --system "$(python3 systems/chroot.py ensure debian13)" "$TORVIL_WINDOWS_PACKAGES_USED" "$out"/*
(cd "$out" && LC_ALL=C sha256sum -- * >SHA256SUMS)
# Which commit they were built from, for tests/system/test_release.py,
# which builds it once more elsewhere.
git rev-parse HEAD >build/downloads.commit
echo "release: the downloads of $(git log -1 --format=%h) are in $out:"
cat "$out/SHA256SUMS"
