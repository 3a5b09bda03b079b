"""Wine for the checks: the one place that says how a Wine process is set up.

`environment` is what every Wine process of a check runs with; `Prefix` is a
private prefix (made new, with Wine's shipped fonts, since a new prefix has
none of its own) and runs programs in it.

Run as a script it is also the Wine wrapper of CTest (the Windows build's
CROSSCOMPILING_EMULATOR), which starts and stops one shared session for a
ctest run as a test fixture:

    wine.py session-start DIR     a new prefix in DIR/prefix and a private X
                                  display, held by a process of their own
    wine.py run --session DIR [--qtest-log] -- PROGRAM [ARGUMENTS...]
    wine.py session-stop DIR      ends the session and removes the prefix
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

if __package__ in (None, ""):  # run as a script: the package is our folder
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
    __package__ = "driver"  # pylint: disable=redefined-builtin
# The Debian systems of the tree's root (systems/chroot.py).
sys.path.insert(1, str(Path(__file__).resolve().parents[3]))

from . import process, project  # noqa: E402
from systems import chroot  # noqa: E402

FONTS = Path("usr/share/wine/fonts")
# The release whose Wine a prefix runs unless it is given another: Debian
# 12's Wine 8, this machine's own where it is Debian 12, a system of
# systems/chroot.py otherwise, so that a check takes the same Wine on any
# host. TORVIL_WINE=debian13 runs them under Wine 10 instead.
WINE_RELEASE = os.environ.get("TORVIL_WINE", "debian12")


def environment(prefix):
    """The variables of every Wine process of the checks, for `prefix`."""
    return {
        "WINEPREFIX": str(prefix),
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        # No Mono or Gecko installer dialogs in a new prefix, and no menu
        # entries written into the host's home for the shortcuts it holds.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        # Nor a session bus of Wine's own, which would outlive the check.
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
    }


def passed_on(name, value):
    """A host variable that Wine hands to Windows programs as NAME=VALUE.
    Wine keeps the host's QT_ variables (and PATH, HOME, TEMP) from them,
    but passes each one prefixed with WINE on under its own name."""
    special = name.startswith(("QT_", "VK_")) or name in ("PATH", "HOME", "TEMP", "TMP")
    return ("WINE" + name if special else name), value


class Prefix:
    """A Wine prefix in `path`, its programs shown on `display` (an object
    with `.env`, such as driver.display.XDisplay, or None for none).

    `system` (a systems.chroot System) is the Debian system whose Wine runs
    it, by default WINE_RELEASE's; `wrap`, when given, runs each Wine
    command in it: it takes the command (argv) and the folder it runs in
    (None for any) and gives the argv that runs it there, by default
    System.argv with the prefix's folder, the tree and the temporary folder
    mounted."""

    def __init__(self, path, display=None, wrap=None, system=None):
        self.path = Path(path)
        self.display = display
        self.system = system or chroot.system(WINE_RELEASE)
        if wrap is None and self.system.is_this_machine:
            wrap = lambda argv, cwd: list(argv)  # noqa: E731
        elif wrap is None:
            # The prefix, the tree and the checks' temporary folders.
            folders = [self.path.parent, project.ROOT, tempfile.gettempdir()]
            wrap = lambda argv, cwd: self.system.argv(  # noqa: E731
                argv, binds=folders, cwd=cwd or "/")
        self.wrap = wrap
        self.env = {**os.environ, **environment(self.path)}
        if display is not None:
            self.env.update(display.env)
        else:
            self.env.pop("DISPLAY", None)

    @property
    def drive_c(self):
        return self.path / "drive_c"

    def create(self):
        """Makes the prefix new, with Wine's shipped fonts; on a display it
        also gets a US and a Russian keyboard layout, so that xdotool can
        type Cyrillic."""
        if self.path.exists():
            shutil.rmtree(self.path)
        self.path.parent.mkdir(parents=True, exist_ok=True)
        if self.display is not None:
            process.run(["setxkbmap", "-layout", "us,ru"], env=self.env)
        process.run(self.wrap(["wineboot", "--init"], None), env=self.env, check=False,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait()
        if not (self.drive_c / "windows").is_dir():
            raise RuntimeError(f"wineboot made no prefix in {self.path}")
        fonts = self.drive_c / "windows" / "Fonts"
        for font in (self.system.root / FONTS).iterdir():
            shutil.copy(font, fonts)
        return self

    def report_windows(self, version):
        """Makes the prefix report another Windows, as winecfg names it
        ("win7", "win81", "win10")."""
        self.run(["winecfg", "/v", version], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wine_argv(self, argv, cwd=None):
        """The argv of Wine running argv in `cwd`: a program run in another
        system starts there, whatever folder the caller's process starts in."""
        return self.wrap(["wine", *map(str, argv)], cwd)

    def run(self, argv, *, env=None, **options):
        """Runs a Windows program to its end (process.run: checked, text)."""
        return process.run(self.wine_argv(argv, options.get("cwd")),
                           env={**self.env, **(env or {})}, **options)

    def start(self, session, name, argv, *, env=None, **options):
        """Starts a Windows program in `session` and returns its Popen."""
        return session.start(name, self.wine_argv(argv, options.get("cwd")),
                             env={**self.env, **(env or {})}, **options)

    def winepath(self, path):
        """The Windows path of a host path, as `winepath -w` gives it: the
        drive of the prefix whose folder holds it most closely. Read off
        the prefix's drive links rather than asked of a Wine process, which
        every suite of a ctest run would otherwise start once more."""
        path = Path(os.path.realpath(path))
        drives = self.path / "dosdevices"
        best = None
        for link in drives.iterdir():
            letter = link.name
            if len(letter) != 2 or letter[1] != ":" or not link.is_symlink():
                continue
            root = Path(os.path.realpath(drives / os.readlink(link)))
            if path.is_relative_to(root) and (best is None or len(root.parts) > len(best[1].parts)):
                best = (letter.upper(), root)
        if best is None:
            raise ValueError(f"{path} is on no drive of the prefix {self.path}")
        rest = path.relative_to(best[1]).parts
        return best[0] + "\\" + "\\".join(rest)

    def unix_path(self, windows_path):
        """The host path of a path on drive C: of the prefix."""
        rest = windows_path[3:] if windows_path[:3].upper() == "C:\\" else windows_path
        return self.drive_c.joinpath(*rest.split("\\"))

    def reg_add(self, key, name, data, kind="REG_SZ"):
        self.run(["reg", "add", key, "/v", name, "/t", kind, "/d", str(data), "/f"],
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def reg_query(self, key, name):
        """A value's data as `reg query` prints it, or None when missing."""
        found = self.run(["reg", "query", key, "/v", name], check=False,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        for line in found.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == name and parts[1].startswith("REG_"):
                return parts[2].rstrip("\r")
        return None

    def programs(self):
        """The Windows programs of the prefix that run now, as pid -> the
        program's path as Wine shows it (its Windows path, or the host path
        that started it), Wine's own services included."""
        mark = f"WINEPREFIX={self.path}".encode()
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if mark not in environ.read().split(b"\0"):
                        continue
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    program = cmdline.read().split(b"\0")[0].decode("utf-8", "replace")
            except OSError:
                continue
            # The wineserver is a host program, not one of the prefix's.
            if not Path(program).name.startswith("wineserver"):
                found[int(entry)] = program
        return found

    def wait(self, timeout=120):
        """Waits until every Wine process of the prefix has ended (and so
        the registry is on disk)."""
        process.run(self.wrap(["wineserver", "--wait"], None), env=self.env, timeout=timeout,
                    check=False)

    def stop(self):
        """Ends every Wine process of the prefix."""
        process.run(self.wrap(["wineserver", "--kill"], None), env=self.env, check=False,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait()


# --- the shared session of a ctest run -------------------------------------

class _Display:
    def __init__(self, name):
        self.name = name
        self.env = {"DISPLAY": name}


def _session_prefix(folder):
    display = (folder / "display").read_text().strip()
    return Prefix(folder / "prefix", _Display(display))


def _hold(folder):
    """The holder of a ctest run's session: the display and the prefix's
    wineserver are its children, ended with it on SIGTERM."""
    from .display import XDisplay
    process.exit_on_sigterm()
    with process.Session(work=str(folder / "logs")) as session:
        display = XDisplay(session)
        prefix = Prefix(folder / "prefix", display).create()
        # Then one wineserver for the whole run, ours, so that the tests'
        # Wine processes share it and it ends with the session.
        session.start("wineserver", prefix.wrap(["wineserver", "-f", "-p"], None),
                      env=prefix.env)
        # The offscreen platform reads font files itself, from Qt's own
        # folder unless told: it is told the prefix's, as the user's setting
        # in the registry (Wine passes no host QT_ variable on).
        prefix.reg_add(r"HKCU\Environment", "QT_QPA_FONTDIR", r"C:\windows\Fonts")
        # Written whole or not at all: its being there says the session is up.
        (folder / "display.new").write_text(display.name + "\n")
        (folder / "display.new").rename(folder / "display")
        # A run that never reaches its cleanup must not leave us behind.
        time.sleep(6 * 3600)


def session_start(folder):
    folder = Path(folder).resolve()
    session_stop(folder)
    folder.mkdir(parents=True)
    log = open(folder / "holder.out", "w")
    holder = subprocess.Popen([sys.executable, __file__, "hold", str(folder)],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                              start_new_session=True)
    (folder / "holder.pid").write_text(f"{holder.pid}\n")
    try:
        process.wait_until(lambda: (folder / "display").exists() or holder.poll() is not None,
                           300, interval=0.2, what="the Wine session")
    except process.Timeout:
        holder.terminate()
        raise
    if holder.poll() is not None:
        sys.exit(f"wine.py: the Wine session did not start:\n{(folder / 'holder.out').read_text()}")
    print(f"wine.py: a new prefix in {folder / 'prefix'}, display {_session_prefix(folder).display.name}")


def _holder_alive(pid):
    """Whether `pid` is still a running holder (not ended, not a reused id)."""
    try:
        command = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, IndexError):
        return False
    return state != "Z" and b"hold" in command and any(a.endswith(b"wine.py") for a in command)


def session_stop(folder):
    folder = Path(folder).resolve()
    pid_file = folder / "holder.pid"
    if pid_file.exists():
        pid = int(pid_file.read_text())
        if _holder_alive(pid):
            # The tests' own Wine processes first, then the holder's.
            if (folder / "display").exists():
                _session_prefix(folder).stop()
            os.kill(pid, signal.SIGTERM)
            process.wait_until(lambda: not _holder_alive(pid), 30,
                               what=f"the end of the Wine session's holder {pid}")
    if folder.exists():
        shutil.rmtree(folder)


def run_program(folder, qtest_log, argv):
    """Runs a built Windows program of the tests in the run's session, with
    the environment CTest gave it; returns its exit status."""
    prefix = _session_prefix(Path(folder).resolve())
    env = dict(prefix.env)
    for name in ("QT_QPA_PLATFORM",):
        if name in os.environ:
            env.update([passed_on(name, os.environ[name])])
    if not qtest_log:
        return subprocess.run(prefix.wine_argv(argv, os.getcwd()), env=env).returncode
    # Under Wine a suite's standard output does not reach the pipe: it
    # writes its log to a file, which goes to ours once it has ended.
    log = Path(folder).resolve() / "logs" / f"{Path(argv[0]).stem}-{os.getpid()}.txt"
    log.unlink(missing_ok=True)
    status = subprocess.run(prefix.wine_argv([*argv, "-o", prefix.winepath(log) + ",txt"],
                                             os.getcwd()),
                            env=env, stdout=subprocess.DEVNULL).returncode
    text = log.read_text(encoding="utf-8", errors="replace") if log.exists() else ""
    sys.stdout.write(text)
    totals = [line for line in text.splitlines() if line.startswith("Totals:")]
    if status == 0 and not (totals and " 0 failed," in totals[-1]):
        print(f"wine.py: {argv[0]} ended with status 0 but its log has no clean Totals line",
              file=sys.stderr)
        return 1
    return status


def main(arguments):
    parser = argparse.ArgumentParser(prog="wine.py", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("session-start", "session-stop", "hold"):
        commands.add_parser(name).add_argument("folder")
    runner = commands.add_parser("run")
    runner.add_argument("--session", required=True)
    runner.add_argument("--qtest-log", action="store_true")
    runner.add_argument("program", nargs=argparse.REMAINDER)
    options = parser.parse_args(arguments)
    if options.command == "session-start":
        session_start(options.folder)
    elif options.command == "session-stop":
        session_stop(options.folder)
    elif options.command == "hold":
        _hold(Path(options.folder))
    else:
        program = options.program[1:] if options.program[:1] == ["--"] else options.program
        if not program:
            parser.error("run: no program")
        return run_program(options.session, options.qtest_log, program)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
