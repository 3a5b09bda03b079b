"""The Debian systems of the project, as Debian's own builders take them:
each made by mmdebstrap from the Debian archives that this machine's apt
already uses, cached outside the tree (as Qt for Windows is) and entered one
command at a time. Two kinds:

- The build systems build the downloads, each from nothing but what its
  build needs, whatever this machine runs: "deb", Debian 12 (the oldest
  release the package supports), builds the Debian package; "windows",
  Debian 13, builds Qt and the program for Windows, the ZIP and the
  installer (scripts/build_qt_windows.sh, scripts/windows_package.sh,
  scripts/release.sh); "web", Debian 13, builds the core for the web and
  the site (scripts/web_site.sh).
  This machine is never one of them.
- The releases, "debian12" and "debian13", are where the desktop checks run
  Orca, lintian, Qt, Wine and the desktops' parts (tests/system). This
  machine's own release is this machine itself (a System whose root is /),
  once the test command has installed there what the checks need
  (`packages NAME`); every other release is a made system. So the same
  checks run on either release's host.

Each command runs in a mount namespace of its own, in which /proc, /dev and
the X socket, and any folder the caller names, are mounted into the system
at their own paths. The namespace ends with the command, so nothing stays
mounted whatever happens to it, and commands side by side never share a
mount. A folder of this machine keeps its path inside, so a check can hand
the same paths (a session's work folder, the build) to programs on either
side.

    python3 systems/chroot.py ensure [NAME]     makes the system when it is
                                                missing; prints its folder
    python3 systems/chroot.py run [NAME] [--bind DIR]... -- COMMAND
                                                runs a command inside, in the
                                                current folder, which is
                                                mounted with each DIR
    python3 systems/chroot.py packages NAME     what the system holds, one
                                                package a line
    python3 systems/chroot.py machine NAME FOLDER [--bind DIR]... -- COMMAND
                                                makes a new machine of
                                                MACHINES in FOLDER (once), and
                                                runs a command there, with
                                                /sys and /run of its own too

The cache is $TORVIL_CHROOT_CACHE, or ~/.cache/torvil/chroots; each system
is keyed by its release, packages and archives, so a change to them makes
it anew. The system keeps its package lists, from the archives' binary and
source entries, so that a source package can be looked up inside.

On a machine whose apt uses no Debian archive (Ubuntu, a derivative),
$TORVIL_DEBIAN_MIRROR names one (its address, as apt takes it); with
TORVIL_HOST_AS_RELEASE=0 this machine's release is made like any other,
so that a check sees what another release's host would.

A layered System (`System.layered`) sees its root through an overlay whose
changes go to a folder of the caller's: a package installed and purged
there leaves the cached system, or this machine, as it was.
"""
import fcntl
import hashlib
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, replace
from pathlib import Path

# The releases a check can name, by the name its test ids carry: every one
# of them on every host.
RELEASES = {"debian12": "bookworm", "debian13": "trixie"}

# What the desktop checks need of a release: the package checkers, Orca and
# its buses (and xkbcomp, which Orca 48 runs to read the keyboard's
# modifiers), the program's runtime (with the Wayland platform the package
# recommends), what builds and tests the program against the release's Qt,
# Wine with its fonts (which it only recommends), and the parts of the desktops whose look the window
# follows: Qt's GTK theme, and where the release has them, GNOME's portal
# with its GTK backend and its settings, KDE's Qt 6 platform theme and
# style (Breeze), and every other Qt 6 widget style it packages, under each
# of which the window's checks run: Oxygen, Adwaita and Kvantum; and the
# headless Wayland session's compositor and the tools that type, copy and
# take screenshots there.
_CHECKS = (
    "lintian", "appstream", "dpkg-dev", "file",
    "orca", "at-spi2-core", "python3-pyatspi", "dbus-daemon", "dbus-bin", "x11-xkb-utils",
    "qt6-wayland", "fonts-dejavu-core", "fonts-liberation2",
    "sway", "wtype", "wl-clipboard", "grim",
    "cmake", "make", "g++", "pkg-config", "qt6-base-dev", "libbenchmark-dev",
    "wine", "wine64", "fonts-wine", "xz-utils", "python3", "qt6-gtk-platformtheme",
)
CHECKS = {
    "debian12": _CHECKS,
    "debian13": _CHECKS + (
        "xdg-desktop-portal", "xdg-desktop-portal-gtk", "dconf-service",
        "dconf-gsettings-backend", "libglib2.0-bin", "gsettings-desktop-schemas",
        "plasma-integration", "kde-style-breeze",
        "kde-style-oxygen-qt6", "adwaita-qt6", "qt-style-kvantum"),
}


