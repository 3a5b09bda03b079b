"""The Windows program as a user meets it, under Wine on a private X display.

- The portable ZIP is unpacked into a folder whose path holds Cyrillic
  letters and spaces; torvil.exe, started there in its own folder as Explorer
  starts it, opens its window.
- One scripted session of keystrokes and clicks, run against the Linux build
  and against the Windows build, gives the same transcript: every field's
  text, read back through the clipboard, and whether each notice is shown,
  after every step.
- A missing table, a short one, a line that is not a number and a folder in
  a table's place each give the start-up dialog; dismissing it ends the
  program with status 1, and nothing in the program's folder changes.
- At 150 % and 200 % scaling the window scales as a whole, and every label
  (both notices shown) and every frame's caption stays whole, with as many
  lines as at 100 %.
- No library lying beside the program is loaded. Its file says so for
  Windows: its load configuration tells Windows 10 and 11 to take every
  import from the system's folder only, and it imports at start only what
  Windows keeps there anyway, delay-loading the rest after main has limited
  every later search to that folder. Wine shows the second, with a copy of
  every library it imports planted beside it.

Both programs run under LC_ALL=C.UTF-8; Wine makes that its "en-US" user
locale, so both show results with a decimal point (checked too).
"""
import difflib
import math
import re
import shutil
import time
import zipfile
from pathlib import Path
from typing import NamedTuple

import pytest

from driver import keys, pe, project
from driver.cases import NOTICES, READ_ORDER, STEPS
from driver.clipboard import Clipboard
from driver.display import XDisplay
from driver.ink import CRISP, enlarged, picture, scaling_problems, screenshot, text_sharpness
from driver.process import Session, Timeout, wait_until
from driver.wine import Prefix

WINDOWS_BUILD = project.build_dir("windows-app")
ZIP = WINDOWS_BUILD / f"torvil-{project.VERSION}-windows-x64.zip"
APP_FOLDER = f"ТОРВИЛ-{project.VERSION}"
RECTS = project.RECTS
TYPE_DELAY = "40"  # ms between typed characters, as a quick typist's
# For a field's copy to come, copied anew as needed, and for the first one
# read to show that the step's keystrokes were handled: as long as a busy
# machine may take.
COPY_S = 60


def _keep_lines(name, count):
    def keep(folder):
        path = folder / name
        lines = path.read_bytes().split(b"\n")
        path.write_bytes(b"".join(line + b"\n" for line in lines[:count]))
    return keep


def _replace_line(name, number, text):
    def replace(folder):
        path = folder / name
        lines = path.read_bytes().split(b"\n")
        lines[number - 1] = text.encode()
        path.write_bytes(b"\n".join(lines))
    return replace


def _remove(name):
    return lambda folder: (folder / name).unlink()


def _folder_instead(name):
    def swap(folder):
        (folder / name).unlink()
        (folder / name).mkdir()
    return swap


class Broken(NamedTuple):
    name: str
    breakage: object  # breaks a copy of the program's folder
    message: str  # what the dialog must say


BROKEN_TABLES = (
    Broken("missing", _remove("temper_proc.txt"),
           "Не удаётся открыть файл данных «temper_proc.txt»"),
    Broken("short", _keep_lines("proc_voda.txt", 1000),
           "«proc_voda.txt» слишком короткий: он заканчивается до строки 1001"),
    Broken("not a number", _replace_line("sjatie_obiema.txt", 5, "пять"),
           "«sjatie_obiema.txt», строка 5: вместо числа"),
    Broken("a folder", _folder_instead("temper_proc.txt"),
           "«temper_proc.txt»: это папка, а не обычный файл"),
)

WHOLE_TEXTS = project.WHOLE_TEXTS


def scaled(size, dpi):
    """A length at 96 DPI, scaled to `dpi` as Windows rounds it."""
    return (size * dpi + 48) // 96


class Failure(AssertionError):
    pass


