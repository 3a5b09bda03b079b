"""The Debian package on a Wayland session, as a user of a current desktop
meets it, on each release: Debian 12's sway 1.7 with Qt 6.4, and Debian
13's sway 1.10 with Qt 6.8, which takes the output's fractional scale as it
is.

The package is unpacked, not installed, and its launcher started from
there, on a private headless sway of the release with no X server beside
it, as the session's own unprivileged user: with WAYLAND_DISPLAY and
XDG_SESSION_TYPE=wayland set and no QT_QPA_PLATFORM, as a session starts a
program from its desktop entry.

- The calculator opens a native xdg-shell window, titled with the
  version, whose app_id is the desktop entry's that the AppStream metadata
  launches; closing it ends the program with success.
- Typed with wtype, a calculation's results read back through the Wayland
  clipboard (wl-paste) are the published ones.
- A missing table gives the start-up dialog, as a native window of the
  program, and dismissing it ends the program with status 1.
- At output scales 1.5 and 2 the window is its size times the scale in
  pixels, and every label (both notices shown) and every frame's caption
  stays whole, with as many lines as at scale 1; and its text is crisp:
  drawn at the scale, not enlarged from a picture drawn at 1.

Expects the release preset built and packaged, as tests/system/test_package.py does.
"""
import configparser
import math
import re
import shutil
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from driver import project
from driver.ink import CRISP, enlarged, picture, scaling_problems, text_sharpness
from driver.process import Session, Timeout, stop, wait_until
from driver.wayland import Sway, relocate_launcher, unpack
from systems import chroot

RECTS = project.RECTS
MISSING_TABLE = "temper_proc.txt"

# 1000 ml of 40 % blended from 95 % spirit at 20 °C: published dilution
# tables give 421 ml of spirit and 607 ml of water (the shipped tables, 608).
BLEND = {"thermometer": "20", "hydrometer": "95", "target": "40", "volume": "1000"}
PUBLISHED = {"Text12": 421, "Text11": 607}
PUBLISHED_WITHIN_ML = 1


class Failure(AssertionError):
    pass


class Package:
    """The unpacked package and what its desktop files say."""

    def __init__(self, deb, folder):
        self.folder = Path(folder)
        self.launcher = unpack(deb, self.folder)
        share = self.folder / "usr" / "share"
        metainfo = ElementTree.parse(share / "metainfo" / "org.torvil.Calculator.metainfo.xml")
        launchable = metainfo.getroot().find("launchable[@type='desktop-id']")
        if launchable is None:
            raise Failure("the AppStream metadata launches no desktop entry")
        self.desktop_id = launchable.text.strip()
        self.desktop_entry = share / "applications" / self.desktop_id
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.desktop_entry, encoding="utf-8")
        self.exec = entry["Desktop Entry"]["Exec"]
        # A Wayland compositor matches a window to its desktop entry by the
        # entry's file name, less ".desktop".
        self.app_id = self.desktop_id.removesuffix(".desktop")
        self.data = share / "torvil"

    def broken_copy(self, folder, table):
        """A copy of the unpacked package without one of its tables; returns
        the copy's launcher."""
        shutil.copytree(self.folder, folder, symlinks=True)
        (Path(folder) / self.data.relative_to(self.folder) / table).unlink()
        return relocate_launcher(folder)