@dataclass(frozen=True)
class Made:
    """A system made for one job: its release and all it holds."""
    release: str
    packages: tuple
    hooks: tuple = ()


# MinGW-w64's GCC takes the linker that -fuse-ld=lld names by the target's
# name, which Debian's lld does not provide.
LLD_LINK = 'ln -s ld.lld "$1/usr/bin/x86_64-w64-mingw32-ld.lld"'

BUILDS = {
    # The Debian package: the calculator's build with Qt 6.4, and what cpack
    # and the package's own steps take (the manual page's gzip, the modes'
    # Python).
    "deb": Made("debian12", ("cmake", "make", "g++", "pkg-config", "qt6-base-dev",
                              "dpkg-dev", "file", "gzip", "python3")),
    # Qt and the program for Windows: MinGW-w64 with posix threads, the
    # release's Qt as the host Qt (its tools and their CMake packages),
    # LLVM's linker, which writes the program's load configuration, CMake
    # and Ninja, dpkg-dev for Qt's source package, and NSIS and Python for
    # the installer and the ZIP.
    "windows": Made("debian13", ("g++-mingw-w64-x86-64-posix", "gcc-mingw-w64-x86-64-posix",
                                  "qt6-base-dev", "qt6-base-dev-tools", "lld", "cmake",
                                  "ninja-build", "make", "dpkg-dev", "xz-utils", "python3",
                                  "nsis"),
                    (LLD_LINK,)),
    # The core and its window model for the web: Emscripten (with its LLVM
    # and Node.js) and Binaryen, CMake and Ninja, and Python, gzip and
    # Brotli for the site and its compressed sizes.
    "web": Made("debian13", ("emscripten", "binaryen", "cmake", "ninja-build", "python3",
                              "gzip", "brotli")),
}

# GNOME's own session of each release, for the checks under a real GNOME
# Shell (nested in Xvfb, tests/system/driver/gnome.py): the shell with
# Xwayland, its portal backend and session (with GNOME's settings daemons),
# the icons' SVG loader, gsettings, and the package's runtime: Qt with its
# Wayland platform and GTK theme, and the fonts. Nothing is installed in
# them: the package runs unpacked, so they stay as they were made.
_GNOME = ("gnome-shell", "xdg-desktop-portal-gnome", "gnome-session", "librsvg2-common",
          "dbus-daemon", "dbus-bin", "libglib2.0-bin", "dconf-service", "dconf-gsettings-backend",
          "libqt6widgets6", "libqt6dbus6", "qt6-wayland", "qt6-gtk-platformtheme",
          "fonts-dejavu-core", "fonts-liberation2", "xwayland")
DESKTOPS = {
    "debian12-gnome": Made("debian12", _GNOME),
    "debian13-gnome": Made("debian13", _GNOME),
}

# Debian 13's three browser engines and their drivers, for the page's checks
# (tests/system/driver/browser.py): Chromium and its driver, WebKitGTK's
# WebDriver with the MiniBrowser it drives, Firefox ESR, the X server
# WebKitGTK draws on and the settings daemon whose theme it follows live, the
# session and accessibility buses over which WebKitGTK gives its tree, with
# Python to read it, the fonts, and Orca (with xkbcomp, which it runs to
# read the keyboard's modifiers) to hear the page as a blind user does.
BROWSERS = {
    "browsers": Made("debian13", ("chromium", "chromium-driver", "webkit2gtk-driver",
                                  "firefox-esr", "python3", "python3-pyatspi", "at-spi2-core",
                                  "dbus-daemon", "dbus-bin", "xvfb", "xsettingsd",
                                  "fonts-dejavu-core", "fonts-liberation2", "orca",
                                  "x11-xkb-utils")),
}