class Program:
    """A started program and its visible window."""

    def __init__(self, desktop, name, folder, argv, env):
        self.desktop = desktop
        self.log = desktop.session.path(name + ".out")
        self.process = desktop.session.start(name, argv, cwd=folder, env=env)
        desktop.started.append(self)
        self.window = keys.find_window(desktop.display, project.TITLE, timeout=60)

    def size(self):
        return self.window.size()

    def wait_exit(self, seconds):
        wait_until(lambda: self.process.poll() is not None, seconds,
                   what="the program's end")
        return self.process.returncode

    def close_window(self, seconds=20):
        """Alt+F4 to the window; returns the program's exit status."""
        self.window.focus()
        keys.xdotool(self.desktop.display, "key", "alt+F4")
        return self.wait_exit(seconds)


class Desktop:
    """The private display, the Wine prefix with the program unpacked from
    the ZIP, and the means of reading a window back."""

    def __init__(self, session, work, linux_program):
        self.session = session
        self.work = work
        self.linux_program = linux_program
        # A 4K screen: the window at 200 % must fit on it.
        self.display = XDisplay(session, size="3840x2160")
        self.prefix = Prefix(work / "wine", self.display)
        self.prefix.env["LC_ALL"] = "C.UTF-8"
        self.prefix.env.pop("LANG", None)
        self.prefix.env.pop("LANGUAGE", None)
        self.prefix.create()
        self.clipboard = Clipboard(session, self.display)
        self.programs = self.prefix.drive_c / "Мои программы"
        self.programs.mkdir()
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(self.programs)
        self.app = self.programs / APP_FOLDER
        if not (self.app / "torvil.exe").is_file():
            raise Failure(f"the ZIP did not unpack to {self.app / 'torvil.exe'}")
        self.dpi = 96
        self.shot_path = work / "shot.png"
        self.started = []

    def prepare(self, dpi=None):
        """Ends what an earlier failed check left running; sets the DPI."""
        if any(program.process.poll() is None for program in self.started):
            for program in self.started:
                if program.process.poll() is None:
                    program.process.kill()
                    program.process.wait()
            self.prefix.stop()
        self.started = []
        if dpi is not None:
            self.set_dpi(dpi)

    def start_linux(self, name, folder):
        env = {**self.prefix.env, "QT_QPA_PLATFORM": "xcb"}
        return Program(self, name, folder, [str(self.linux_program)], env)

    def start_windows(self, name, folder):
        return Program(self, name, folder, self.prefix.wine_argv(["torvil.exe"], folder),
                       self.prefix.env)

    def set_dpi(self, dpi):
        if dpi == self.dpi:
            return
        self.prefix.stop()
        self.prefix.reg_add(r"HKCU\Control Panel\Desktop", "LogPixels", dpi, "REG_DWORD")
        # The next Wine process reads the new setting.
        self.prefix.stop()
        self.dpi = dpi

    def shot(self, window):
        return screenshot(window, self.shot_path)


def listing(folder):
    """Every file under a folder, with its type, size, mode and time."""
    entries = [(".", True, 0, Path(folder).stat().st_mode, Path(folder).stat().st_mtime_ns)]
    for path in sorted(Path(folder).rglob("*")):
        status = path.lstat()
        entries.append((str(path.relative_to(folder)), path.is_dir(), status.st_size,
                        status.st_mode, status.st_mtime_ns))
    return entries


@pytest.fixture(scope="module")
def desktop(request):
    options = request.config
    linux_program = (options.getoption("program")
                     or project.build_dir("release-check") / "ui" / "torvil").resolve()
    for path, how in ((ZIP, "run scripts/windows_package.sh first"),
                      (linux_program, "build the release-check preset first")):
        if not path.exists():
            message = f"{path} is missing: {how}"
            if options.getoption("require_builds"):
                pytest.fail(message, pytrace=False)
            pytest.skip(message)
    work = WINDOWS_BUILD / "app-check"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    failed_before = request.session.testsfailed
    with Session(work=str(work)) as session:
        desktop = Desktop(session, work, linux_program)
        yield desktop
        desktop.prefix.stop()
        session.end()
    # The prefix (most of a gigabyte) is kept only when something failed.
    if request.session.testsfailed == failed_before:
        shutil.rmtree(work / "wine", ignore_errors=True)
        shutil.rmtree(work / "broken", ignore_errors=True)


