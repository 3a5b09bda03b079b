# Sourced by the build scripts: installs the Debian packages they need, and
# reads the project's version. As root it runs apt-get, as a normal user it
# uses sudo when available, otherwise it prints the exact command and stops.

torvil_ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local install="apt-get install -y ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get update -q && DEBIAN_FRONTEND=noninteractive $install
    elif command -v sudo >/dev/null 2>&1; then
        sudo apt-get update -q && sudo DEBIAN_FRONTEND=noninteractive $install
    else
        echo "Missing packages. Install them as root with:" >&2
        echo "  apt-get update && $install" >&2
        exit 1
    fi
}

# What building the calculator needs.
TORVIL_BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev fonts-dejavu-core fonts-liberation2)

# The project's version, as CMakeLists.txt writes it once.
torvil_version() {
    sed -n 's/^project(torvil VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}

# Every file time that the downloads keep is the last commit's, so that the
# same commit gives the same bytes (scripts/release.sh sets it too). NAME is
# the calling script's, for its message.
torvil_commit_time() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
            { echo "$1: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
    fi
    export SOURCE_DATE_EPOCH
}

# Configures PRESET in the folder OUT with the Qt at QT, through BUILD (a
# script that runs CMake in a build system: scripts/windows_build.sh,
# scripts/web_build.sh). A Qt built with other options lies elsewhere in the
# cache, and CMake keeps the toolchain of its first configuration: it starts
# afresh when the Qt moved.
torvil_configure_with_qt() {
    local build=$1 preset=$2 out=$3 qt=$4 fresh=()
    [ "$(cat "$out/qt-prefix" 2>/dev/null)" = "$qt" ] || fresh=(--fresh)
    "$build" --preset "$preset" "${fresh[@]}"
    echo "$qt" >"$out/qt-prefix"
}