# Fresh machines, as a contributor's would be before the project's commands
# install anything: what Debian's installer leaves, with git to clone the
# project and a time zone database. test_release builds the downloads in
# one, acting as the host; scripts/fresh_machine.sh runs the test command
# in one. mmdebstrap makes the systems inside.
MACHINES = {
    "debian13-machine": Made("debian13", ("git", "python3", "mmdebstrap", "tzdata",
                                          "ca-certificates", "util-linux", "mount", "sudo")),
}

# Run inside the new mount namespace, as: ROOT CWD CHANGES WHOLE BIND... --
# COMMAND... (CHANGES empty for none; WHOLE non-empty for a machine or a
# GNOME session, which also get /sys, where GNOME Shell reads its cgroup,
# and a /run of their own).
_ENTER = r"""
set -e
root=$1 cwd=$2 changes=$3 whole=$4
shift 4
if [ -n "$changes" ]; then
    mount -t overlay overlay \
        -o "lowerdir=$root,upperdir=$changes/upper,workdir=$changes/work" "$changes/root"
    root=$changes/root
else
    # A mount of its own, so that a mount namespace made inside (a system
    # entered from a machine) can change its root's propagation.
    mount --bind "$root" "$root"
fi
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
if [ -n "$whole" ]; then
    mount --rbind /sys "$root/sys"
    mount -t tmpfs -o mode=0755 tmpfs "$root/run"
fi
if [ -d /tmp/.X11-unix ]; then
    mkdir -p "$root/tmp/.X11-unix"
    mount --rbind /tmp/.X11-unix "$root/tmp/.X11-unix"
fi
while [ "$1" != -- ]; do
    mkdir -p "$root$1"
    mount --rbind "$1" "$root$1"
    shift
done
shift
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
exec chroot "$root" /usr/bin/env --chdir="$cwd" "$@"
"""


def cache_folder():
    default = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "torvil" / "chroots"
    return Path(os.environ.get("TORVIL_CHROOT_CACHE") or default)


def _os_release():
    return {key: value.strip('"') for key, value in
            (line.split("=", 1) for line in Path("/etc/os-release").read_text().splitlines()
             if "=" in line)}


def _host_codename():
    return _os_release().get("VERSION_CODENAME", "")


def this_release():
    """The name a check gives this machine's own release ("debian12")."""
    fields = _os_release()
    return fields.get("ID", "linux") + fields.get("VERSION_ID", "").split(".")[0]


MIRROR_VARIABLE = "TORVIL_DEBIAN_MIRROR"


def mirror_entries(codename, policy=None, mirror=None, host=None):
    """One-line apt entries ("deb URI SUITE COMPONENTS") for `codename`, made
    from the Debian archives this machine's apt already uses: each archive
    of the host's own release (its updates and security suites too) named
    with `codename` instead. `policy` is the output of `apt-cache policy`.
    `mirror` (by default $TORVIL_DEBIAN_MIRROR), a Debian mirror's address,
    is taken instead when given: its release and updates suites, main.
    `host` is this machine's codename, by default its own."""
    if mirror is None:
        mirror = os.environ.get(MIRROR_VARIABLE, "")
    if mirror:
        return [f"{kind} {mirror.rstrip('/')} {suite} main"
                for suite in (codename, codename + "-updates") for kind in ("deb", "deb-src")]
    if policy is None:
        policy = subprocess.run(["apt-cache", "policy"], check=True, text=True,
                                capture_output=True).stdout
    host = _host_codename() if host is None else host
    found = {}
    uri = None
    for line in policy.splitlines():
        entry = re.match(r"\s*-?\d+ (\S+://\S+) (\S+)/(\S+) \S+ Packages$", line.rstrip())
        if entry:
            uri = entry[1].rstrip("/")
            continue
        release = re.match(r"\s+release (.*)$", line)
        if not (release and uri):
            continue
        fields = dict(part.split("=", 1) for part in release[1].split(",") if "=" in part)
        name = fields.get("n", "")
        if fields.get("o") == "Debian" and (name == host or name.startswith(host + "-")):
            key = (uri, codename + name[len(host):])
            found.setdefault(key, set()).add(fields.get("c", "main"))
        uri = None
    if not any(suite == codename for _, suite in found):
        raise RuntimeError(f"apt uses no Debian archive to make {codename} from: set "
                           f"{MIRROR_VARIABLE} to a Debian mirror's address")
    return [f"{kind} {uri} {suite} {' '.join(sorted(components))}"
            for (uri, suite), components in sorted(found.items(), key=lambda item: item[0][1])
            for kind in ("deb", "deb-src")]