class Program:
    """The program started by a launcher, as the session starts it: from the
    user's home, with the session's environment."""

    def __init__(self, desktop, name, launcher):
        self.desktop = desktop
        self.log = desktop.session.path(name + ".out")
        self.process = desktop.sway.start(name, [str(launcher)], cwd=desktop.sway.home)
        desktop.started.append(self)
        try:
            self.view = desktop.sway.wait_view(self.process.pid, f"a window of {name}")
        except Timeout:
            raise Failure(f"{name} opened no window on the Wayland session "
                          f"(status {self.process.poll()}):\n{self.output()}") from None

    def output(self):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return log.read()

    def refresh(self):
        """The window as sway has it now."""
        found = [v for v in self.desktop.sway.views() if v.id == self.view.id]
        if not found:
            raise Failure(f"the window {self.view} is gone")
        self.view = found[0]
        return self.view

    def shot(self):
        return self.desktop.sway.screenshot(self.refresh(), self.desktop.shot_path)

    def wait_drawn(self):
        """Until the window shows some text."""
        width, height = self.view.size
        try:
            wait_until(lambda: self.shot().ink((0, 0, width, height)) >= 100, 30, interval=0.2,
                       what="the window drawn")
        except Timeout:
            raise Failure(f"the window {self.view} was never drawn") from None

    def wait_exit(self, seconds, what):
        """The program's exit status, once it has ended after `what` (its
        window gone)."""
        try:
            wait_until(lambda: self.process.poll() is not None, seconds, what="the program's end")
        except Timeout:
            shown = [v for v in self.desktop.sway.views() if v.pid == self.process.pid]
            raise Failure(f"{what}, the program did not end within {seconds} s; its windows: "
                          f"{shown}; its threads: {threads(self.process.pid)}") from None
        return self.process.returncode


def threads(pid):
    """Each thread of a process, with what it waits in."""
    found = []
    for task in sorted(Path(f"/proc/{pid}/task").iterdir(), key=lambda p: int(p.name)):
        try:
            found.append(f"{(task / 'comm').read_text().strip()} in "
                         f"{(task / 'wchan').read_text().strip() or 'nothing'}")
        except OSError:
            pass
    return ", ".join(found)


class Desktop:
    """The Wayland session, the unpacked package, and the programs started."""

    def __init__(self, session, deb, system):
        self.session = session
        self.release = system.name
        work = Path(session.work)
        self.sway = Sway(session, work / "sway", system)
        self.package = Package(deb, work / "package")
        self.work = work
        self.shot_path = work / "shot.png"
        self.started = []
        self.measures = {}  # by scale, once the window was whole there

    def prepare(self, scale=1):
        """Ends what an earlier check left running; sets the output's scale."""
        for program in self.started:
            stop(program.process)
        self.started = []
        if self.sway.scale() != scale:
            self.sway.set_scale(scale)

    def start(self, name, launcher=None):
        return Program(self, name, launcher or self.package.launcher)

    def open_calculator(self, name):
        """The package's program started, its window the calculator's (not
        the start-up dialog)."""
        program = self.start(name)
        said = program.output()
        if "cannot load" in said or program.view.size != project.WINDOW_SIZE:
            raise Failure(f"the calculator did not open: a {program.view} opened, and the "
                          f"program wrote:\n{said}")
        return program


@pytest.fixture(scope="module", params=chroot.names())
def desktop(request, package):
    """The session on the release that the check is parametrized with."""
    system = chroot.system(request.param)
    failed_before = request.session.testsfailed
    session = Session()
    # The session's user passes through the work folder to its own folders.
    Path(session.work).chmod(0o711)
    try:
        desktop = Desktop(session, package, system)
    except BaseException:
        session.close(failed=True)
        raise
    yield desktop
    session.close(failed=request.session.testsfailed != failed_before)


# --- the window ------------------------------------------------------------

def test_native_window_named_as_the_desktop_entry(desktop):
    desktop.prepare()
    package = desktop.package
    assert package.exec.split()[0] == "torvil", (
        f"{package.desktop_entry.name} starts «{package.exec}», not the launcher torvil")
    program = desktop.open_calculator("torvil")
    view = program.view
    assert view.shell == "xdg_shell", f"the window is not a native Wayland one: {view}"
    assert view.app_id == package.app_id, (
        f"the window's app_id is {view.app_id!r}: the desktop entry {package.desktop_id} "
        f"wants {package.app_id!r}")
    assert view.title == project.TITLE, (
        f"the window is titled {view.title!r}, not {project.TITLE!r}")
    # Closed by the compositor, as by its close button, it ends with success.
    desktop.sway.msg(f"[con_id={view.id}]", "kill")
    status = program.wait_exit(20, "its window closed")
    assert status == 0, f"closed, the program ended with status {status}:\n{program.output()}"


