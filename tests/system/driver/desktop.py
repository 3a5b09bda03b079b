"""A free desktop's session, as the window sees it: a private display and
session bus, and the parts of GNOME or KDE that publish the user's light or
dark mode, each of them run on this machine or in another Debian release
(a systems.chroot System), which then has the session's folder at its own
path.

- "none": the bus alone, with no desktop portal on it.
- "gnome": XDG_CURRENT_DESKTOP=GNOME; the mode is GNOME's
  org.gnome.desktop.interface color-scheme ("prefer-dark", "default", or
  "prefer-light", which the portal says as an explicit light scheme, 2).
  Where the release's xdg-desktop-portal with its GTK backend publishes it
  (Debian 13), the real portal runs and gsettings sets it through dconf;
  elsewhere (Debian 12, whose GTK backend answers 0 whatever is set) the
  stand-in of driver/portal.py answers what GNOME Shell's portal would.
- "kde": XDG_CURRENT_DESKTOP=KDE, a Plasma 6 session's variables, kdeglobals
  with Breeze's colour scheme and style, and each change announced as
  Plasma announces it (KGlobalSettings.notifyChange, PaletteChanged); the
  portal's colour scheme, as Plasma's portal backend derives it from the
  colours, from the stand-in.
"""
import os
import subprocess
import sys
from pathlib import Path

from .display import XDisplay
from .process import run, wait_until

DEADLINE = float(os.environ.get("TORVIL_DESKTOP_DEADLINE", "30"))
PORTAL = "org.freedesktop.portal.Desktop"
STAND_IN = Path(__file__).resolve().parent / "portal.py"

# Breeze's colour schemes, as the release's KDE packages install them.
COLOUR_SCHEMES = {True: "/usr/share/color-schemes/BreezeDark.colors",
                  False: "/usr/share/color-schemes/BreezeLight.colors"}

# What the host's desktop would lend the session, and must not.
_INHERITED = ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM",
              "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP",
              "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GTK_THEME",
              "WAYLAND_DISPLAY", "SESSION_MANAGER", "LANGUAGE")


def start_session_bus(session, argv, runtime, env):
    """A session bus in `session`, listening in `runtime`, a folder that
    both sides of a system see, with `argv` making the command run where
    the session's programs run; its address. It starts the release's own
    services (dconf, the portal) on demand."""
    return session.start_reporting(
        "session-bus", argv(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                             f"--address=unix:dir={runtime}"]),
        ["--print-address={fd}"], env=env)[1]


def _real_gnome_portal(system):
    """Whether the release's own portal publishes GNOME's colour scheme
    outside GNOME Shell: xdg-desktop-portal 1.17 and later, whose GTK
    backend reads color-scheme."""
    shown = system.run(["dpkg-query", "-W", "-f", "${Version}", "xdg-desktop-portal"],
                       check=False)
    if shown.returncode != 0:
        return False
    major, minor = (int(part) for part in shown.stdout.split(".")[:2])
    return (major, minor) >= (1, 17)


