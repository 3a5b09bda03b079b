"""What a screen-reader user hears: a session bus, the accessibility bus of
at-spi2-core and the real Orca, headless, with the transcript of what it
says.

Orca runs with speech off, so that its debug log records every utterance as
a "SPEECH OUTPUT:" line without a speech server. Nothing here uses the
host's session bus or settings: the buses, Orca's preferences and every XDG
folder belong to the session.

Each of those processes, the program and the probe that waits for it can
run in another Debian release (a systems.chroot System), which then has the
session's work folder and the project's tree at their own paths; the display
and the pseudo-terminal of the transcript come with the X socket and /dev.

Only one Orca runs per user: Orca refuses to start a second one, so the
checks that run it take turns.
"""
import fcntl
import json
import os
import pty
import re
import sys
import threading
import tty
from pathlib import Path

from . import project
from .process import Timeout, run, stop, wait_until

# Seconds to wait for each expected utterance and for each bus and program.
DEADLINE = float(os.environ.get("TORVIL_ORCA_DEADLINE", "30"))

# Orca logs "SPEECH OUTPUT: 'text'" followed by an optional voice and the
# voice's settings.
UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)?\s*(?:\{.*\})?$")

# What the host's desktop would lend the session, and must not.
_INHERITED = ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM",
              "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "NO_AT_BRIDGE",
              "LANGUAGE", "WAYLAND_DISPLAY", "SESSION_MANAGER")


class Unheard(AssertionError):
    """Orca did not say what was expected; the message gives what it said."""


class Transcript:
    """Orca's debug log, read as it is written, and the utterances in it."""

    def __init__(self, log_path):
        # Orca writes its debug log through a buffered file; a terminal makes
        # it write each line at once, so the pseudo-terminal's other end
        # receives every utterance as it is spoken.
        try:
            self.master, slave = pty.openpty()
        except OSError as error:
            raise RuntimeError(f"no pseudo-terminal for Orca's log ({error}); in a chroot, "
                               "mount devpts on /dev/pts") from error
        tty.setraw(slave)
        self.slave = slave
        self.device = os.ttyname(slave)
        self.log = open(log_path, "w", encoding="utf-8")
        self.utterances = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                return
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace")
                self.log.write(line + "\n")
                match = UTTERANCE.search(line)
                if match:
                    with self.lock:
                        self.utterances.append(match.group(1))
            self.log.flush()

    def mark(self):
        """The index the next utterance will have."""
        with self.lock:
            return len(self.utterances)

    def said(self):
        with self.lock:
            return list(self.utterances)

    def _find(self, since, expected):
        with self.lock:
            said = self.utterances
            for start in range(since, len(said) - len(expected) + 1):
                if said[start:start + len(expected)] == expected:
                    return start + len(expected)
        return None

    def await_sequence(self, since, expected, what, timeout=DEADLINE):
        """Waits until `expected` is spoken, utterance after utterance, at or
        after index `since`; returns the index after it."""
        expected = list(expected)
        try:
            return wait_until(lambda: self._find(since, expected), timeout, interval=0.05,
                              what=what)
        except Timeout:
            heard = "\n".join(f"    {u!r}" for u in self.said()[since:]) or "    (nothing)"
            raise Unheard(f"{what}: expected Orca to say {expected!r} within {timeout:g} s; "
                          f"it said:\n{heard}") from None

    def close(self):
        if self.log.closed:
            return
        # With Orca gone and our end closed, reading the other end fails.
        os.close(self.slave)
        self.reader.join(timeout=5)
        os.close(self.master)
        self.log.close()


