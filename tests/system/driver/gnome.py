"""A real GNOME Shell session, as a GNOME user has it: the release's own
GNOME Shell (systems/chroot.py's "debian12-gnome", "debian13-gnome") nested
on a private Xvfb display as a Wayland compositor with Xwayland, on private
system and session buses, its portal (xdg-desktop-portal with GNOME's own
backend) started on demand by the session bus, and its settings in dconf.
The folders the session needs of this machine (its own, and those in
`binds`) keep their paths inside.

- `start(name, argv)` starts a program in the session, as the session's
  launcher would: WAYLAND_DISPLAY, DISPLAY of Xwayland, XDG_SESSION_TYPE
  and XDG_CURRENT_DESKTOP set, QT_QPA_PLATFORM not;
- `set_style(value)` sets org.gnome.desktop.interface color-scheme
  ("prefer-dark", "default", "prefer-light"), as GNOME's Dark Style does;
- `shot(name)` is the session's picture, as the Xvfb display shows it;
  `screenshot(name)` is GNOME's own (org.gnome.Shell.Screenshot), in the
  monitor's physical pixels, which the display shows only at whole scales
  with fractional scaling off (with it on, GNOME Shell nested draws its
  logical layout there, scaled down);
- `x11_windows(title)` are the windows of that title on Xwayland.
"""
import os
import re
from pathlib import Path
from typing import NamedTuple

from .desktop import start_session_bus
from .display import XDisplay
from .ink import colour_screenshot, colour_screenshot_file
from . import keys
from .process import run, wait_until

DEADLINE = float(os.environ.get("TORVIL_GNOME_DEADLINE", "60"))
# The nested shell's one monitor, in its logical pixels: at scale 2 it has
# twice as many.
MONITOR = (1280, 800)

_INHERITED = ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
              "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR",
              "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GTK_THEME", "WAYLAND_DISPLAY",
              "SESSION_MANAGER", "LANGUAGE", "XAUTHORITY")


def drawn_scale(shot):
    """The scale of a picture of the session: how many of the display's
    pixels the nested shell draws for each of the monitor's logical ones
    (GNOME Shell 48 draws logical pixels whatever the scale, and leaves the
    rest of the display black)."""
    row = shot.height // 4
    drawn = next(x for x in range(shot.width - 1, -1, -1) if shot.rgb(x, row) != (0, 0, 0))
    return max(1, round((drawn + 1) / MONITOR[0]))


class XServer(NamedTuple):
    """An X server that is not ours to start, as keys.py takes a display."""
    name: str
    env: dict


