# Sourced by the script that builds Qt from Debian 13's own qt6-base source
# package in a build system of systems/chroot.py (build_qt_windows.sh): the
# system's commands, the source fetched and checked,
# the cache key, the work folder and Qt's configure, build and install.
#
# The caller sets, before qt_key and qt_build:
#   options     Qt's configure options
#   flags       the compiler's flags, with WORK for the work folder
#   times       how the times that Qt stores are chosen
#   key_files   files whose text is part of the key (a toolchain file)
#   tools       the system's packages whose versions are part of the key

# qt_begin NAME SYSTEM CACHE FOLDER: the script's NAME, for its messages,
# its build SYSTEM (systems/chroot.py's BUILDS), and its cache folder:
# CACHE, or FOLDER in ~/.cache/torvil when that is empty. The system is
# made on first use; on a machine whose apt has no Debian archive to make
# it from, this says so and stops. Sets version, the source package's (and
# the host Qt's) version there.
qt_begin() {
    qt_name=$1 qt_system=$2
    cache=${3:-${XDG_CACHE_HOME:-$HOME/.cache}/torvil/$4}
    torvil_ensure_packages python3 mmdebstrap
    python3 systems/chroot.py ensure "$qt_system" >/dev/null || exit 1
    mkdir -p "$cache"
    # Mounted for each command inside, with the work folder once it is made.
    binds=(--bind "$cache")
    chroot_py=$PWD/systems/chroot.py
    version=$(inside dpkg-query -W -f='${Version}' qt6-base-dev)
}

# A command in the build system, in this folder, with the binds mounted.
inside() { python3 "$chroot_py" run "$qt_system" "${binds[@]}" -- "$@"; }

# The build's folder is entered inside, so that the system's tools see it.
cd_inside() { local folder=$1; shift; (cd "$folder" && inside "$@"); }

# Sets root, the cache folder of this Qt, keyed by the version, the options,
# the flags, how times are chosen, the key files and the tools' versions,
# and prefix, where it is installed in there.
qt_key() {
    local key
    key=$( { echo "$version"; printf '%s\n' "${options[@]}" "$flags" "$times";
             [ ${#key_files[@]} -eq 0 ] || cat "${key_files[@]}";
             inside dpkg-query -W "${tools[@]}"; } | sha256sum | cut -c1-16)
    root="$cache/qt-${version%%+*}-$key"
    prefix="$root/qt"
}

# The source package, as the build system's apt names it (with its
# checksums, from the archive's signed index), fetched into FOLDER by this
# machine's apt and unpacked there in FOLDER/source.
fetch_source() {
    local folder=$1 uris line uri name hash
    uris=$(inside apt-get source --print-uris -qq "qt6-base=$version") ||
        { echo "$qt_name: the $qt_system build system knows no source of qt6-base $version" >&2; exit 1; }
    while read -r line; do
        [[ $line =~ ^\'([^\']+)\'\ ([^ ]+)\ [0-9]+\ ([A-Za-z0-9]+:[0-9a-f]+)$ ]] || continue
        uri=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]} hash=${BASH_REMATCH[3]}
        # As root, apt would hand the download to its own user, who cannot
        # write in a private folder.
        /usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" download-file "$uri" "$folder/$name" "$hash" >/dev/null ||
            { echo "$qt_name: could not fetch $uri" >&2; exit 1; }
    done <<<"$uris"
    (cd "$folder" && inside dpkg-source -x qt6-base_*.dsc source >/dev/null)
}

# A fresh root, and the work folder that Qt is built in, with the source
# fetched and unpacked there, flags naming it and SOURCE_DATE_EPOCH taken
# from the source's changelog. Qt is installed there under a fixed prefix
# and moved into the cache: Qt's configure reads its options as ASCII, so it
# cannot be given a cache folder with other letters, and no name of the
# cache reaches Qt's files. The work folder's name is searched for in the
# downloads (tests/system/test_release.py).
qt_work() {
    rm -rf "$root"
    mkdir -p "$root"
    work=$(mktemp -d "${TMPDIR:-/tmp}/torvil-qt-build.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    [[ $work =~ ^[A-Za-z0-9/._-]+$ ]] ||
        { echo "$qt_name: TMPDIR must be a folder with a plain ASCII name: $work" >&2; exit 1; }
    binds+=(--bind "$work")
    flags=${flags//WORK/$work}
    fetch_source "$work"
    SOURCE_DATE_EPOCH=$(inside dpkg-parsechangelog -l "$work/source/debian/changelog" -STimestamp)
    export SOURCE_DATE_EPOCH
}

# Configures, builds and installs Qt under the fixed prefix FIXED, with the
# options, the environment ENV... (NAME=VALUE, before --) and CMake's
# arguments after --, and moves it to prefix. The logs stay in root.
qt_build() {
    local fixed=$1; shift
    local environment=()
    while [ "$1" != -- ]; do environment+=("$1"); shift; done
    shift
    mkdir -p "$work/build"
    cd_inside "$work/build" env CFLAGS="$flags" CXXFLAGS="$flags" "${environment[@]}" \
        ../source/configure -prefix "$fixed" "${options[@]}" \
        -- -G Ninja -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" \
        >"$root/configure.log" 2>&1 ||
        { tail -40 "$root/configure.log" >&2; exit 1; }
    cd_inside "$work/build" env "${environment[@]}" cmake --build . --parallel "$(nproc)" \
        >"$root/build.log" 2>&1 ||
        { grep -m5 -B2 -A8 'error' "$root/build.log" >&2 || tail -40 "$root/build.log" >&2; exit 1; }
    cd_inside "$work/build" env DESTDIR="$work/install" cmake --install . >"$root/install.log" 2>&1
    mv "$work/install$fixed" "$prefix"
}

# The third-party notices of the programs linked with this Qt, for PLATFORM
# (packaging/qt_notices.py), as THIRD-PARTY-NOTICES.txt beside it. They are
# written in the build system, whose runtime the programs carry, and apart
# from the cache key, so that a change to them rewrites only them, from the
# source, and never rebuilds Qt.
qt_notices_stamp() {
    { echo "$1"; cat packaging/qt_notices.py; printf '%s\n' "${options[@]}"; } | sha256sum | cut -c1-16
}

# qt_write_notices PLATFORM SOURCE PACKAGE_FOLDER
qt_write_notices() {
    inside python3 packaging/qt_notices.py "$1" "$2" "$3" "$version" \
        "$prefix/THIRD-PARTY-NOTICES.txt.new" "${options[@]}"
    mv "$prefix/THIRD-PARTY-NOTICES.txt.new" "$prefix/THIRD-PARTY-NOTICES.txt"
    qt_notices_stamp "$1" >"$prefix/.notices"
}

# qt_renew_notices PLATFORM: for a cached Qt, the notices rewritten when
# the script or the options changed since they were written.
qt_renew_notices() {
    [ "$(cat "$prefix/.notices" 2>/dev/null)" != "$(qt_notices_stamp "$1")" ] || return 0
    echo "$qt_name: rewriting the third-party notices of $prefix" >&2
    # In the cache, which is mounted inside.
    notices=$(mktemp -d "$root/notices.XXXXXX")
    trap 'rm -rf "$notices"' EXIT
    fetch_source "$notices"
    qt_write_notices "$1" "$notices/source" "$notices"
}
