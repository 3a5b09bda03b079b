"""The Linux package's look in the mode that the user has set on a free
desktop: the package as built, unpacked and started by its launcher, on
Debian 12 and 13 (this machine where it is that release, otherwise a system
of systems/chroot.py), with no
desktop portal, in a GNOME-like session and in a KDE-like one
(driver/desktop.py says what each runs).

- With no portal the window is light, as it always was.
- GNOME, "prefer-dark": the window and its fields are dark, the red and
  blue captions keep their hue at 4.5:1 at least and a typed value reads
  at 4.5:1; "default" and "prefer-light" (the portal's explicit light, 2,
  as Cinnamon's, Xfce's and COSMIC's portals say too): light. A switch both
  ways while it runs is followed.
- KDE, Breeze Dark and Breeze Light in turn, switched while the program
  runs: the window takes Breeze's own colours (the portal saying dark too
  does not put another palette over them), reads as above, and every
  frame's caption stays whole under the Breeze style.
- With the portal answering dark late, but within the time the program
  waits for it, the window is shown only after the answer, and its first
  frame is dark.
"""
import os
import re
import subprocess
import threading
import time
from typing import NamedTuple

import pytest

from driver import keys, project
from driver.desktop import FreeDesktop
from driver.ink import colour_screenshot, contrast
from driver.look import READABLE, background, field_colours, holds_text, in_mode, is_dark, \
    text_contrast, unreadable_accents
from driver.process import Timeout, wait_until
from systems import chroot

TIMEOUT = 30
TYPED = "20"
# The window colour of Breeze's colour schemes ([Colors:Window] BackgroundNormal).
BREEZE_WINDOW = {True: (32, 35, 38), False: (239, 240, 241)}
# The small frames, whose captions lie over the fields' top edge.
SMALL_FRAMES = [name for name in project.RECTS
                if name.startswith("Frame") and name not in ("Frame11", "Frame12")]

# KDE on Debian 13 only: Debian 12 packages no Qt 6 platform theme of KDE's.
CASES = [(release, desktop) for release in chroot.names() for desktop in ("none", "gnome", "kde")
         if not (desktop == "kde" and release == "debian12")]


class Program(NamedTuple):
    desktop: FreeDesktop
    process: object
    window: keys.Window

    def shot(self, name):
        return colour_screenshot(self.window, self.desktop.session.path(f"{name}.png"))

    def typed(self, name):
        """The window's picture once Text1 shows text, or None."""
        shot = self.shot(name)
        return shot if holds_text(shot, "Text1") else None

    def settled(self, dark, name, background_wanted=None):
        """The window's picture once it is drawn in the mode (on the wanted
        background, when one is given) and drawing is over: Qt hands a new
        frame to the X server a rectangle at a time, so one picture may
        catch it half drawn."""
        last = []

        def drawn():
            shot = self.shot(name)
            done = (in_mode(shot, dark) and background_wanted in (None, background(shot))
                    and last and last[-1].pixels == shot.pixels)
            last[:] = [shot]
            return shot if done else None
        try:
            return wait_until(drawn, TIMEOUT, interval=0.2,
                              what=f"the window {'dark' if dark else 'light'}")
        except Timeout:
            return self.shot(name)


def start(desktop, unpacked):
    _, launcher = unpacked
    process = desktop.start("torvil", [str(launcher)], cwd=str(desktop.work))
    window = keys.find_window(desktop.display, project.TITLE, timeout=TIMEOUT)
    window.focus()
    return Program(desktop, process, window)


def problems_in_mode(shot, dark):
    """What is wrong with the window's look in the mode, the typed value's
    contrast among it."""
    problems = []
    colour = background(shot)
    if not in_mode(shot, dark):
        problems.append(f"the background is {colour}")
    fill, _ = field_colours(shot, "Text5")
    if dark and not is_dark(fill):
        problems.append(f"an empty field is filled {fill}")
    if dark:
        problems += unreadable_accents(shot)
    ratio = text_contrast(shot, "Text1")
    if ratio < READABLE:
        problems.append(f"{TYPED!r} in Text1 reads at {ratio:.2f}:1")
    return problems