def test_wine_uses_a_decimal_point(desktop):
    value = desktop.prefix.reg_query(r"HKCU\Control Panel\International", "sDecimal")
    assert value == ".", f"Wine's user locale under LC_ALL=C.UTF-8 has the decimal separator {value!r}, not '.'"


# --- reading a window back ---------------------------------------------------

def notice_state(shot, name):
    count = shot.ink(RECTS[name])
    if count >= 100:
        return "shown"
    if count <= 5:
        return "hidden"
    return f"unclear({count})"


def field_blank(shot, field):
    """Whether a field shows no text (a text cursor aside). Nothing in it
    may be darker than nearly white: Windows draws selected text white on a
    light blue, which holds no ink."""
    x, y, width, height = RECTS[field]
    return shot.ink((x + 4, y + 4, width - 8, height - 8), open_=True, below=0.85) == 0


class Reader:
    """Reads the state of one program's window."""

    def __init__(self, desktop, program):
        self.desktop = desktop
        self.display = desktop.display
        self.window = program.window

    def shot(self):
        return self.desktop.shot(self.window)

    def notices(self):
        """Both notices, from two screenshots in a row that agree."""
        seen = []

        def settled():
            shot = self.shot()
            seen.append(" ".join(f"{n}={notice_state(shot, n)}" for n in NOTICES))
            return len(seen) > 1 and seen[-1] == seen[-2] and "unclear" not in seen[-1]
        try:
            wait_until(settled, 10, interval=0.2, what="the notices settling")
        except Timeout:
            raise Failure(f"the notices did not settle: {seen[-1]}") from None
        return seen[-1]

    def read_field(self, field, may_be_empty=True):
        """A field's text: clicked, all selected, copied. An empty field
        copies nothing, so a clipboard that keeps the sentinel counts as
        empty only when the field shows no text either. A field that is
        never empty (Text3 after the first edit) is read until its copy
        comes: until the program has handled the step's keystrokes, which
        on a busy machine may take seconds, it still shows no text."""
        clipboard = self.desktop.clipboard
        clipboard.set_sentinel()
        x, y = RECTS[field].centre
        keys.xdotool(self.display, "mousemove", "--window", self.window.id, str(x), str(y),
                     "click", "1", "key", "ctrl+a", "ctrl+c")
        # Text3, read first, has shown that the step's keystrokes were
        # handled: a copy takes a fraction of this.
        empty_after = time.monotonic() + 0.6
        blank = None
        if may_be_empty:
            blank = lambda: time.monotonic() >= empty_after and field_blank(self.shot(), field)  # noqa: E731
        try:
            return clipboard.copied(
                COPY_S, nothing=blank,
                again=lambda: keys.xdotool(self.display, "key", "ctrl+c"),
                what=f"{field}'s text on the clipboard")
        except Timeout:
            if may_be_empty:
                raise Failure(f"{field} shows text but copied nothing") from None
            raise Failure(f"{field} copied nothing within {COPY_S} s") from None

    def state_line(self):
        """Every field and both notices, on one line."""
        text = ""
        value = ""
        for field in READ_ORDER:
            value = self.read_field(field, may_be_empty=field != READ_ORDER[0])
            text += f"{field}=«{value}» "
        # A copy that arrived late would have been taken for a later field's.
        now = self.desktop.clipboard.read() or ""
        if now not in (self.desktop.clipboard.sentinel, value):
            raise Failure(f"a copy arrived late: the clipboard holds «{now}»")
        return text + self.notices()

    def wait_drawn(self):
        """Until the heading has been drawn."""
        try:
            wait_until(lambda: self.shot().ink(RECTS["Label2"]) >= 100, 30, interval=0.2,
                       what="the heading drawn")
        except Timeout:
            raise Failure("the window was never drawn") from None

    def wait_drawn_whole(self):
        """Until the window shows some text."""
        width, height = self.window.size()
        try:
            wait_until(lambda: self.shot().ink((0, 0, width, height)) >= 100, 30, interval=0.2,
                       what="the window drawn")
        except Timeout:
            raise Failure("the window was never drawn") from None

    def start_line(self):
        """The window with nothing typed yet: whether each field shows any
        text (copying would move the focus away from Text1)."""
        self.wait_drawn()
        shot = self.shot()
        text = "".join(f"{field}=«» " if field_blank(shot, field) else f"{field}=(text) "
                       for field in READ_ORDER)
        return text + self.notices()


