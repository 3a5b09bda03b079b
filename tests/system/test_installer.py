"""The installer under Wine, on a private X display and in a new prefix.

A silent install puts exactly the program's files into
"C:\\Program Files\\ТОРВИЛ", a Start-menu shortcut and an "Apps & features"
entry; the shortcut starts the calculator in its folder, where it reads its
tables; an older version is upgraded in place; and the silent uninstall
leaves the prefix as it was, file for file and key for key.

While the calculator runs, or a second program holds its mutex, setup and
the uninstaller change nothing in the prefix and say so in their exit
status; the program from the ZIP holds the mutex from its start to its end.
So too while torvil.exe is in use with no mutex held (a running copy of an
earlier version), and setup over an earlier version whose uninstaller
fails: each refuses with exit code 2 and leaves every file, the shortcut
and the entry as they were. The earlier version's installer is one of its
own making, tests/system/earlier_installer.nsi, not the script under check.

With Windows 7 or 8.1 reported, setup says in Russian that ТОРВИЛ needs
Windows 10 or 11 and stops, silently with exit code 2, changing nothing.

Expects scripts/windows_package.sh and `scripts/windows_build.sh --build --preset windows-app` to
have run (the probes of the mutex and of a running program are among the
Windows build's test tools).
"""
import math
import re
import shutil
import subprocess
import tempfile
import zipfile
from pathlib import Path

import pytest

from driver import ink, keys, process, project, wine_registry
from driver.clipboard import Clipboard
from driver.display import XDisplay
from driver.wine import Prefix

WINDOWS_APP = project.build_dir("windows-app")
BUILD_INSTALLER = project.ROOT / "packaging" / "windows" / "build_installer.sh"
# The installer of an earlier version, of its own making: see its comments.
EARLIER_INSTALLER = Path(__file__).resolve().parent / "earlier_installer.nsi"
# The status with which the earlier version's failing uninstaller exits.
FAILING_STATUS = 3
HOW = "run scripts/windows_package.sh and scripts/windows_build.sh --build --preset windows-app first"