def covered_captions(shot):
    """Each small frame whose caption does not lie whole above its field:
    its text runs into the field's top edge, or too little of it shows."""
    problems = []
    back = background(shot)
    for name in SMALL_FRAMES:
        frame = project.RECTS[name]
        # Each field lies over its frame from the band's end down.
        field_top = frame.y + project.CAPTION_BAND
        left, right = frame.x + 6, frame.x + frame.width - 6
        rows = {}
        for y in range(max(0, frame.y - 10), field_top):
            marked = sum(contrast(shot.rgb(x, y), back) >= 2 for x in range(left, right))
            # The frame's own line runs across nearly the whole width.
            if 0 < marked < (right - left) * 0.6:
                rows[y] = marked
        if len(rows) < 6:
            problems.append(f"{name}'s caption shows on {len(rows)} rows above its field")
        elif max(rows) >= field_top - 1:
            problems.append(f"{name}'s caption runs into its field's top edge at y={max(rows)}")
    return problems


@pytest.mark.parametrize("release,desktop", CASES, indirect=["release"])
def test_mode_followed_while_running(release, desktop, unpacked, session):
    # (dark, explicitly light): under GNOME light is no preference, then,
    # after dark once more, "prefer-light", which the portal says as 2.
    modes = {"none": ((False, False),),
             "gnome": ((True, False), (False, False), (True, False), (False, True)),
             "kde": ((True, False), (False, True), (True, False))}[desktop]
    free = FreeDesktop(session, release, desktop, dark=modes[0][0], binds=[unpacked[0]])
    program = start(free, unpacked)
    problems = []
    for step, (dark, explicit) in enumerate(modes):
        free.set_mode(dark, explicit)
        said = f"{desktop} on {release.name}, " \
               f"{'dark' if dark else 'light' + (' (explicit)' if explicit else '')}" + \
               (" after a switch" if step else "")
        shot = program.settled(dark, f"look-{step}",
                               BREEZE_WINDOW[dark] if desktop == "kde" else None)
        if step == 0:
            keys.type_text(free.display, TYPED)
            shot = wait_until(lambda: program.typed("typed"), TIMEOUT,
                              what=f"{TYPED!r} shown in Text1")
        found = problems_in_mode(shot, dark)
        if desktop == "kde":
            if background(shot) != BREEZE_WINDOW[dark]:
                found.append(f"the background is {background(shot)}, not Breeze's "
                             f"{BREEZE_WINDOW[dark]}")
            found += covered_captions(shot)
        problems += [f"{said}: {problem} ({shot.path})" for problem in found]
    assert not problems, "\n".join(problems)


# Late, as a portal started on demand answers, and within the 150 ms that
# the program waits for its first answer before the window first shows.
LATE_MS = 100


class Heard:
    """The lines that a process writes to a pipe, each with the time it
    was read, read as they come."""

    def __init__(self, pipe):
        self.lines = []
        threading.Thread(target=self._read, args=(pipe,), daemon=True).start()

    def _read(self, pipe):
        for line in pipe:
            self.lines.append((time.monotonic(), line))

    def first(self, pattern):
        return next((when for when, line in self.lines if re.search(pattern, line)), None)


def test_first_frame_waits_for_a_late_portal(unpacked, session):
    # Debian 12's GNOME-like session, whose portal is the stand-in: dark,
    # answered late.
    free = FreeDesktop(session, chroot.system("debian12"), "gnome", dark=True,
                       binds=[unpacked[0]], late_ms=LATE_MS)
    answers = Heard(free.stand_in.stdout)
    # Every window that the display maps, as the X server tells it.
    watcher = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                               stdout=subprocess.PIPE, text=True, env={**os.environ, **free.env})
    session.processes.append(watcher)
    maps = Heard(watcher.stdout)
    program = start(free, unpacked)
    shot = program.shot("first-frame")
    wait_until(lambda: maps.first("MapNotify"), TIMEOUT, what="the window mapped")
    answered = wait_until(lambda: answers.first("answered"), TIMEOUT,
                          what="the portal's answer")
    mapped = maps.first("MapNotify")
    assert mapped > answered, (f"the window was shown {1000 * (answered - mapped):.0f} ms "
                               f"before the portal's answer, {LATE_MS} ms late")
    assert in_mode(shot, dark=True), f"the first frame is not dark ({shot.path})"