class FreeDesktop:
    """`desktop` ("none", "gnome", "kde") in `session` on `system`, in the
    mode `dark`, with the folders `binds` at hand there too; the stand-in
    portal answers `late_ms` late. `set_mode` switches it while the program
    runs; `start` starts a program in the session."""

    def __init__(self, session, system, desktop, dark, binds=(), size="800x700", late_ms=0):
        self.session = session
        self.system = system
        self.desktop = desktop
        self.work = Path(session.work)
        self.binds = [self.work, *binds]
        self.display = XDisplay(session, size=size)
        env = {k: v for k, v in os.environ.items() if k not in _INHERITED}
        folders = {}
        for folder in ("home", "runtime", "config", "data", "cache"):
            folders[folder] = self.work / f"desktop-{folder}"
            folders[folder].mkdir(mode=0o700)
        env.update(self.display.env, HOME=str(folders["home"]),
                   XDG_RUNTIME_DIR=str(folders["runtime"]),
                   XDG_CONFIG_HOME=str(folders["config"]), XDG_DATA_HOME=str(folders["data"]),
                   XDG_CACHE_HOME=str(folders["cache"]), LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   QT_QPA_PLATFORM="xcb")
        if desktop == "gnome":
            env.update(XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome",
                       DESKTOP_SESSION="gnome")
        elif desktop == "kde":
            env.update(XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_DESKTOP="KDE",
                       DESKTOP_SESSION="plasma", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="6")
        self.config = folders["config"]
        self.env = env
        env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(session, self._argv,
                                                            folders["runtime"], env)
        self.stand_in = None
        self.late_ms = late_ms
        self.real_portal = desktop == "gnome" and _real_gnome_portal(system) and not late_ms
        self.dark = self.explicit = None
        self.set_mode(dark)

    def _argv(self, argv, cwd="/"):
        if self.system.is_this_machine:
            return argv
        return self.system.argv(argv, binds=self.binds, cwd=cwd)

    def run(self, argv, **options):
        return run(self._argv(argv), env=self.env, timeout=DEADLINE, **options)

    def start(self, name, argv, cwd="/", **options):
        """Starts argv in the session (in `cwd`, a folder of the session)."""
        options.setdefault("env", self.env)
        if self.system.is_this_machine:
            return self.session.start(name, argv, cwd=cwd, **options)
        return self.session.start(name, self._argv(argv, cwd=cwd), **options)

    def set_mode(self, dark, explicit=False):
        """Sets the desktop's mode, as the user's own switch would, and
        announces it as the desktop does; light is `explicit` (GNOME's
        "prefer-light", the portal's 2) or no preference."""
        if self.desktop == "none" or (dark, explicit) == (self.dark, self.explicit):
            self.dark, self.explicit = dark, explicit
            return
        first = self.dark is None
        self.dark, self.explicit = dark, explicit
        if self.desktop == "kde":
            self._kde_colours(dark)
        if self.real_portal:
            self.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                      "prefer-dark" if dark else ("prefer-light" if explicit else "default")])
            if first:
                # The portal as the session's bus starts it on the first call.
                wait_until(self._portal_answers, DEADLINE, interval=0.5,
                           what="the desktop portal on the session bus")
            return
        # GNOME Shell's portal answers 1, 0, or 2 for "prefer-light"; Plasma's 1 or 2.
        scheme = 1 if dark else (2 if self.desktop == "kde" or explicit else 0)
        if first:
            # On this machine, whichever release the session runs: the bus's
            # socket lies in the session's folder.
            bus = {"DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"]}
            with open(self.work / "portal.out", "w") as errors:
                late = ["--answers-after", str(self.late_ms)] if self.late_ms else []
                self.stand_in = subprocess.Popen(
                    [sys.executable, str(STAND_IN), *late, str(scheme)], stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, stderr=errors, text=True, env={**os.environ, **bus})
            self.session.processes.append(self.stand_in)
            if self.stand_in.stdout.readline().strip() != "ready":
                raise RuntimeError(f"the stand-in portal did not start; see "
                                   f"{self.work / 'portal.out'}")
        else:
            self.stand_in.stdin.write(f"{scheme}\n")
            self.stand_in.stdin.flush()
        if self.desktop == "kde" and not first:
            self._kde_announce()

    def _portal_answers(self):
        said = self.run(["dbus-send", "--session", "--print-reply", f"--dest={PORTAL}",
                         "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings.Read",
                         "string:org.freedesktop.appearance", "string:color-scheme"],
                        check=False)
        wanted = "uint32 1" if self.dark else ("uint32 2" if self.explicit else "uint32 0")
        return said.returncode == 0 and wanted in said.stdout

    def _kde_colours(self, dark):
        """kdeglobals with Breeze's colour scheme for the mode, and Breeze
        as the style, as Plasma's colour settings write it."""
        scheme = self.system.run(["cat", COLOUR_SCHEMES[dark]]).stdout
        name = "BreezeDark" if dark else "BreezeLight"
        (self.config / "kdeglobals").write_text(
            f"[General]\nColorScheme={name}\n\n[KDE]\nwidgetStyle=Breeze\n\n"
            + "\n".join(line for line in scheme.splitlines()
                        if not line.startswith(("Name=", "ColorScheme="))) + "\n",
            encoding="utf-8")

    def _kde_announce(self):
        # KGlobalSettings::PaletteChanged, with no argument.
        self.run(["dbus-send", "--session", "--type=signal", "/KGlobalSettings",
                  "org.kde.KGlobalSettings.notifyChange", "int32:0", "int32:0"])

    def __repr__(self):
        return f"FreeDesktop({self.desktop} on {self.system.name}, {self.display.name})"

