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
