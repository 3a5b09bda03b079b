"""Another Debian release, as Debian's own builders take one: a system made
by mmdebstrap from this machine's own Debian mirror, cached outside the tree
(as Qt for Windows is) and entered one command at a time. The Windows build
makes Qt and the program in it (scripts/build_qt_windows.sh,
scripts/windows_package.sh), and the desktop checks run Orca, lintian and
Wine 10 there (tests/system).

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

The cache is $TORVIL_CHROOT_CACHE, or ~/.cache/torvil/chroots; each system
is keyed by its release, packages and archives, so a change to them makes
it anew. The system keeps its package lists, from the archives' binary and
source entries, so that a source package can be looked up inside.

This machine's own release is a System too, whose root is /. A layered
System (`System.layered`) sees its root through an overlay whose changes go
to a folder of the caller's: a package installed and purged there leaves
the cached system, or this machine, as it was.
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

# The releases a check can name, by the name its test ids carry.
RELEASES = {"debian13": "trixie"}

# What the checks need inside: the package checkers, Orca and its buses (and
# xkbcomp, which Orca 48 runs to read the keyboard's modifiers), the
# program's runtime (with the Wayland platform the package recommends), what
# builds and tests the program, Wine with its fonts, and what builds Qt and
# the program for Windows (MinGW-w64 with posix threads, Qt's host tools, and
# LLVM's linker, which writes the program's load configuration); and the
# parts of the desktops whose look the window follows: GNOME's portal with
# its GTK backend, its settings and Qt's GTK theme, and KDE's platform theme
# and style (Breeze); and every other Qt 6 widget style the release
# packages, under each of which the window's checks run: Oxygen, Adwaita and
# Kvantum.
PACKAGES = (
    "lintian", "appstream", "dpkg-dev", "file",
    "orca", "at-spi2-core", "python3-pyatspi", "dbus-daemon", "dbus-bin", "x11-xkb-utils",
    "qt6-wayland", "fonts-dejavu-core", "fonts-liberation2",
    "cmake", "make", "g++", "pkg-config", "qt6-base-dev", "libbenchmark-dev",
    "wine", "wine64",
    "g++-mingw-w64-x86-64-posix", "gcc-mingw-w64-x86-64-posix", "qt6-base-dev-tools",
    "lld",
    "ninja-build", "xz-utils", "python3",
    "xdg-desktop-portal", "xdg-desktop-portal-gtk", "dconf-service", "dconf-gsettings-backend",
    "libglib2.0-bin", "gsettings-desktop-schemas", "qt6-gtk-platformtheme",
    "plasma-integration", "kde-style-breeze",
    "kde-style-oxygen-qt6", "adwaita-qt6", "qt-style-kvantum",
)

# MinGW-w64's GCC takes the linker that -fuse-ld=lld names by the target's
# name, which Debian's lld does not provide.
HOOKS = ('ln -s ld.lld "$1/usr/bin/x86_64-w64-mingw32-ld.lld"',)

# Run inside the new mount namespace, as: ROOT CWD CHANGES BIND... -- COMMAND...
# (CHANGES empty for none).
_ENTER = r"""
set -e
root=$1 cwd=$2 changes=$3
shift 3
if [ -n "$changes" ]; then
    mount -t overlay overlay \
        -o "lowerdir=$root,upperdir=$changes/upper,workdir=$changes/work" "$changes/root"
    root=$changes/root
fi
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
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


def mirror_entries(codename, policy=None):
    """One-line apt entries ("deb URI SUITE COMPONENTS") for `codename`, made
    from the Debian archives this machine's apt already uses: each archive
    of the host's own release (its updates and security suites too) named
    with `codename` instead. `policy` is the output of `apt-cache policy`."""
    if policy is None:
        policy = subprocess.run(["apt-cache", "policy"], check=True, text=True,
                                capture_output=True).stdout
    host = _host_codename()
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
        raise RuntimeError(f"apt uses no Debian archive of {host or 'this release'} to take "
                           f"{codename} from (apt-cache policy)")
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

    def argv(self, argv, *, binds=(), cwd="/"):
        """argv run inside, with /proc, /dev, the X socket and each folder of
        `binds` mounted for it alone."""
        binds = [str(Path(folder).resolve()) for folder in binds]
        return ["unshare", "--mount", "--propagation", "private", "--",
                "sh", "-c", _ENTER, "enter", str(self.root), str(cwd), str(self.changes or ""),
                *binds, "--", *map(str, argv)]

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
    """Every release a check can run on, by its name: this machine's first,
    then each of RELEASES."""
    return list(dict.fromkeys([this_release(), *RELEASES]))


def _key(codename, entries):
    text = "\n".join([codename, *PACKAGES, *HOOKS, *entries, os.uname().machine])
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def system(name="debian13"):
    """The cached system of release `name`, made first when it is missing.
    Checks side by side wait for one another while it is made. This
    machine's own release (this_release()) is this machine's root."""
    if name == this_release():
        return System(name, _host_codename(), Path("/"))
    if name not in RELEASES:
        raise ValueError(f"no release named {name!r}; known: {', '.join(RELEASES)}, "
                         f"and this machine's {this_release()}")
    codename = RELEASES[name]
    entries = mirror_entries(codename)
    folder = cache_folder() / f"{name}-{_key(codename, entries)}"
    root, complete = folder / "root", folder / "complete"
    folder.mkdir(parents=True, exist_ok=True)
    with open(folder / "lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not complete.exists():
            _make(codename, entries, folder, root)
            complete.write_text("\n".join(entries) + "\n")
    return System(name, codename, root)


def _make(codename, entries, folder, root):
    if shutil.which("mmdebstrap") is None:
        raise RuntimeError("mmdebstrap is missing: apt-get install mmdebstrap")
    new = folder / "root.new"
    shutil.rmtree(new, ignore_errors=True)
    shutil.rmtree(root, ignore_errors=True)
    log = folder / "mmdebstrap.log"
    with open(log, "w") as output:
        made = subprocess.run(["mmdebstrap", "--variant=apt", "--include=" + ",".join(PACKAGES),
                               "--skip=cleanup/apt/lists",
                               *(f"--customize-hook={hook}" for hook in HOOKS),
                               codename, str(new), *entries],
                              stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if made.returncode != 0:
        tail = log.read_text(errors="replace").splitlines()[-20:]
        raise RuntimeError(f"mmdebstrap could not make {codename} (status {made.returncode}), "
                           f"from {log}:\n" + "\n".join(tail))
    new.rename(root)


_USAGE = ("usage: python3 systems/chroot.py ensure [NAME]\n"
          "       python3 systems/chroot.py run [NAME] [--bind DIR]... -- COMMAND [ARGUMENTS...]")


def _main(argv):
    if argv[:1] == ["ensure"] and len(argv) <= 2:
        try:
            inside = system(*argv[1:])
        except RuntimeError as error:
            sys.exit(f"chroot: {error}")
        print(inside.root)
        return 0
    if argv[:1] == ["run"] and "--" in argv:
        options, command = argv[1:argv.index("--")], argv[argv.index("--") + 1:]
        names, binds = [], [os.getcwd()]
        while options:
            option = options.pop(0)
            if option == "--bind" and options:
                binds.append(options.pop(0))
            elif not option.startswith("-"):
                names.append(option)
            else:
                sys.exit(_USAGE)
        if len(names) <= 1 and command:
            try:
                inside = system(*names)
            except RuntimeError as error:
                sys.exit(f"chroot: {error}")
            return subprocess.run(inside.argv(command, binds=binds, cwd=os.getcwd())).returncode
    sys.exit(_USAGE)


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