@dataclass(frozen=True)
class System:
    """A Debian system in `root`; `name` is the check's name for it
    ("debian13"), `codename` its release. With `changes`, a folder, the
    system is seen through an overlay that writes what changes there."""
    name: str
    codename: str
    root: Path
    changes: Path = None
    whole: bool = False

    def argv(self, argv, *, binds=(), cwd="/"):
        """argv run inside, with /proc, /dev, the X socket and each folder of
        `binds` mounted for it alone."""
        binds = [str(Path(folder).resolve()) for folder in binds]
        return ["unshare", "--mount", "--propagation", "private", "--",
                "sh", "-c", _ENTER, "enter", str(self.root), str(cwd), str(self.changes or ""),
                "1" if self.whole else "", *binds, "--", *map(str, argv)]

    def layered(self, folder):
        """This system with its changes kept in `folder` (made if missing),
        on a file system other than an overlay's. Each command sees the
        changes of those before it; the system itself stays as it is. One
        command at a time: an overlay's changes are not shared."""
        folder = Path(folder).resolve()
        for part in ("upper", "work", "root"):
            (folder / part).mkdir(parents=True, exist_ok=True)
        return replace(self, changes=folder)

    def run(self, argv, *, binds=(), cwd="/", **options):
        """subprocess.run inside; by default failing on a non-zero status,
        in text, with the output captured."""
        options.setdefault("check", True)
        options.setdefault("text", True)
        if "stdout" not in options and "stderr" not in options:
            options.setdefault("capture_output", True)
        return subprocess.run(self.argv(argv, binds=binds, cwd=cwd), **options)

    def start(self, session, name, argv, *, binds=(), cwd="/", **options):
        """`session.start` (a desktop check's driver.process.Session) inside."""
        return session.start(name, self.argv(argv, binds=binds, cwd=cwd), **options)

    @property
    def is_this_machine(self):
        """Whether commands inside see this machine itself, as they are."""
        return self.root == Path("/") and self.changes is None


def names():
    """Every release a check runs on, by its name, whatever this machine's."""
    return list(RELEASES)


def _host_is(name):
    return name == this_release() and os.environ.get("TORVIL_HOST_AS_RELEASE", "1") != "0"


def recipe(name):
    """(codename, packages, hooks) of the system called `name`."""
    made = (BUILDS.get(name) or MACHINES.get(name) or DESKTOPS.get(name)
            or BROWSERS.get(name))
    if made:
        return RELEASES[made.release], made.packages, made.hooks
    if name in RELEASES:
        return RELEASES[name], CHECKS[name], ()
    raise ValueError(f"no system named {name!r}; known: "
                     f"{', '.join([*RELEASES, *BUILDS, *MACHINES, *DESKTOPS, *BROWSERS])}")