def other_orcas():
    """Orca of this user already running."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            if not entry.isdigit() or os.stat(f"/proc/{entry}").st_uid != os.getuid():
                continue
            with open(f"/proc/{entry}/comm") as comm:
                if comm.read().strip() == "orca":
                    found.append(int(entry))
        except OSError:
            continue
    return found


def _name_owned(name, env):
    reply = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 f"string:{name}"], env=env, check=False, timeout=DEADLINE)
    return "boolean true" in reply.stdout


def _application_shown(name):
    # Imported only here, in a process of the session's own environment: the
    # accessibility registry connects once, to the buses it first finds.
    import pyatspi
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == name and app.childCount > 0:
                return True
    except Exception:  # an application that comes or goes while it is asked
        pass
    return False


class Orca:
    """The buses and Orca on `display`, in `session`, run in the System
    `inside` when one is given. `env` is the environment for a program that
    Orca should read; `version` is Orca's (major, minor); `transcript` holds
    what Orca says. `close` ends the programs and Orca (the buses and the
    display end with the session)."""

    def __init__(self, session, display, inside=None):
        # Checks side by side (the desktop's and the page's) take turns:
        # the lock is the user's, and ends with its holder whatever happens.
        self._turn = open(f"/tmp/torvil-orca-{os.getuid()}.lock", "w")
        fcntl.flock(self._turn, fcntl.LOCK_EX)
        try:
            self._begin(session, display, inside)
        except BaseException:
            self._turn.close()
            raise

    def _begin(self, session, display, inside):
        if other_orcas():
            raise RuntimeError("another Orca is running for this user, and Orca starts only "
                               "once per user; end it and run the check again")
        self.session = session
        self.inside = inside
        self.ours = []
        self.transcript = None
        env = {k: v for k, v in os.environ.items() if k not in _INHERITED}
        folders = {}
        for folder in ("home", "runtime", "config", "data", "cache", "prefs"):
            folders[folder] = session.path("orca-" + folder)
            os.mkdir(folders[folder], 0o700)
        env.update(display.env, HOME=folders["home"], XDG_RUNTIME_DIR=folders["runtime"],
                   XDG_CONFIG_HOME=folders["config"], XDG_DATA_HOME=folders["data"],
                   XDG_CACHE_HOME=folders["cache"], GSETTINGS_BACKEND="memory",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # Orca's (major, minor) version: releases word some things differently.
        shown = run(self._argv(["orca", "--version"]), env=env, check=False, timeout=DEADLINE)
        number = re.search(r"(\d+)\.(\d+)", shown.stdout)
        self.version = (int(number[1]), int(number[2])) if number else None
        # The bus listens in the session's folder, which both sides of a
        # System see, not where the system's configuration would put it.
        env["DBUS_SESSION_BUS_ADDRESS"] = session.start_reporting(
            "session-bus", self._argv(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       f"--address=unix:dir={folders['runtime']}"]),
            ["--print-address={fd}"], env=env)[1]
        self._start("atspi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    env=env)
        wait_until(lambda: _name_owned("org.a11y.Bus", env), DEADLINE,
                   what="the accessibility bus on the session bus")
        self.env = env

        # Speech off: with a speech server and no sound device, Orca waits a
        # minute on its first utterance.
        with open(os.path.join(folders["prefs"], "user-settings.conf"), "w") as settings:
            json.dump({"general": {"speechServerFactory": None}, "pronunciations": {},
                       "keybindings": {}, "profiles": {"default": {"profile": ["Default",
                                                                              "default"]}}},
                      settings)
        self.transcript = Transcript(session.path("orca-debug.log"))
        try:
            self.ours.append(self._start(
                "orca", ["orca", "-u", folders["prefs"], f"--debug-file={self.transcript.device}"],
                env=env))
            self.transcript.await_sequence(0, ["Screen reader on."], "Orca starts")
        except BaseException:
            self.close()
            raise

    def _argv(self, argv, cwd="/"):
        if self.inside is None:
            return argv
        return self.inside.argv(argv, binds=[self.session.work, project.ROOT], cwd=cwd)

    def _start(self, name, argv, cwd=None, **options):
        if self.inside is None:
            return self.session.start(name, argv, cwd=cwd, **options)
        return self.session.start(name, self._argv(argv, cwd or "/"), **options)

    def start_program(self, name, argv, **options):
        """Starts a Qt program on the session's buses and display, on xcb
        (inside, a program in the project's tree or the session's folder)."""
        options["env"] = {**self.env, "QT_QPA_PLATFORM": "xcb", **options.get("env", {})}
        process = self._start(name, argv, **options)
        self.ours.append(process)
        return process

    def await_application(self, name):
        """Waits until the application `name` shows its window on the
        accessibility bus."""
        here = Path(__file__).resolve().parent.parent
        python = sys.executable if self.inside is None else "python3"
        found = run(self._argv([python, "-m", "driver.atspi", "await-application", name,
                                str(DEADLINE)], cwd=here), env=self.env, cwd=here, check=False)
        if found.returncode != 0:
            raise AssertionError(f"{name} did not appear on the accessibility bus: "
                                 f"{(found.stderr or found.stdout).strip()}")

    def close(self):
        # The programs first, then Orca (which still says goodbye), then the
        # transcript: with Orca gone its log is complete.
        for process in reversed(self.ours):
            stop(process)
        self.ours = []
        if self.transcript:
            self.transcript.close()
        self._turn.close()


def _main(argv):
    if len(argv) == 3 and argv[0] == "await-application":
        name, timeout = argv[1], float(argv[2])
        try:
            wait_until(lambda: _application_shown(name), timeout, interval=0.2,
                       what=f"{name} on the accessibility bus")
        except Timeout as missing:
            sys.exit(str(missing))
        return
    sys.exit("usage: python3 -m driver.atspi await-application NAME SECONDS")


if __name__ == "__main__":
    _main(sys.argv[1:])