def run_action(reader, action):
    kind, argument = action
    if kind == "type":
        keys.xdotool(reader.display, "type", "--delay", TYPE_DELAY, "--", argument)
    elif kind == "key":
        keys.xdotool(reader.display, "key", argument)
    elif kind == "click":
        reader.window.click_centre(RECTS[argument])
    else:
        raise ValueError(f"unknown action {action!r}")


def run_session(desktop, program, steps):
    """The session against a program's window; returns its transcript."""
    reader = Reader(desktop, program)
    program.window.focus()
    transcript = [f"start: {reader.start_line()}"]
    for number, step in enumerate(steps, 1):
        for action in step.actions:
            run_action(reader, action)
        line = reader.state_line()
        transcript.append(f"step {number} ({step.description}): {line}")
        for wanted in step.expected:
            if f" {wanted} " not in f" {line} ":
                raise Failure(f"step {number} ({step.description}): wanted {wanted} in: {line}")
    return transcript


def check_window_size(program, wanted, what):
    size = program.size()
    assert size == wanted, f"{what}: the window is {size[0]}x{size[1]}, not {wanted[0]}x{wanted[1]}"


# --- the session on both builds ------------------------------------------------

def test_session_same_on_both_builds(desktop):
    desktop.prepare(96)
    linux_folder = desktop.work / "linux"
    shutil.copytree(project.DATA, linux_folder)
    linux = desktop.start_linux("linux-session", linux_folder)
    check_window_size(linux, project.WINDOW_SIZE, "Linux")
    linux_transcript = run_session(desktop, linux, STEPS)
    linux.process.terminate()
    linux.wait_exit(10)

    # As Explorer starts it: in its own folder.
    before = listing(desktop.app)
    windows = desktop.start_windows("windows-session", desktop.app)
    check_window_size(windows, project.WINDOW_SIZE, "Windows")
    print(f"the window opened from {desktop.prefix.winepath(desktop.app)}")
    windows_transcript = run_session(desktop, windows, STEPS)
    # Closing the window ends the program, with success.
    status = windows.close_window()
    assert status == 0, f"closed, the Windows program ended with status {status}"
    assert listing(desktop.app) == before, "the session changed the program's folder"

    (desktop.work / "linux.txt").write_text("\n".join(linux_transcript) + "\n", encoding="utf-8")
    (desktop.work / "windows.txt").write_text("\n".join(windows_transcript) + "\n",
                                              encoding="utf-8")
    difference = "\n".join(difflib.unified_diff(linux_transcript, windows_transcript,
                                                "Linux", "Windows", lineterm=""))
    assert not difference, ("the Windows build answered the session differently from the "
                            f"Linux build:\n{difference}")
    print(f"session: {len(STEPS)} steps, the same on both builds:")
    print("\n".join(windows_transcript))


# --- the start-up dialog for a table that cannot be read ------------------