PRODUCT = "ТОРВИЛ"
DEFAULT_DIR = rf"C:\Program Files\{PRODUCT}"
CHOSEN_DIR = r"C:\Калькулятор-ТОРВИЛ"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
ENTRY_KEY = UNINSTALL_KEY + r"\TORVIL"
SHORTCUT = Path("drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                f"{PRODUCT}.lnk")

SETTLE_S = 120       # for every Wine process of the prefix to end
INSTALLER_S = 120    # for an installer or uninstaller to finish
KEY_DELAY_MS = 60
COPY_S = 15          # for a field's text to reach the clipboard, copied anew as needed


def older_version(version):
    """A version to upgrade from: the same minor one less, or the last of
    the major one less."""
    major, minor = (int(part) for part in version.split(".")[:2])
    return f"{major}.{minor - 1}" if minor > 0 else f"{major - 1}.9"


class Installer:
    """A setup program, the version it installs and the files it holds."""

    def __init__(self, version, setup, stage):
        self.version, self.setup, self.stage = version, Path(setup), Path(stage)

    def __repr__(self):
        return f"the {self.version} installer"


def build_earlier(stage, version, setup, *options):
    process.run(["makensis", "-V2", "-INPUTCHARSET", "UTF8", f"-DVERSION={version}",
                 f"-DSTAGE={stage}", f"-DOUTFILE={setup}", *options, str(EARLIER_INSTALLER)])
    return Installer(version, setup, stage)


@pytest.fixture(scope="module")
def installers(require_built, tmp_path_factory):
    """The project's installer ("new"); one built here of an older version
    ("old"), which has one file more that the new one no longer has; and the
    same older files in the installers of an earlier version's own making,
    from before the mutex: "earlier", and "earlier-failing", whose
    uninstaller fails."""
    new = Installer(project.VERSION,
                    require_built(WINDOWS_APP / f"torvil-{project.VERSION}-setup-x64.exe", HOW),
                    require_built(WINDOWS_APP / "stage", HOW))
    require_built(new.stage / "torvil.exe", HOW)
    version = older_version(new.version)
    work = tmp_path_factory.mktemp("older-installer")
    stage = work / f"stage-{version}"
    shutil.copytree(new.stage, stage, symlinks=True)
    (stage / "ИЗМЕНЕНИЯ.txt").write_bytes(
        f"Файл, которого в версии {new.version} больше нет.\r\n".encode("utf-8"))
    setup = work / f"torvil-{version}-setup-x64.exe"
    process.run([str(BUILD_INSTALLER), str(stage), version, str(setup)])
    return {"new": new, "old": Installer(version, setup, stage),
            "earlier": build_earlier(stage, version, work / f"earlier-{version}-setup.exe"),
            "earlier-failing": build_earlier(stage, version,
                                             work / f"earlier-failing-{version}-setup.exe",
                                             f"-DUNINSTALL_STATUS={FAILING_STATUS}")}


class InstallerPrefix:
    """A new Wine prefix on a private display, as a user's Windows is before
    the first install, and what the installer checks look at in it."""

    def __init__(self, session, work):
        self.session = session
        self.work = Path(work)
        self.display = XDisplay(session)
        self.clipboard = Clipboard(session, self.display)
        self.wine = Prefix(self.work / "wine" / "prefix", self.display)
        # Wine links the user's Desktop, Documents and the like to the home
        # folder: one of the check's own, so that whatever lands there is
        # seen too.
        self.home = self.work / "home"
        self.home.mkdir(parents=True)
        self.wine.env["HOME"] = str(self.home)
        (self.work / "elsewhere").mkdir()
        self.wine.create()
        # The installer is for Windows 10 and 11, and a new prefix of Wine 8
        # reports Windows 7.
        self.wine.report_windows("win10")
        self.shortcut = self.wine.path / SHORTCUT
        self._runs = 0
        self.keepers = 0
        self._first_run()
        self.before = self.snapshot("before")

    def _first_run(self):
        # The first program that opens a window finishes setting up the
        # prefix (Wine's display driver registers the display adapter and
        # monitor anew), so one of Wine's own, Notepad, opens and closes
        # before the first snapshot, and only our programs' traces count.
        self.wine.start(self.session, "notepad", ["notepad"])
        window = keys.find_window(self.display, "Untitled - Notepad", timeout=120)
        window.focus()
        keys.key(self.display, "alt+F4")
        self.settle("first run")
        self.restart("first run")

    def settle(self, what):
        """Every Wine process of the prefix has ended, and so the registry
        is on disk."""
        try:
            self.wine.wait(timeout=SETTLE_S)
        except subprocess.TimeoutExpired:
            pytest.fail(f"{what}: Wine did not come to rest within {SETTLE_S} s", pytrace=False)

    def restart(self, what):
        """What Windows does at its next start: among others, it deletes the
        files that a program could not delete while it ran (an uninstaller's
        copy of itself) and that it left to be deleted then."""
        # Wine's server ends with the prefix's last process (Debian starts
        # it with -p0): a wineboot that comes while it is ending finds it
        # neither there nor gone and gives up with status 1. So the restart
        # starts only once the prefix has come to rest.
        self.settle(f"{what}: before the restart")
        done = process.run(self.wine.wrap(["wineboot", "--restart"], None), env=self.wine.env,
                           check=False, timeout=SETTLE_S)
        # Wine's loader says why it gave up (its server unreachable, its
        # temporary folder unreadable) only on its error output.
        said = (done.stdout + done.stderr).strip()
        assert done.returncode == 0, (f"{what}: Wine could not restart (status "
                                      f"{done.returncode}): {said or 'it said nothing'}")
        self.settle(f"{what}: restart")

    def snapshot(self, name):
        """The prefix's files and registry now, also kept in WORK/NAME.txt."""
        lines = wine_registry.snapshot(self.wine.path, self.home)
        file = self.work / (re.sub(r"[^\w.]+", "-", name) + ".txt")
        file.write_text("\n".join(lines) + "\n", encoding="utf-8")
        return lines

    def assert_same(self, expected, actual, what):
        changed = wine_registry.difference(expected, actual)
        assert not changed, (f"{what}: the prefix differs, '-' for what only the one before "
                             "has, '+' for what only this one has:\n" + "\n".join(changed[:200]))

    def entry(self, key=ENTRY_KEY):
        try:
            return wine_registry.key_values(self.wine.path, key)
        except KeyError:
            pytest.fail(f"no entry {key} in \"Apps & features\"", pytrace=False)

    def run(self, program, arguments, what, *, cwd=None, timeout=INSTALLER_S):
        """Runs a Windows program to its end and returns its exit status and
        what it printed. The output goes through a file, not a pipe, which
        a program it starts (and leaves running) would hold open."""
        self._runs += 1
        log = self.work / f"run-{self._runs}.out"
        try:
            with open(log, "w") as output:
                status = self.wine.run([program, *arguments], check=False, timeout=timeout,
                                       cwd=cwd, stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT).returncode
        except subprocess.TimeoutExpired:
            pytest.fail(f"{what}: {program} did not end within {timeout} s", pytrace=False)
        return status, log.read_text(errors="replace").strip()

    def install(self, installer, folder, what):
        """The silent installer, told where to install or (folder None) not."""
        arguments = ["/S"] + ([f"/D={folder}"] if folder else [])
        status, output = self.run(installer.setup, arguments, what)
        assert status == 0, f"{what}: the silent installer exited with status {status} {output}"
        self.settle(what)

    def uninstaller(self):
        """The uninstaller and its arguments, as "Apps & features" runs it
        silently: "C:\\...\\uninstall.exe" /S, the quoted program first."""
        quiet = self.entry().get("QuietUninstallString", "")
        program, quote, arguments = quiet[1:].partition('" ')
        assert quiet.startswith('"') and quote, f"QuietUninstallString is {quiet!r}"
        return program, arguments.split()

    def uninstall(self, what):
        program, arguments = self.uninstaller()
        status, output = self.run(program, arguments, what)
        assert status == 0, f"{what}: the silent uninstaller exited with status {status} {output}"
        # It copies itself to the temporary folder and runs from there: wait
        # for that copy, which removes everything else, and then restart,
        # which deletes the copy.
        self.settle(what)
        self.restart(what)

    def check_installed(self, what, folder_win, installer):
        """What an installation into FOLDER_WIN must have made: the packaged
        files and the uninstaller in it, nothing else; one "Apps & features"
        entry; a Start-menu shortcut that starts the program there; and
        nothing else changed in the prefix."""
        folder = self.wine.unix_path(folder_win)
        assert folder.is_dir(), f"{what}: no folder {folder_win}"
        packaged = sorted(path.name for path in installer.stage.iterdir())
        expected = sorted(packaged + ["uninstall.exe"])
        actual = sorted(path.name for path in folder.iterdir())
        assert actual == expected, f"{what}: {folder_win} holds {actual} instead of {expected}"
        for name in packaged:
            assert (folder / name).read_bytes() == (installer.stage / name).read_bytes(), \
                f"{what}: {name} is not the packaged one"

        entry = self.entry()
        assert entry.get("DisplayName") == PRODUCT, \
            f"{what}: DisplayName is {entry.get('DisplayName')!r}"
        assert entry.get("DisplayVersion") == installer.version, \
            f"{what}: DisplayVersion is {entry.get('DisplayVersion')!r}, not {installer.version}"
        assert entry.get("Publisher"), f"{what}: no Publisher"
        assert entry.get("InstallLocation") == folder_win, \
            f"{what}: InstallLocation is {entry.get('InstallLocation')!r}, not {folder_win}"
        # As `du -sk --apparent-size` counts: the folder and its files, in
        # KiB rounded up.
        folder_kib = math.ceil(sum(path.lstat().st_size for path in [folder, *folder.iterdir()])
                               / 1024)
        size = entry.get("EstimatedSize")
        assert isinstance(size, int) and folder_kib * 9 // 10 < size < folder_kib * 11 // 10 + 4, \
            f"{what}: EstimatedSize is {size!r} KiB, the folder holds {folder_kib} KiB"
        uninstall = entry.get("UninstallString")
        assert uninstall == f'"{folder_win}\\uninstall.exe"', \
            f"{what}: UninstallString is {uninstall!r}"
        assert self.wine.unix_path(uninstall.strip('"')).is_file(), \
            f"{what}: the uninstaller {uninstall} does not exist"
        assert entry.get("QuietUninstallString") == f"{uninstall} /S", \
            f"{what}: QuietUninstallString is {entry.get('QuietUninstallString')!r}"
        entries = [key for key in wine_registry.subkeys(self.wine.path, UNINSTALL_KEY)
                   if self.entry(f"{UNINSTALL_KEY}\\{key}").get("DisplayName") == PRODUCT]
        assert entries == ["TORVIL"], \
            f"{what}: \"Apps & features\" has these entries for {PRODUCT}: {entries or 'none'}"

        assert self.shortcut.is_file(), f"{what}: no Start-menu shortcut {self.shortcut}"
        link = wine_registry.read_shortcut(self.shortcut)
        for flag in ("HasLinkTargetIDList", "HasWorkingDir", "IsUnicode"):
            assert flag in link.flags, f"{what}: the shortcut lacks {flag}: {sorted(link.flags)}"
        assert link.working_dir == folder_win, \
            f"{what}: the shortcut's working folder is {link.working_dir!r}, not {folder_win}"
        assert link.icon_location == f"{folder_win}\\torvil.exe", \
            f"{what}: the shortcut's icon is {link.icon_location!r}"
        assert not link.arguments, f"{what}: the shortcut passes arguments: {link.arguments!r}"
        # The target as a path in the ANSI code page, which a shell may
        # start: no letter of it may be lost.
        ansi = link.linkinfo_ansi
        assert ansi, f"{what}: the shortcut keeps no target path"
        assert "?" not in ansi, f"{what}: the shortcut's ANSI target has lost letters: {ansi}"
        assert ansi.endswith("\\torvil.exe"), \
            f"{what}: the shortcut's ANSI target is not torvil.exe: {ansi}"

        # Besides, the prefix is as before.
        inside = folder.relative_to(self.wine.path).as_posix()
        allowed = (f"+ dir  {inside}", f"+ file {inside}/", f"+ file {SHORTCUT.as_posix()} (",
                   f"+ reg  system.reg [{ENTRY_KEY}]")
        after = self.snapshot(what)
        other = [line for line in wine_registry.difference(self.before, after)
                 if not line.startswith(allowed)]
        assert not other, (f"{what}: more has changed than the folder, the shortcut and the "
                           "entry:\n" + "\n".join(other[:200]))
        return link

    def start_shortcut(self):
        """Starts the Start-menu shortcut as Explorer starts it, from a
        folder that has no tables, and returns the calculator's window."""
        status, output = self.run("start", ["/unix", self.shortcut], "starting the shortcut",
                                  cwd=self.work / "elsewhere", timeout=60)
        assert status == 0, f"starting the shortcut failed with status {status} {output}"
        try:
            window = keys.find_window(self.display, project.TITLE, timeout=60)
        except process.Timeout:
            pytest.fail(f"no window {project.TITLE} after starting the shortcut", pytrace=False)
        window.focus()
        # The start-up dialog has the same title; Ctrl+C copies its text.
        text = self.copy(2, "ctrl+c")
        assert "не может начать работу" not in text, f"the calculator could not start:\n{text}"
        return window

    def copy(self, seconds, *names, again=()):
        """What the keys copied, or "" when nothing within SECONDS. The keys
        AGAIN copy once more where NAMES left off, for a copy that Wine let
        go by (see driver.clipboard)."""
        return self.clipboard.copy_with(
            lambda: keys.key(self.display, *names, delay=KEY_DELAY_MS), seconds,
            again=(lambda: keys.key(self.display, *again, delay=KEY_DELAY_MS)) if again else None)

    def type(self, text):
        keys.type_text(self.display, text, delay=KEY_DELAY_MS)

    def close(self, window, what):
        window.focus()
        keys.key(self.display, "alt+F4")
        self.settle(what)

    def screenshot(self, name):
        """The whole screen, for a failure's report."""
        try:
            ink.screenshot(keys.Window(self.display, "root"), self.work / name)
        except subprocess.CalledProcessError as error:
            print(f"no screenshot: {error}")


@pytest.fixture
def wine_prefix(request, session):
    """An InstallerPrefix in build/windows-app/<test name>; the prefix is
    kept, with a screenshot, when the test fails."""
    work = WINDOWS_APP / request.node.name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    prefix = InstallerPrefix(session, work)
    yield prefix
    failed = getattr(getattr(request.node, "report_call", None), "failed", False)
    if failed:
        prefix.screenshot("failure.png")
        print(f"The prefix and the screen at the failure: {work}")
    prefix.wine.stop()
    if not failed:
        shutil.rmtree(work, ignore_errors=True)


# The calculation done through the shortcut: keys before the temperature,
# the temperature, the hydrometer reading, and the strength it must show.
# Text1 has the focus at the start; four Enters after a result go round to
# Text1 with its text selected, the next one to Text2 with its text
# selected, so typing replaces both readings.
CALCULATION = [
    ((), "20", "96", "96"),
    (("Return",) * 4, "10", "40", "44"),
]

# The session: each step works on the prefix the step before left.
#   ("install", installer, folder it is told or None, folder it must fill)
#   ("shortcut",): the calculator started through it calculates
#   ("uninstall",): as "Apps & features" runs it; the prefix is then as before
SESSION = [
    ("install", "new", None, DEFAULT_DIR),
    ("shortcut",),
    ("uninstall",),
    # An older version, installed where the user chose...
    ("install", "old", CHOSEN_DIR, CHOSEN_DIR),
    # ...and the project's version over it, told nothing: it upgrades in place.
    ("install", "new", None, CHOSEN_DIR),
    ("uninstall",),
]


def test_install_start_upgrade_uninstall(wine_prefix, installers):
    prefix = wine_prefix
    installed = None
    for number, (step, *arguments) in enumerate(SESSION, 1):
        if step == "install":
            name, told, folder = arguments
            installer = installers[name]
            what = f"step {number}: install {installer.version}" + \
                (f" over {installed.version}" if installed else "")
            prefix.install(installer, told, what)
            prefix.check_installed(what, folder, installer)
            installed = installer
        elif step == "shortcut":
            window = prefix.start_shortcut()
            for before, temperature, reading, strength in CALCULATION:
                if before:
                    keys.key(prefix.display, *before, delay=KEY_DELAY_MS)
                prefix.type(temperature)
                keys.key(prefix.display, "Return", delay=KEY_DELAY_MS)
                prefix.type(reading)
                # Tab to the strength, Text3, and copy it; copied anew
                # where Wine let the copy go by.
                shown = prefix.copy(COPY_S, "Tab", "ctrl+a", "ctrl+c", again=("ctrl+c",))
                assert shown == strength, (
                    f"step {number}: at {temperature} °C a reading of {reading} shows "
                    f"{shown!r} as the strength, not {strength}")
            prefix.close(window, f"step {number}: closing the calculator")
        elif step == "uninstall":
            what = f"step {number}: uninstall {installed.version}"
            prefix.uninstall(what)
            prefix.assert_same(prefix.before, prefix.snapshot(f"uninstalled-{number}"), what)
            installed = None
        else:
            raise AssertionError(f"no step {step!r}")


# --- no installation before Windows 10 -----------------------------------------

# Each Windows that the program does not run on, as winecfg names it.
OLD_WINDOWS = [("Windows 7", "win7"), ("Windows 8.1", "win81")]
NEEDS = "Для ТОРВИЛ нужна Windows 10 или Windows 11"
# Wine's trace of a message box's text: each letter beyond ASCII as \XXXX.
TRACED_MESSAGE = re.compile(r'trace:msgbox:MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"')


def traced_messages(log):
    return [re.sub(r"\\([0-9a-f]{4})", lambda letter: chr(int(letter[1], 16)), text)
            for text in TRACED_MESSAGE.findall(log)]


def test_refuses_windows_before_10(wine_prefix, installers):
    prefix = wine_prefix
    setup = installers["new"].setup
    for name, version in OLD_WINDOWS:
        prefix.wine.report_windows(version)
        prefix.settle(f"reporting {name}")
        before = prefix.snapshot(f"{version}-before")
        what = f"setup on {name}"
        shown = prefix.wine.start(prefix.session, f"setup-{version}", [setup],
                                  env={"WINEDEBUG": "-all,+msgbox"})
        # A message box has the installer's caption for its title.
        try:
            box = keys.find_window(prefix.display, f"Установка {PRODUCT} {installers['new'].version}",
                                   timeout=60)
        except process.Timeout:
            pytest.fail(f"{what}: setup showed no message box of its own", pytrace=False)
        box.focus()
        keys.key(prefix.display, "Return", delay=KEY_DELAY_MS)
        process.wait_until(lambda: shown.poll() is not None, INSTALLER_S, what=f"the end of {what}")
        log = Path(prefix.session.path(f"setup-{version}.out")).read_text(errors="replace")
        messages = traced_messages(log)
        assert any(NEEDS in message for message in messages), \
            f"{what}: the installer did not say that it needs Windows 10 or 11: {messages}"
        assert shown.returncode != 0, f"{what}: the installer exited with status 0"
        status, output = prefix.run(setup, ["/S"], f"{what}, silent")
        assert status == 2, f"{what}, silent: exit status {status}, not 2 {output}"
        prefix.settle(what)
        prefix.assert_same(before, prefix.snapshot(f"{version}-after"), what)


# --- a running calculator is never half-replaced ------------------------------

# The Windows checks' stand-in for a second program: `query` exits 0 while
# the calculator's mutex exists and 1 when not; `hold SECONDS` holds it.
PROBE = WINDOWS_APP / "tests" / "torvil_mutex_probe.exe"
HOLD_S = 30

# With the installed calculator running (the older version, in a folder
# whose path has no space, so that "_?=" takes it whole): what runs, and
# whether its exit status is its own. Each must leave the prefix as it was
# and, where the status is its own, exit non-zero.
WHILE_RUNNING = [
    ("setup /S of the same version", "old", ["/S"], True),
    ("setup /S of a newer version over the older one", "new", ["/S"], True),
    ("the uninstaller with /S, run in place", "uninstaller", ["/S", f"_?={CHOSEN_DIR}"], True),
    # Run the usual way, it hands over to a copy of itself and ends at once:
    # only the prefix tells what the copy did.
    ("the uninstaller with /S, run the usual way", "uninstaller", ["/S"], False),
]

# With a second program holding the mutex and the project's version
# installed: each must refuse and change nothing.
WHILE_HELD = [
    ("setup /S of the same version", "new", ["/S"]),
    ("the uninstaller with /S, run in place", "uninstaller", ["/S", f"_?={CHOSEN_DIR}"]),
]


def mutex_held(wine, probe):
    """Whether the calculator's mutex exists in the Wine prefix."""
    # The answer comes through a file: a pipe would stay open as long as the
    # helpers that Wine starts along with a program (its desktop), which
    # inherit it.
    with tempfile.TemporaryFile("w+", errors="replace") as output:
        status = wine.run([probe, "query"], check=False, timeout=60, stdin=subprocess.DEVNULL,
                          stdout=output, stderr=subprocess.STDOUT).returncode
        output.seek(0)
        assert status in (0, 1), f"the mutex probe failed with status {status}: {output.read()}"
    return status == 0


def wait_for_new_programs(prefix, running_before, what):
    """Waits until every program of the prefix started since (Wine's own
    services aside) has ended."""
    def left():
        return [path for pid, path in prefix.wine.programs().items()
                if pid not in running_before and not path.lower().startswith("c:\\windows\\")]
    try:
        process.wait_until(lambda: not left(), INSTALLER_S, interval=0.2, what=what)
    except process.Timeout:
        pytest.fail(f"{what}: still running after {INSTALLER_S} s: {left()}", pytrace=False)


def test_running_calculator_is_never_half_replaced(wine_prefix, installers, require_built):
    prefix = wine_prefix
    old, new = installers["old"], installers["new"]
    prefix.install(old, CHOSEN_DIR, f"install {old.version}")
    prefix.check_installed(f"install {old.version}", CHOSEN_DIR, old)
    prefix.restart(f"install {old.version}")
    installed = prefix.snapshot("installed")

    for number, (what, name, arguments, own_status) in enumerate(WHILE_RUNNING, 1):
        what = f"with the calculator {old.version} running, {what}"
        window = prefix.start_shortcut()
        running = prefix.wine.programs()
        program = prefix.uninstaller()[0] if name == "uninstaller" else installers[name].setup
        status, output = prefix.run(program, arguments, what)
        if own_status:
            assert status != 0, f"{what}: exited with status 0, not refusing {output}"
        else:
            wait_for_new_programs(prefix, running, f"{what}: its copy")
        # The registry reaches the disk once Wine comes to rest, which it
        # does only with the calculator closed.
        prefix.close(window, what)
        prefix.restart(what)
        prefix.assert_same(installed, prefix.snapshot(f"while-running-{number}"), what)

    # Once the calculator is closed, each succeeds as ever.
    for installer in (old, new):
        what = f"with the calculator closed, setup /S of {installer.version} over {old.version}"
        prefix.install(installer, None, what)
        prefix.check_installed(what, CHOSEN_DIR, installer)

    probe = require_built(PROBE, HOW)
    prefix.restart(f"install {new.version}")
    installed = prefix.snapshot("installed-new")
    holder = prefix.wine.start(prefix.session, "mutex-holder", [probe, "hold", HOLD_S])
    process.wait_until(lambda: holder.poll() is not None or mutex_held(prefix.wine, probe), HOLD_S,
                       what="the second program holding the mutex")
    assert holder.poll() is None, f"the mutex probe could not hold the mutex ({holder.poll()})"
    for what, name, arguments in WHILE_HELD:
        what = f"with a second program holding the mutex, {what}"
        program = prefix.uninstaller()[0] if name == "uninstaller" else installers[name].setup
        status, output = prefix.run(program, arguments, what)
        assert status != 0, f"{what}: exited with status 0, not refusing {output}"
    assert holder.poll() is None, \
        f"the second program ended within {HOLD_S} s, before the last refusal was asked for"
    prefix.settle("the second program's end")
    prefix.restart("the second program's end")
    prefix.assert_same(installed, prefix.snapshot("while-held"),
                       "with a second program holding the mutex")

    prefix.uninstall(f"with the calculator closed, uninstall {new.version}")
    prefix.assert_same(prefix.before, prefix.snapshot("uninstalled"),
                       f"with the calculator closed, uninstall {new.version}")


# --- nor is a program file in use, nor an earlier version that stays ---------

# The Windows checks' stand-in for a running copy of a version without the
# mutex (`keep FILE SECONDS` keeps a program's file open as Windows keeps a
# running one's), and the exit status of an uninstaller that hands over to
# its copy (`run PROGRAM...` runs it and what it starts, and exits with the
# status of the last to end).
PROGRAM_PROBE = WINDOWS_APP / "tests" / "torvil_program_probe.exe"
KEEP_S = 300  # longer than any check needs it: the check ends it

# With torvil.exe in use and no mutex held, the uninstaller as run: in
# place, or the usual way, through a copy of itself, which is the one that
# refuses. Each must refuse with exit code 2 and leave the prefix as it was.
WHILE_KEPT = [
    ("the uninstaller with /S, run in place", ["/S", f"_?={CHOSEN_DIR}"]),
    ("the uninstaller with /S, run the usual way", ["/S"]),
]


class Keeper:
    """A running copy of a version without the mutex: a program that keeps
    the installed torvil.exe open while the block runs."""

    def __init__(self, prefix, probe, folder_win):
        self.prefix, self.probe, self.file = prefix, probe, f"{folder_win}\\torvil.exe"

    def __enter__(self):
        self.prefix.keepers += 1
        name = f"keeper-{self.prefix.keepers}"
        self.process = self.prefix.wine.start(self.prefix.session, name,
                                              [self.probe, "keep", self.file, KEEP_S])
        output = Path(self.prefix.session.path(name + ".out"))
        # It says so once the file is open.
        process.wait_until(lambda: self.process.poll() is not None
                           or "keeping" in output.read_text(errors="replace"),
                           60, what=f"{self.file} kept open")
        assert self.process.poll() is None, \
            f"the probe could not keep {self.file} open: {output.read_text(errors='replace')}"
        return self

    def __exit__(self, *error):
        process.stop(self.process)
        self.prefix.settle("the keeper's end")


def uninstaller_status(prefix, probe, arguments, what):
    """Runs the installed uninstaller through the program probe, and returns
    the exit status of the last program of it to end, and what it printed."""
    program, _ = prefix.uninstaller()
    status, output = prefix.run(probe, ["run", program, *arguments], what)
    assert "program 1 started" in output, f"{what}: the probe could not run it: {output}"
    if "_?=" not in " ".join(arguments):
        assert "program 2 started" in output, \
            f"{what}: run the usual way, it started no copy of itself:\n{output}"
    return status, output


def test_program_in_use_or_earlier_version_that_stays(wine_prefix, installers, require_built):
    """Setup and the uninstaller change nothing while torvil.exe is in use
    with no mutex held, and setup changes nothing when the earlier version's
    uninstaller fails."""
    prefix = wine_prefix
    probe = require_built(PROGRAM_PROBE, HOW)
    new, earlier, failing = installers["new"], installers["earlier"], installers["earlier-failing"]

    # An earlier version whose uninstaller fails stays as it was.
    prefix.install(failing, CHOSEN_DIR, f"install {failing.version} (its uninstaller fails)")
    prefix.restart(f"install {failing.version}")
    installed = prefix.snapshot("installed-failing")
    what = f"setup /S of {new.version} over {failing.version}, whose uninstaller fails"
    status, output = prefix.run(new.setup, ["/S"], what)
    assert status == 2, f"{what}: exited with status {status}, not 2 {output}"
    prefix.settle(what)
    prefix.restart(what)
    prefix.assert_same(installed, prefix.snapshot("over-failing"), what)

    # Installed over it, the earlier version has an uninstaller that works;
    # while a copy of it runs, it stays as it was too.
    prefix.install(earlier, None, f"install {earlier.version} over itself")
    prefix.restart(f"install {earlier.version}")
    installed = prefix.snapshot("installed-earlier")
    what = f"with {earlier.version} running (no mutex), setup /S of {new.version}"
    with Keeper(prefix, probe, CHOSEN_DIR):
        status, output = prefix.run(new.setup, ["/S"], what)
    assert status == 2, f"{what}: exited with status {status}, not 2 {output}"
    prefix.restart(what)
    prefix.assert_same(installed, prefix.snapshot("over-running-earlier"), what)

    # Once it is closed, the upgrade goes through.
    what = f"setup /S of {new.version} over {earlier.version}"
    prefix.install(new, None, what)
    prefix.check_installed(what, CHOSEN_DIR, new)
    prefix.restart(what)
    installed = prefix.snapshot("installed-new")

    for number, (what, arguments) in enumerate(WHILE_KEPT, 1):
        what = f"with torvil.exe in use and no mutex held, {what}"
        with Keeper(prefix, probe, CHOSEN_DIR):
            status, output = uninstaller_status(prefix, probe, arguments, what)
        assert status == 2, f"{what}: exited with status {status}, not 2:\n{output}"
        prefix.restart(what)
        prefix.assert_same(installed, prefix.snapshot(f"while-kept-{number}"), what)

    prefix.uninstall(f"with torvil.exe free, uninstall {new.version}")
    prefix.assert_same(prefix.before, prefix.snapshot("uninstalled"),
                       f"with torvil.exe free, uninstall {new.version}")


def test_zip_program_holds_the_mutex_while_it_runs(session, require_built):
    """The program from the ZIP holds the mutex from its start to its end."""
    archive = require_built(WINDOWS_APP / f"torvil-{project.VERSION}-windows-x64.zip", HOW)
    probe = require_built(PROBE, HOW)
    work = WINDOWS_APP / "zip-mutex-check"
    shutil.rmtree(work, ignore_errors=True)
    display = XDisplay(session)
    wine = Prefix(work / "prefix", display).create()
    programs = wine.drive_c / "Мои программы"
    with zipfile.ZipFile(archive) as unpacked:
        unpacked.extractall(programs)
    folder = programs / f"ТОРВИЛ-{project.VERSION}"
    assert not mutex_held(wine, probe), "the mutex exists before the program runs"
    calculator = wine.start(session, "calculator", [folder / "torvil.exe"], cwd=folder)
    window = keys.find_window(display, project.TITLE, timeout=60)
    assert mutex_held(wine, probe), "the running program holds no mutex"
    window.focus()
    keys.key(display, "alt+F4")
    process.wait_until(lambda: calculator.poll() is not None, 30, what="the program's end")
    assert not mutex_held(wine, probe), "the mutex outlives the program"
    wine.stop()
    shutil.rmtree(work, ignore_errors=True)