def test_results_read_back_through_the_wayland_clipboard(desktop):
    desktop.prepare()
    program = desktop.open_calculator("torvil-blend")
    program.wait_drawn()
    sway = desktop.sway
    copy = ("-M", "ctrl", "a", "c", "-m", "ctrl")
    # The focus starts in the thermometer; Tab goes on through the fields
    # in the window's order: thermometer, hydrometer, the true strength, the
    # button, the spirit volume, the target strength, the water and blend
    # volumes, the wanted blend volume, its water and its spirit.
    read = {}
    read["Text3"] = sway.copy_with(BLEND["thermometer"], "-k", "Tab", BLEND["hydrometer"],
                                   "-k", "Tab", *copy, what="the true strength copied")
    read["Text11"] = sway.copy_with("-k", "Tab", "-k", "Tab", "-k", "Tab", BLEND["target"],
                                    "-k", "Tab", "-k", "Tab", "-k", "Tab", BLEND["volume"],
                                    "-k", "Tab", *copy, what="the blend's water copied")
    read["Text12"] = sway.copy_with("-k", "Tab", *copy, what="the blend's spirit copied")
    print(f"read back through wl-paste: {read}")
    # At 20 °C the true strength is the hydrometer's reading.
    assert re.fullmatch(r"-?[0-9]+(\.[0-9]+)?", read["Text3"]) and \
        float(read["Text3"]) == float(BLEND["hydrometer"]), (
            f"at {BLEND['thermometer']} °C and {BLEND['hydrometer']} % the true strength reads "
            f"back as «{read['Text3']}»")
    for field, published in PUBLISHED.items():
        assert re.fullmatch(r"[0-9]+", read[field]) and \
            abs(int(read[field]) - published) <= PUBLISHED_WITHIN_ML, (
                f"{field} reads back as «{read[field]}»; published tables give {published} ml")


# --- the start-up dialog for a missing table --------------------------------

def test_missing_table_gives_the_dialog(desktop):
    desktop.prepare()
    launcher = desktop.package.broken_copy(desktop.work / "broken", MISSING_TABLE)
    program = desktop.start("torvil-missing-table", launcher)
    view = program.view
    assert view.shell == "xdg_shell", f"the dialog is not a native Wayland window: {view}"
    assert view.app_id == desktop.package.app_id, (
        f"the dialog's app_id is {view.app_id!r}, not {desktop.package.app_id!r}")
    assert view.title == project.TITLE, (
        f"the dialog is titled {view.title!r}, not {project.TITLE!r}")
    width, height = view.size
    assert width < project.WINDOW_SIZE[0] and height < project.WINDOW_SIZE[1], (
        f"with {MISSING_TABLE} missing a {width}x{height} window opened, not the dialog")
    program.wait_drawn()
    windows = [v for v in desktop.sway.views() if v.pid == program.process.pid]
    assert [v.id for v in windows] == [view.id], f"more than the dialog is shown: {windows}"
    said = program.output()
    assert "cannot load the reference tables from" in said and MISSING_TABLE in said, (
        f"with {MISSING_TABLE} missing the program wrote:\n{said}")
    assert view.focused, "the dialog does not have the focus"
    desktop.sway.type("-k", "Return")
    status = program.wait_exit(20, "the dialog dismissed with Enter")
    assert status == 1, f"dismissed, the dialog's program ended with status {status}, not 1"
    print(f"the dialog, {width}x{height}: {said.strip()}")


# --- scaling ---------------------------------------------------------------

WHOLE_TEXTS = project.WHOLE_TEXTS


def _lines(rows, scale):
    """The lines of text in a column of rows, each with ink or without.
    Scaled up, the dots of Ё and the breve of Й stand apart from their
    letters: gaps narrower than two rows a scale join one line."""
    lines, gap = 0, None
    for ink in rows:
        if ink:
            if gap is None or gap >= 2 * scale:
                lines += 1
            gap = 0
        elif gap is not None:
            gap += 1
    return lines