def dismiss_dialog(desktop, program, what, copy):
    """Ctrl+C copies a Windows message box's whole text (Qt's message box
    does so on Windows only); Enter then dismisses it, and the program must
    end with 1. Returns the dialog's text, its parts on one line."""
    if program.size() == project.WINDOW_SIZE:
        raise Failure(f"{what}: the calculator opened instead of the dialog")
    program.window.focus()
    Reader(desktop, program).wait_drawn_whole()
    text = ""
    if copy:
        clipboard = desktop.clipboard
        clipboard.set_sentinel()
        keys.xdotool(desktop.display, "key", "ctrl+c")
        try:
            value = clipboard.copied(10, again=lambda: keys.xdotool(desktop.display, "key", "ctrl+c"),
                                     what=f"{what}: the dialog's text")
        except Timeout:
            raise Failure(f"{what}: the dialog's text could not be copied") from None
        # Its parts stand between lines of dashes.
        lines = [line for line in value.replace("\r", "").split("\n")
                 if not re.fullmatch(r"-*", line)]
        text = re.sub(r"[\n ]+", " ", "\n".join(lines)).strip(" ")
    keys.xdotool(desktop.display, "key", "Return")
    status = program.wait_exit(20)
    assert status == 1, f"{what}: the program ended with status {status}, not 1"
    return text


def technical_report(program, folder):
    """What the program wrote to its error output, its folder's name left
    out. (The program writes a backslash doubled; Windows ends the line with
    CR LF.)"""
    prefix = f"torvil: cannot load the reference tables from {folder.replace(chr(92), chr(92) * 2)}: "
    with open(program.log, encoding="utf-8", errors="replace", newline="") as log:
        lines = [line.rstrip("\n").replace("\r", "") for line in log if prefix in line]
    report = "\n".join(lines)
    return report[len(prefix):] if report.startswith(prefix) else report


@pytest.mark.parametrize("broken", BROKEN_TABLES, ids=[b.name.replace(" ", "-") for b in BROKEN_TABLES])
def test_broken_table_gives_the_dialog(desktop, broken):
    desktop.prepare(96)
    label = broken.name.replace(" ", "-")

    folder = desktop.work / "broken" / broken.name
    shutil.copytree(project.DATA, folder)
    broken.breakage(folder)
    linux = desktop.start_linux(f"linux-{label}", folder)
    dismiss_dialog(desktop, linux, f"Linux, {broken.name}", copy=False)
    linux_report = technical_report(linux, str(folder))

    folder = desktop.programs / f"сбой: {broken.name}"
    shutil.copytree(desktop.app, folder, symlinks=True)
    broken.breakage(folder)
    before = listing(folder)
    windows = desktop.start_windows(f"windows-{label}", folder)
    dialog = dismiss_dialog(desktop, windows, f"Windows, {broken.name}", copy=True)
    assert listing(folder) == before, f"Windows, {broken.name}: the program's folder changed"
    windows_report = technical_report(windows, desktop.prefix.winepath(folder))

    assert linux_report and linux_report == windows_report, (
        f"{broken.name}: the error output differs: Linux «{linux_report}», "
        f"Windows «{windows_report}»")
    opening = f"{project.TITLE} Калькулятор не может начать работу. "
    assert dialog.startswith(opening) and broken.message in dialog[len(opening):], (
        f"{broken.name}: the dialog says «{dialog}», wanted «{opening}…{broken.message}…»")
    print(f"{broken.name}: dialog «{dialog}», error output «{windows_report}»")


# --- scaling ---------------------------------------------------------------