class GnomeShell:
    """GNOME Shell of `system` in `session`, at monitor scale `scale`, its
    style `style` from the start; with `fractional`, the Displays panel's
    "Fractional Scaling" on (mutter's scale-monitor-framebuffer), and with
    `native`, X11 windows drawn at the monitor's scale too (mutter's
    xwayland-native-scaling, GNOME 47 and later)."""

    def __init__(self, session, system, *, scale=1, fractional=False, native=False,
                 style="prefer-dark", binds=()):
        self.session = session
        self.system = system
        self.work = Path(session.work)
        self.binds = [self.work, *binds]
        self.scale = scale
        width, height = (round(side * scale) for side in MONITOR)
        self.display = XDisplay(session, size=f"{width}x{height}")
        folders = {}
        for folder in ("home", "runtime", "config", "data", "cache"):
            folders[folder] = self.work / f"gnome-{folder}"
            folders[folder].mkdir(mode=0o700)
        self.runtime = folders["runtime"]
        env = {k: v for k, v in os.environ.items() if k not in _INHERITED}
        env.update(self.display.env, HOME=str(folders["home"]),
                   XDG_RUNTIME_DIR=str(folders["runtime"]),
                   XDG_CONFIG_HOME=str(folders["config"]), XDG_DATA_HOME=str(folders["data"]),
                   XDG_CACHE_HOME=str(folders["cache"]), LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome",
                   XDG_SESSION_TYPE="wayland", LIBGL_ALWAYS_SOFTWARE="1",
                   MUTTER_DEBUG_DUMMY_MODE_SPECS=f"{width}x{height}",
                   MUTTER_DEBUG_DUMMY_MONITOR_SCALES=str(scale))
        # GNOME Shell 43 does not start without a system bus. This one
        # listens in the session's folder, so nothing is written into the
        # system, and starts no service: GNOME Shell 48 would otherwise wait
        # 25 s for colord, which cannot start there, and 25 s more.
        system_bus = self.work / "system-bus"
        config = self.work / "system-bus.conf"
        config.write_text(f"""<busconfig><type>system</type><listen>unix:path={system_bus}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/><allow user="*"/></policy></busconfig>
""", encoding="utf-8")
        self._start("system-bus", ["dbus-daemon", f"--config-file={config}", "--nofork",
                                   "--nopidfile"], env)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={system_bus}"
        env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(session, self._argv,
                                                            folders["runtime"], env)
        self.env = env
        self.set_style(style)
        features = [name for name, on in (("scale-monitor-framebuffer", fractional),
                                          ("xwayland-native-scaling", native)) if on]
        self.run(["gsettings", "set", "org.gnome.mutter", "experimental-features",
                  "[" + ", ".join(f"'{name}'" for name in features) + "]"], env=env)
        # No banner over the windows (the shell says once that it cannot
        # lock the screen without GNOME's display manager).
        self.run(["gsettings", "set", "org.gnome.desktop.notifications", "show-banners",
                  "false"], env=env)
        self._start("gnome-shell", ["gnome-shell", "--nested", "--wayland"], env)
        wait_until(lambda: (self.runtime / "wayland-0").exists(), DEADLINE,
                   what="GNOME Shell's Wayland display")
        self.x_display, self.x_authority = wait_until(self._xwayland, DEADLINE,
                                                      what="GNOME Shell's Xwayland")
        self.session_env = {**env, "WAYLAND_DISPLAY": "wayland-0", "DISPLAY": self.x_display,
                            "XAUTHORITY": self.x_authority}
        # What a session's start tells the bus, so that the portal and its
        # backend, started on demand, find the session.
        self.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "DISPLAY",
                  "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"])
        # GNOME's settings for X11 programs (their scale among them, as
        # Xft.dpi), which gnome-session starts in a session.
        self._start("gsd-xsettings", ["/usr/libexec/gsd-xsettings"], self.session_env)
        # The shell starts in the overview, which a window would show behind:
        # left for the desktop, whose middle shows its blue background.
        wait_until(self._drawn, DEADLINE, what="GNOME Shell's first picture")
        wait_until(self._left_overview, DEADLINE, interval=0.5, what="the overview left")

    def _argv(self, argv, cwd="/"):
        return self.system.argv(argv, binds=self.binds, cwd=cwd)

    def _start(self, name, argv, env, cwd="/"):
        return self.session.start(name, self._argv(argv, cwd), env=env)

    def _xwayland(self):
        """Xwayland's display and its authority file, once the shell has
        started it, as its command line names them."""
        log = Path(self.session.path("gnome-shell.out"))
        said = log.read_text(errors="replace") if log.exists() else ""
        shown = re.search(r"Using public X11 display (:\d+)", said)
        authority = sorted(self.runtime.glob(".mutter-Xwaylandauth.*"))
        return (shown[1], str(authority[0])) if shown and authority else None

    def _left_overview(self):
        keys.key(self.display, "Escape")
        shot = self.shot("desktop")
        scale = drawn_scale(shot)
        # The overview shows the desktop too, as the workspace in its middle,
        # on its own grey: the desktop's blue must also reach the left edge.
        points = ((MONITOR[0] * scale // 2, shot.height // 4), (4 * scale, MONITOR[1] * scale // 2))
        return all(max(colour) - min(colour) > 60 and colour[2] > colour[0]
                   for colour in (shot.rgb(x, y) for x, y in points))

    def _drawn(self):
        shot = self.shot("first")
        return shot if len(set(shot.colours((0, 0, shot.width, 40)))) > 1 else None

    def run(self, argv, env=None, **options):
        """argv run to its end in the session (the shell's environment)."""
        return run(self._argv(argv), env=env or self.session_env, timeout=DEADLINE, **options)

    def start(self, name, argv, cwd="/"):
        """Starts a program in the session, as GNOME's launcher would."""
        return self._start(name, argv, self.session_env, cwd)

    def set_style(self, value):
        self.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme", value],
                 env=self.env)

    def shot(self, name):
        """The whole session as the display shows it now, kept as NAME.png."""
        return colour_screenshot(keys.Window(self.display, "root"),
                                 self.session.path(f"{name}.png"))

    def screenshot(self, name):
        """GNOME Shell's own picture of the whole session, kept as NAME.png:
        asked on its bus as GNOME's screenshot tool asks (the shell answers
        the holders of a few names only, that tool's among them)."""
        import dbus  # Debian's, of the checks' Python, on this machine
        path = Path(self.session.path(f"{name}.png"))
        path.unlink(missing_ok=True)
        bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        try:
            bus.request_name("org.gnome.Screenshot", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
            shell = bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot")
            done, _ = shell.Screenshot(False, False, str(path),
                                       dbus_interface="org.gnome.Shell.Screenshot",
                                       timeout=DEADLINE)
        finally:
            bus.close()
        if not done:
            raise RuntimeError(f"GNOME Shell took no screenshot into {path}")
        return colour_screenshot_file(path)

    def x11_windows(self, title):
        """The visible windows titled exactly `title` on the shell's Xwayland."""
        xwayland = XServer(self.x_display, {"DISPLAY": self.x_display,
                                            "XAUTHORITY": self.x_authority})
        return keys.visible_windows(xwayland, title)

    def click(self, x, y):
        keys.xdotool(self.display, "mousemove", str(x), str(y), "click", "1")

    def click_picture(self, x, y):
        """Clicks at a point of GNOME's own picture (`screenshot`), which the
        display may show in logical pixels."""
        shown = drawn_scale(self.shot("for-click")) / self.scale
        self.click(round(x * shown), round(y * shown))

    def __repr__(self):
        return f"GnomeShell({self.system.name}, {self.display.name})"