def measure_texts(shot, scale, reference=None):
    """Where the ink of each whole text lies in a screenshot at `scale`
    (inside its box and at least one pixel from its edge, or else cut), how
    many lines it has, and, given the measures at scale 1, whether it scaled
    with the window. Returns the measures and the problems found."""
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
        lines = _lines(rows, scale)
        ink_left, ink_right = cols.index(True), len(cols) - 1 - cols[::-1].index(True)
        found[name] = {"lines": lines, "width": ink_right - ink_left + 1,
                       "height": last - first + 1}
        # Fusion sets a frame's caption above the frame's line, not in a gap
        # of it, and from the frame's very left edge: a caption is cut when
        # its ink reaches its band's top, bottom or right edge; a label, any.
        edges = (first == 0, last == len(rows) - 1, ink_right == len(cols) - 1,
                 ink_left == 0 and not name.startswith("Frame"))
        if any(edges):
            problems.append(f"{name} is cut at the edge of its box")
        if reference:
            problems += scaling_problems(name, found[name], reference[name], scale, "at scale 1")
    return found, problems


# Where the window's client area goes, in logical pixels: on a whole pixel
# of the output at every scale checked, so that sway shows its picture
# there pixel for pixel and grim takes it so; and the window with its title
# bar on the output at 2.
PLACED = (400, 100)


def scaled_window(desktop, scale):
    """The window at output scale `scale` with both notices shown, its texts
    measured (against those at scale 1); returns the measures and the
    screenshot."""
    if scale in desktop.measures:
        return desktop.measures[scale]
    reference = scaled_window(desktop, 1)[0] if scale != 1 else None
    desktop.prepare(scale)
    # Its size in logical pixels is the same at every scale.
    program = desktop.open_calculator(f"torvil-scale-{scale}")
    desktop.sway.place(program.view, *PLACED)
    program.wait_drawn()
    # Both notices shown, by keys alone: 99 is above a strength of about
    # 56, then 41 degrees is out of range.
    desktop.sway.type("4", "-k", "Return", "50", "-k", "Return", "1000", "-k", "Return", "99",
                      "-k", "Return", "-k", "Return", "41")
    kept = desktop.work / f"scaled-{scale}.png"
    outcome = []

    def measured():
        shot = program.shot()
        wanted = tuple(round(size * scale) for size in project.WINDOW_SIZE)
        if (shot.width, shot.height) != wanted:
            outcome[:] = [{}, [f"the screenshot is {shot.width}x{shot.height} pixels, "
                               f"not {wanted[0]}x{wanted[1]}"]]
            return False
        outcome[:] = measure_texts(shot, scale, reference)
        return not outcome[1]
    try:
        wait_until(measured, 20, interval=0.3, what=f"every text whole at scale {scale}")
    except Timeout:
        pass
    finally:
        shutil.copy(desktop.shot_path, kept)
    if outcome[1]:
        raise Failure(f"at scale {scale}: {'; '.join(outcome[1])} (see {kept})")
    print(f"{desktop.release} at scale {scale}: every label and caption is whole ({kept})")
    stop(program.process)
    desktop.measures[scale] = (outcome[0], picture(kept))
    return desktop.measures[scale]


@pytest.mark.parametrize("scale", (1, 1.5, 2), ids=lambda scale: f"scale{scale:g}")
def test_scaled_window_whole_and_crisp(desktop, scale):
    shot = scaled_window(desktop, scale)[1]
    drawn = text_sharpness(shot, RECTS["Label5"], scale)
    if scale == 1:
        print(f"{desktop.release} at scale 1: sharpness {drawn:.3f}")
        return
    one = desktop.work / "scaled-1.png"
    soft = text_sharpness(enlarged(one, scale, desktop.work / f"enlarged-{scale}.png"),
                          RECTS["Label5"], scale)
    print(f"{desktop.release} at scale {scale:g}: sharpness {drawn:.3f}; the picture at 1 "
          f"enlarged to it, {soft:.3f}")
    assert soft < CRISP, (
        f"the picture at scale 1 enlarged smoothly to {scale:g} scores {soft:.3f}, not below "
        f"{CRISP}: the measure cannot tell it from a crisp one ({one})")
    assert drawn >= CRISP, (
        f"{desktop.release} at scale {scale:g}: the text is soft, sharpness {drawn:.3f} below "
        f"{CRISP} (the picture at 1 enlarged to it scores {soft:.3f}; see {shot.path})")