def measure_texts(shot, dpi, reference=None):
    """Where the ink of each whole text lies in a screenshot at `dpi`
    (inside its box and at least one pixel from its edge, or else cut), how
    many lines it has, and, given the measures at 96 DPI, whether it scaled
    with the window. Returns the measures and the problems found."""
    scale = dpi / 96
    found, problems = {}, []
    for name, (x, y, w, h) in sorted(WHOLE_TEXTS.items()):
        left, top = math.floor(x * scale), math.floor(y * scale)
        right = min(math.ceil((x + w) * scale), shot.width)
        bottom = min(math.ceil((y + h) * scale), shot.height)
        rows = [any(shot.is_ink(i, j) for i in range(left, right)) for j in range(top, bottom)]
        cols = [any(shot.is_ink(i, j) for j in range(top, bottom)) for i in range(left, right)]
        if not any(rows):
            problems.append(f"{name} shows no text")
            continue
        first, last = rows.index(True), len(rows) - 1 - rows[::-1].index(True)
        lines = sum(1 for j in range(len(rows)) if rows[j] and (j == 0 or not rows[j - 1]))
        ink_left, ink_right = cols.index(True), len(cols) - 1 - cols[::-1].index(True)
        found[name] = {"lines": lines, "width": ink_right - ink_left + 1,
                       "height": last - first + 1}
        if name.startswith("Frame"):
            # A caption stands in a gap of the frame's top line, which goes
            # on both to its left and to its right unless the caption is
            # cut. (Its top is the frame's own: a Ё or Й reaches it.)
            def line(i, j):
                return not shot.is_ink(i, j) and shot.grey(i, j) < 0.85 * shot.maximum
            for side, columns in (("left", range(left, left + ink_left - 1)),
                                  ("right", range(left + ink_right + 2, right))):
                if sum(line(i, j) for i in columns for j in range(top, bottom)) < 2 * scale:
                    problems.append(f"{name}'s caption is cut on the {side}")
        elif first == 0 or last == len(rows) - 1 or ink_left == 0 or ink_right == len(cols) - 1:
            problems.append(f"{name} is cut at the edge of its box")
        if reference:
            problems += scaling_problems(name, found[name], reference[name], scale, "at 96 DPI")
    return found, problems


_measures = {}


def scaled_window(desktop, dpi):
    """The window at `dpi` with both notices shown, its texts measured
    (against those at 96 DPI); returns the measures."""
    if dpi in _measures:
        return _measures[dpi]
    reference = scaled_window(desktop, 96) if dpi != 96 else None
    desktop.set_dpi(dpi)
    program = desktop.start_windows(f"windows-{dpi}dpi", desktop.app)
    wanted = tuple(scaled(size, dpi) for size in project.WINDOW_SIZE)
    check_window_size(program, wanted, f"at {dpi} DPI")
    reader = Reader(desktop, program)
    reader.wait_drawn_whole()
    # Both notices shown, by keys alone: 99 is above a strength of about
    # 56, then 41 degrees is out of range. The pointer leaves the window,
    # where it would light a field up.
    display = desktop.display
    keys.xdotool(display, "mousemove", "0", "0", "windowfocus", "--sync", program.window.id)
    keys.xdotool(display, "type", "--delay", TYPE_DELAY, "4")
    for keystrokes, text in ((("Return",), "50"), (("Return",), "1000"), (("Return",), "99"),
                             (("Return", "Return"), "41")):
        keys.xdotool(display, "key", *keystrokes, "type", "--delay", TYPE_DELAY, text)
    kept = desktop.work / f"scaled-{dpi}.png"
    outcome = []

    def measured():
        shot = reader.shot()
        outcome[:] = measure_texts(shot, dpi, reference)
        return not outcome[1]
    try:
        wait_until(measured, 20, interval=0.3, what=f"every text whole at {dpi} DPI")
    except Timeout:
        pass
    finally:
        shutil.copy(desktop.shot_path, kept)
    if outcome[1]:
        raise Failure(f"at {dpi} DPI: {'; '.join(outcome[1])} (see {kept})")
    print(f"at {dpi} DPI the window is {wanted[0]}x{wanted[1]}, every label and caption "
          f"whole ({kept})")
    status = program.close_window()
    assert status == 0, f"closed at {dpi} DPI, the program ended with status {status}"
    _measures[dpi] = outcome[0]
    return outcome[0]


# Windows' own steps: 125 % and 175 % are what it offers laptops first.
@pytest.mark.parametrize("dpi", (96, 120, 144, 168, 192),
                         ids=("100%", "125%", "150%", "175%", "200%"))
