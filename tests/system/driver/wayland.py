"""A private Wayland session: a headless sway of a release (a systems.chroot
System: this machine, or a made system), run by an unprivileged user of
the checks' own, with keys typed by wtype, the clipboard through
wl-clipboard and screenshots by grim, all of that release.

sway refuses to run as root, so the session's processes run as USER, made
once on the machine and reused: each enters the release's system as root
and drops to the user there (setpriv), so that a made system needs no user
of its own. Each session has its own runtime folder (0700, the user's), its
own home, session bus and sway; nothing of the caller's environment reaches
them.
"""
import json
import os
import pwd
import re
import subprocess
from pathlib import Path

from .ink import picture
from .process import run, stop, wait_until

USER = "torvil-wayland"
OUTPUT = "HEADLESS-1"
# Large enough that the window and its title bar fit at scale 2 too, and a
# whole number of logical pixels at 1.5 as at 2: grim would otherwise
# resample the output's picture to a size a pixel short.
OUTPUT_MODE = "2400x1440"
DEADLINE = 30  # seconds for sway, a window or a copy to come
READ_TIMEOUT = 3  # seconds a clipboard owner has to answer one read
# Each wtype call is a new virtual keyboard, whose first key a program,
# still taking the keyboard's keymap, can lose: wtype waits this long (ms)
# first, then presses a Shift that may be lost instead.
TYPE_WAIT_MS = "300"
TYPE_OPENING = ("-s", TYPE_WAIT_MS, "-P", "Shift_L", "-p", "Shift_L")

# Headless sway with no input devices, rendered in software, and no X server
# beside it: a program that cannot talk Wayland has nowhere to go.
SWAY_CONFIG = f"""\
xwayland disable
output {OUTPUT} resolution {OUTPUT_MODE} position 0 0
# Windows float at their own size, as on a stacking desktop.
for_window [shell=".*"] floating enable
"""


def ensure_user():
    """USER's (uid, gid), the user made first if the machine lacks it. Two
    checks may make it at once: whichever useradd loses, the user is there."""
    def made():
        try:
            entry = pwd.getpwnam(USER)
            return (entry.pw_uid, entry.pw_gid)
        except KeyError:
            run(["useradd", "--system", "--user-group", "--no-create-home",
                 "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
                 "--comment", "desktop checks on Wayland", USER], check=False)
            return None
    return wait_until(made, DEADLINE, interval=0.5, what=f"the user {USER}")


def unpack(package, folder):
    """The Debian package's files unpacked into `folder` (readable by all),
    and its launcher, usr/bin/torvil, copied to run from there: the
    launcher names the installed folders, which are taken under `folder`."""
    folder = Path(folder)
    run(["dpkg-deb", "-x", str(package), str(folder)])
    run(["chmod", "-R", "a+rX", str(folder)])
    return relocate_launcher(folder)


def relocate_launcher(folder):
    """A copy of the unpacked launcher whose absolute paths that are in the
    package point into `folder`; returns its path."""
    folder = Path(folder)
    launcher = folder / "usr" / "bin" / "torvil"
    text = launcher.read_text(encoding="utf-8")
    moved = []

    def inside(match):
        path = match[1]
        if not (folder / path.lstrip("/")).exists():
            return match[0]
        moved.append(path)
        return f'"{folder}{path}"'
    relocated = re.sub(r'"(/[^"]*)"', inside, text)
    if not moved:
        raise RuntimeError(f"{launcher} names no folder of the package:\n{text}")
    copy = folder / "torvil-unpacked"
    copy.write_text(relocated, encoding="utf-8")
    copy.chmod(0o755)
    return copy