def _key(name, codename, packages, hooks, entries):
    text = "\n".join([name, codename, *packages, *hooks, *entries, os.uname().machine])
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def system(name="debian13"):
    """The system called `name` (a release of RELEASES, or a build system of
    BUILDS), made first when it is missing. Checks side by side wait for one
    another while it is made. This machine's own release is this machine's
    root; a build system never is."""
    codename, packages, hooks = recipe(name)
    if _host_is(name):
        return System(name, codename, Path("/"))
    entries = mirror_entries(codename)
    folder = cache_folder() / f"{name}-{_key(name, codename, packages, hooks, entries)}"
    root, complete = folder / "root", folder / "complete"
    folder.mkdir(parents=True, exist_ok=True)
    with open(folder / "lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not complete.exists():
            _make(codename, packages, hooks, entries, folder, root)
            complete.write_text("\n".join(entries) + "\n")
    return System(name, codename, root, whole=name in MACHINES or name in DESKTOPS)


def make_machine(name, folder):
    """A new machine of MACHINES in `folder`/root, made afresh and not
    cached, for a command that may change it as it likes (scripts/
    fresh_machine.sh runs the test command in it)."""
    if name not in MACHINES:
        raise ValueError(f"{name} is no machine; known: {', '.join(MACHINES)}")
    codename, packages, hooks = recipe(name)
    folder = Path(folder).resolve()
    folder.mkdir(parents=True, exist_ok=True)
    root = folder / "root"
    if not root.exists():
        _make(codename, packages, hooks, mirror_entries(codename), folder, root)
    return System(name, codename, root, whole=True)


def _make(codename, packages, hooks, entries, folder, root):
    if shutil.which("mmdebstrap") is None:
        raise RuntimeError("mmdebstrap is missing: apt-get install mmdebstrap")
    new = folder / "root.new"
    shutil.rmtree(new, ignore_errors=True)
    shutil.rmtree(root, ignore_errors=True)
    log = folder / "mmdebstrap.log"
    with open(log, "w") as output:
        made = subprocess.run(["mmdebstrap", "--variant=apt", "--include=" + ",".join(packages),
                               "--skip=cleanup/apt/lists",
                               *(f"--customize-hook={hook}" for hook in hooks),
                               codename, str(new), *entries],
                              stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if made.returncode != 0:
        tail = log.read_text(errors="replace").splitlines()[-20:]
        raise RuntimeError(f"mmdebstrap could not make {codename} (status {made.returncode}), "
                           f"from {log}:\n" + "\n".join(tail))
    new.rename(root)


_USAGE = ("usage: python3 systems/chroot.py ensure [NAME]\n"
          "       python3 systems/chroot.py run [NAME] [--bind DIR]... -- COMMAND [ARGUMENTS...]\n"
          "       python3 systems/chroot.py packages NAME\n"
          "       python3 systems/chroot.py machine NAME FOLDER [--bind DIR]... -- COMMAND\n"
          "       python3 systems/chroot.py entries")


def _options(options):
    """The names and the --bind folders among a verb's options."""
    names, binds = [], []
    while options:
        option = options.pop(0)
        if option == "--bind" and options:
            binds.append(options.pop(0))
        elif not option.startswith("-"):
            names.append(option)
        else:
            sys.exit(_USAGE)
    return names, binds


def _main(argv):
    verb = argv[:1]
    if verb == ["packages"] and len(argv) == 2:
        print("\n".join(recipe(argv[1])[1]))
        return 0
    if argv == ["entries"]:
        print("\n".join(mirror_entries(RELEASES["debian13"])))
        return 0
    if verb == ["ensure"] and len(argv) <= 2:
        print(system(*argv[1:]).root)
        return 0
    if verb in (["machine"], ["run"]) and "--" in argv:
        names, binds = _options(argv[1:argv.index("--")])
        command = argv[argv.index("--") + 1:]
        if verb == ["machine"] and len(names) == 2 and command:
            inside = make_machine(*names)
            return subprocess.run(inside.argv(command, binds=binds, cwd="/")).returncode
        if verb == ["run"] and len(names) <= 1 and command:
            inside = system(*names)
            return subprocess.run(inside.argv(command, binds=[os.getcwd(), *binds],
                                              cwd=os.getcwd())).returncode
    sys.exit(_USAGE)


if __name__ == "__main__":
    try:
        sys.exit(_main(sys.argv[1:]))
    except (RuntimeError, ValueError) as error:
        sys.exit(f"chroot: {error}")