def test_scaled_window_whole_and_crisp(desktop, dpi):
    desktop.prepare()
    scaled_window(desktop, dpi)
    if dpi == 96:
        return
    # Drawn at the DPI, as a program aware of it draws; not enlarged.
    scale, hint = dpi / 96, project.RECTS["Label5"]
    drawn = text_sharpness(picture(desktop.work / f"scaled-{dpi}.png"), hint, scale)
    soft = text_sharpness(enlarged(desktop.work / "scaled-96.png", scale,
                                   desktop.work / f"enlarged-{dpi}.png"), hint, scale)
    print(f"at {dpi} DPI: sharpness {drawn:.3f}; the picture at 96 DPI enlarged to it, "
          f"{soft:.3f}")
    assert soft < CRISP, (
        f"the picture at 96 DPI enlarged smoothly to {dpi} DPI scores {soft:.3f}, not below "
        f"{CRISP}: the measure cannot tell it from a crisp one")
    assert drawn >= CRISP, f"at {dpi} DPI the text is soft: sharpness {drawn:.3f}, below {CRISP}"


# --- Qt's own files ---------------------------------------------------------

# Where Qt for Windows was installed before it moved into the cache: a Qt
# that kept that prefix would look for its plugins, qt.conf and logging
# rules in a folder of that name, which any user may make.
FIXED_PREFIX = "torvil-qt-windows"
# The Windows paths that Wine's file trace names, of which Qt's own files.
TRACED_PATH = re.compile(r'L"((?:[^"\\]|\\.)*)"')
QT_FILE = re.compile(r"\\(?:qt6?\.conf|qtlogging\.ini|plugins)(?:\\|$)", re.IGNORECASE)


def place(path):
    """A traced path as it lies on its drive, in lower case: Wine traces one
    path as given, as a device path and relative to the drive's root."""
    path = re.sub(r"^\\(?:\?\?|\\\?)\\", "", path.lower())
    return re.sub(r"^[a-z]:\\", "", path)


def traced_run(desktop, name, channels, beside=()):
    """The ZIP's program copied into a folder of a plain name, so that Wine's
    trace spells it as it is, with the files `beside` next to it, started
    under Wine's trace `channels`, given a value and closed: that folder as
    `place` gives it, and the lines of the trace."""
    folder = desktop.programs.parent / f"{name}-check"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(desktop.app, folder)
    for path in beside:
        shutil.copy(path, folder / Path(path).name)
    env = {**desktop.prefix.env, "WINEDEBUG": channels}
    windows = Program(desktop, f"windows-{name}", folder,
                      desktop.prefix.wine_argv(["torvil.exe"], folder), env)
    keys.type_text(desktop.display, "20")
    assert windows.close_window() == 0
    with open(windows.log, encoding="utf-8", errors="replace") as log:
        lines = log.readlines()
    return place(desktop.prefix.winepath(folder).rstrip("\\") + "\\"), lines


def test_qt_files_only_from_the_program_folder(desktop):
    desktop.prepare(96)
    program = (desktop.app / "torvil.exe").read_bytes()
    for form in ("ascii", "utf-16-le"):
        assert FIXED_PREFIX.encode(form) not in program, \
            f"torvil.exe holds the prefix {FIXED_PREFIX!r} ({form})"
    planted = desktop.prefix.drive_c / FIXED_PREFIX
    for folder in ("plugins/platforms", "plugins/styles", "data/QtProject"):
        (planted / folder).mkdir(parents=True, exist_ok=True)
    (planted / "qt.conf").write_text("[Paths]\nPrefix=.\n")
    (planted / "data" / "QtProject" / "qtlogging.ini").write_text("[Rules]\n*.debug=true\n")
    own, log = traced_run(desktop, "qt-files", "-all,trace+file")
    traced = {path.replace("\\\\", "\\") for line in log if ":file:" in line
              for path in TRACED_PATH.findall(line)}
    qt_files = sorted(path for path in traced if QT_FILE.search(path))
    assert own + "qt.conf" in map(place, qt_files), \
        f"Wine's trace shows no look for qt.conf in {own}: {qt_files}"
    # The logging rules of the user's and the machine's settings are Qt's
    # everywhere, not a prefix's.
    strays = [path for path in traced if FIXED_PREFIX in path.lower()]
    strays += [path for path in qt_files if not place(path).startswith(own)
               and not place(path).endswith("\\qtproject\\qtlogging.ini")]
    assert not strays, f"the program looked for Qt's files outside {own}: {sorted(set(strays))}"


# --- no library beside the program ---------------------------------------------