class View:
    """A window in sway's tree."""

    def __init__(self, node):
        self.node = node
        self.id = node["id"]
        self.title = node.get("name")
        self.app_id = node.get("app_id")
        self.shell = node.get("shell")
        self.pid = node.get("pid")
        self.focused = node.get("focused")

    @property
    def client_area(self):
        """(x, y, width, height) of the window's own surface, in the
        output's logical pixels: the container less its border and title."""
        outer, inner = self.node["rect"], self.node["window_rect"]
        return (outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"])

    @property
    def size(self):
        return self.client_area[2:]

    def __repr__(self):
        return (f"View({self.title!r}, app_id={self.app_id!r}, shell={self.shell!r}, "
                f"{self.size[0]}x{self.size[1]})")


def _views(node):
    if node.get("type") in ("con", "floating_con") and node.get("shell"):
        yield View(node)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from _views(child)


class Sway:
    """sway of `system` on a headless output in `session`, run as USER in
    `folder` (which this makes: the user's runtime folder and home are in
    it). The session's work folder, and each folder of `binds`, keep their
    paths in the system."""

    def __init__(self, session, folder, system, binds=()):
        self.session = session
        self.system = system
        self.binds = [Path(session.work), *binds]
        self.uid, self.gid = ensure_user()
        self.folder = Path(folder)
        self.folder.mkdir(parents=True)
        # The user passes through the folder to its own and the package's.
        self.folder.chmod(0o711)
        for parent in self.folder.parents:
            if parent.stat().st_mode & 0o001 == 0:
                raise RuntimeError(f"{USER} cannot pass through {parent}")
        self.runtime = self._own_folder("runtime")
        self.home = self._own_folder("home")
        config = self.folder / "sway.config"
        config.write_text(SWAY_CONFIG, encoding="utf-8")
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": str(self.home), "USER": USER,
            "LOGNAME": USER, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            "XDG_RUNTIME_DIR": str(self.runtime),
            "SWAYSOCK": str(self.runtime / "sway-ipc.sock"),
        }
        # The session's bus, where a desktop session has it. (Without one,
        # Qt 6.4's Wayland client now and then never ends: its display's
        # teardown waits for an event thread that waits on it.)
        bus = self.runtime / "bus"
        _, address = self.session.start_reporting(
            "session-bus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            f"--address=unix:path={bus}"],
            ["--print-address={fd}"], env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.process = self.start("sway", ["sway", "--config", str(config)], env={
            **self.env, "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1"})
        socket = wait_until(self._socket, DEADLINE, what="sway's Wayland socket")
        self.env.update(WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="sway")
        wait_until(lambda: self.msg("-t", "get_outputs", check=False).returncode == 0,
                   DEADLINE, what="sway's IPC")
        self._sentinels = 0

    def _own_folder(self, name):
        path = self.folder / name
        path.mkdir(mode=0o700)
        os.chown(path, self.uid, self.gid)
        return path

    def _socket(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"sway ended with status {self.process.returncode}; see "
                               f"{self.session.path('sway.out')}")
        found = sorted(p.name for p in self.runtime.glob("wayland-*")
                       if not p.name.endswith(".lock") and p.is_socket())
        return found[0] if found else None

    def _argv(self, argv, cwd="/"):
        # The process keeps its id through each exec, so that a window's
        # process id is the one started.
        return self.system.argv(["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}",
                                 "--clear-groups", "--", *argv], binds=self.binds, cwd=cwd)

    def start(self, name, argv, cwd="/", **options):
        """Starts argv in the system as the session's user, in `cwd` (see
        Session.start)."""
        options.setdefault("env", self.env)
        return self.session.start(name, self._argv(argv, cwd), **options)

    def run(self, argv, **options):
        """Runs argv in the system as the session's user (see
        driver.process.run)."""
        options.setdefault("timeout", DEADLINE)
        options.setdefault("env", self.env)
        return run(self._argv(argv), **options)

    def msg(self, *arguments, check=True):
        return self.run(["swaymsg", *arguments], check=check)

    # --- windows --------------------------------------------------------

    def views(self):
        return list(_views(json.loads(self.msg("-t", "get_tree").stdout)))

    def wait_view(self, pid, what, timeout=DEADLINE):
        """The first window of process `pid`, once it is mapped."""
        def mapped():
            found = [v for v in self.views() if v.pid == pid]
            return found[0] if found else None
        return wait_until(mapped, timeout, interval=0.2, what=what)

    def place(self, view, x, y):
        """Moves a floating window so that its client area starts at (x, y),
        in the output's logical pixels. sway moves a window by its title
        bar's corner: moved there first, the client area shows how far it
        lies from that corner."""
        def client_at():
            return next(v.client_area[:2] for v in self.views() if v.id == view.id)
        self.msg(f"[con_id={view.id}]", "move", "position", str(x), str(y))
        left, top = client_at()
        self.msg(f"[con_id={view.id}]", "move", "position", str(2 * x - left), str(2 * y - top))
        wait_until(lambda: client_at() == (x, y), DEADLINE, interval=0.1,
                   what=f"the window moved to {x},{y}")

    def set_scale(self, scale):
        self.msg("output", OUTPUT, "scale", str(scale))
        wait_until(lambda: self.scale() == scale, DEADLINE, what=f"the output at scale {scale}")

    def scale(self):
        outputs = json.loads(self.msg("-t", "get_outputs").stdout)
        return next(o["scale"] for o in outputs if o["name"] == OUTPUT)

    def screenshot(self, view, path):
        """The window's surface as shown now, kept in `path` (a PNG) and
        returned in grey, in the output's own pixels (its scale times the
        logical ones). grim is told the scale: by itself it takes the
        output's whole one, which sway 1.7 rounds up from a fractional
        scale, and enlarges the picture to that."""
        x, y, width, height = view.client_area
        shot = self.run(["grim", "-s", f"{self.scale():g}", "-g", f"{x},{y} {width}x{height}",
                         "-t", "png", "-"], text=False).stdout
        Path(path).write_bytes(shot)
        return picture(path)

    # --- keys -------------------------------------------------------------

    def type(self, *arguments):
        """wtype's arguments (text, -k KEY, -M MOD ... -m MOD) in one call,
        to the focused window."""
        self.run(["wtype", *TYPE_OPENING, *arguments])

    # --- the clipboard ----------------------------------------------------

    def paste(self):
        """The clipboard's text, or None when nothing answered with any."""
        try:
            found = self.run(["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"],
                             check=False, text=False, timeout=READ_TIMEOUT)
        except subprocess.TimeoutExpired:
            return None
        if found.returncode != 0:
            return None
        return found.stdout.decode("utf-8", "replace")

    def copy_with(self, *keys, what="a copy to the clipboard"):
        """Sets the clipboard to a sentinel that no program of ours would
        copy, types `keys` (wtype's arguments) and returns what replaced it."""
        self._sentinels += 1
        sentinel = f"@@nothing copied {self._sentinels}@@"
        owner = self.start(f"wl-copy-{self._sentinels}", ["wl-copy", "--foreground", sentinel])
        wait_until(lambda: self.paste() == sentinel, DEADLINE, interval=0.05,
                   what=f"the clipboard set to {sentinel!r}")
        self.type(*keys)

        def copied():
            text = self.paste()
            return (text,) if text not in (None, sentinel) else None
        try:
            return wait_until(copied, DEADLINE, interval=0.05, what=what)[0]
        finally:
            stop(owner)