# What Windows 10 and 11 take from their own folder whatever lies beside a
# program: its KnownDLLs (the Session Manager's list) and the API sets,
# which name no file.
KNOWN_DLLS = {f"{name}.dll" for name in (
    "advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32", "gdiplus",
    "imagehlp", "imm32", "kernel32", "msctf", "msvcrt", "normaliz", "nsi", "ole32", "oleaut32",
    "psapi", "rpcrt4", "sechost", "setupapi", "shcore", "shell32", "shlwapi", "user32",
    "wldap32", "ws2_32")}
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


def kept_by_windows(library):
    return library in KNOWN_DLLS or library.startswith(("api-ms-win-", "ext-ms-win-"))


@pytest.fixture(scope="module")
def image(require_built):
    """What torvil.exe, as the ZIP holds it, says of its libraries."""
    with zipfile.ZipFile(require_built(ZIP, "run scripts/windows_package.sh first")) as archive:
        return pe.read(archive.read(f"{APP_FOLDER}/torvil.exe"))


def test_file_takes_every_library_from_the_system_folder(image):
    assert image.load_config_size >= pe.DEPENDENT_LOAD_FLAGS + 2, \
        f"torvil.exe has no load configuration that holds DependentLoadFlags ({image.load_config_size} bytes)"
    assert image.dependent_load_flags == LOAD_LIBRARY_SEARCH_SYSTEM32, \
        f"the imports' DependentLoadFlags are {image.dependent_load_flags:#x}, not LOAD_LIBRARY_SEARCH_SYSTEM32"
    # Covered on Windows 10 and 11 by the flag; and were it lost, by Windows itself.
    at_start = sorted(library for library in image.imports if not kept_by_windows(library))
    assert not at_start, f"imported at start, where Windows would look beside the program first: {at_start}"
    # The delay-loaded libraries come only after main has limited the search.
    assert "SetDefaultDllDirectories" in image.imports.get("kernel32.dll", ()), \
        "torvil.exe does not limit the search for the libraries it loads later"
    assert image.delay_loaded, "torvil.exe delay-loads no library"


# One line of Wine's loader trace under +pid: the process, and what it loaded.
TRACED_LOAD = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]+)"')


def imported_by_wine(system, libraries):
    """Every library that Wine's own copies of LIBRARIES import, at any
    depth. Wine resolves those imports before main, beside the program first;
    Windows' own libraries import other ones, and only real Windows shows them."""
    found, pending = set(), list(libraries)
    while pending:
        path = system / pending.pop()
        if not path.is_file():
            continue
        own = pe.read(path)
        for library in (*own.imports, *own.delay_loaded):
            if library not in found:
                found.add(library)
                pending.append(library)
    return found


def test_no_library_planted_beside_is_loaded(desktop, image):
    desktop.prepare(96)
    system = desktop.prefix.drive_c / "windows" / "system32"
    libraries = {*image.imports, *image.delay_loaded}
    planted = sorted(library for library in libraries if (system / library).is_file())
    own, log = traced_run(desktop, "planted", "-all,+pid,+loaddll",
                          beside=[system / library for library in planted])
    loads = [match.groups() for line in log if (match := TRACED_LOAD.match(line))]
    program = [pid for pid, path in loads if path.lower().endswith("\\torvil.exe")]
    assert program, "Wine's trace shows no load of torvil.exe"
    loaded = [place(path.replace("\\\\", "\\")) for pid, path in loads if pid == program[0]]
    beside = {path[len(own):] for path in loaded if path.startswith(own)}
    from_system = {path.rpartition("\\")[2] for path in loaded if path.startswith("windows\\system32\\")}
    shown = {library for library in planted if not kept_by_windows(library)}
    shown -= imported_by_wine(system, image.imports)
    assert not sorted(shown & beside), \
        f"the program loaded these libraries from beside it: {sorted(shown & beside)}"
    assert from_system & set(image.delay_loaded), \
        f"the program loaded none of its delay-loaded libraries, planted or not: {sorted(beside)}"
