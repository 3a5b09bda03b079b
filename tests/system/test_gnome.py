"""The package in GNOME's own Wayland session, under a real GNOME Shell of
each release (driver/gnome.py): Debian 12's GNOME Shell 43 with Qt 6.4, and
Debian 13's GNOME Shell 48 with Qt 6.8. The package as built, unpacked and
started by its launcher, as a GNOME user has it:

- its title bar is GNOME's look: GNOME draws it for the X11 window that Qt
  6.4 takes through Xwayland, and Qt 6.8 draws its Adwaita decoration for
  its Wayland window; dark under GNOME's Dark Style and light without it,
  as the window is, switched both ways while it runs;
- it has GNOME's buttons, close alone ("appmenu:close"), and no icon, and
  its close ends the program;
- at monitor scale 2 the window is whole, twice its size, and crisp: drawn
  at the scale, not enlarged from one drawn at 1 (where the nested shell
  shows its picture in logical pixels, as GNOME Shell 48 does, the window
  is whole at its logical size);
- the first picture of the window at the session's first start, with the
  portal started on demand, is already dark.
"""
import pytest

from driver import look, project
from driver.gnome import GnomeShell, drawn_scale
from driver.ink import luminance, sharpness
from driver.process import Timeout, wait_until
from systems import chroot

TIMEOUT = 30
WIDTH, HEIGHT = project.WINDOW_SIZE


def neutral(colour):
    # The window and its title bar are grey; the desktop behind them is blue.
    return max(colour) - min(colour) <= 16


def is_dark(colour):
    return neutral(colour) and look.is_dark(colour)


def is_light(colour):
    return neutral(colour) and look.is_light(colour)


class Placed:
    """Where the window's client area and its title bar lie in a picture of
    the session: the client area is the run of the window's own background
    as wide as the window, the title bar the rows right above it."""

    def __init__(self, shot, scale, dark):
        self.shot = shot
        wanted = is_dark if dark else is_light
        found = None
        for y in range(40, shot.height):
            x = 0
            while x < shot.width:
                colour = shot.rgb(x, y)
                end = x
                while end < shot.width and shot.rgb(end, y) == colour:
                    end += 1
                # The client area's own background also runs down its left
                # margin, which a title bar's does not.
                if wanted(colour) and abs((end - x) - WIDTH * scale) <= 3 * scale and \
                        all(shot.rgb(x + 4 * scale, y + down) == colour
                            for down in range(0, min(100 * scale, shot.height - y), 4)):
                    found = (x, y, colour)
                    break
                x = end
            if found:
                break
        if not found:
            raise LookupError("no window of the mode")
        self.left, self.top, self.background = found
        self.scale = scale
        self.width = WIDTH * scale
        # The title bar: up from the client area while the colour holds.
        bar = shot.rgb(self.left + 4 * scale, self.top - 6 * scale)
        y = self.top - 6 * scale
        while y > 40 and close_to(shot.rgb(self.left + 4 * scale, y - 1), bar):
            y -= 1
        self.bar_top, self.bar = y, bar

    def bar_rows(self):
        return range(self.bar_top + 2, self.top - 2)

    def ink_runs(self):
        """The runs of columns of the title bar that hold anything but its
        colour (the title, each button, an icon), as (first, last) columns."""
        scale = self.scale
        # Inside the window's border.
        columns = [x for x in range(self.left + 3 * scale, self.left + self.width - 3 * scale)
                   if any(not close_to(self.shot.rgb(x, y), self.bar, 40)
                          for y in self.bar_rows())]
        runs = []
        for x in columns:
            if runs and x - runs[-1][1] <= 8 * scale:
                runs[-1][1] = x
            else:
                runs.append([x, x])
        return [tuple(run) for run in runs]

    def sharpness(self):
        """How sharp the window's text is (driver.ink.sharpness): the hint at
        the bottom (Label5), in its pixels' luminance."""
        rect = project.RECTS["Label5"]
        scale = self.scale
        return sharpness([[luminance(self.shot.rgb(self.left + x, self.top + y))
                           for x in range(rect.x * scale, (rect.x + rect.width) * scale)]
                          for y in range(rect.y * scale, (rect.y + rect.height) * scale)])


def close_to(one, other, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(one, other))


def placed(gnome, name, dark):
    def found():
        shot = gnome.shot(name)
        try:
            return Placed(shot, drawn_scale(shot), dark)
        except LookupError:
            return None
    try:
        return wait_until(found, TIMEOUT, interval=0.3,
                          what=f"the window {'dark' if dark else 'light'} in {name}")
    except Timeout:
        pytest.fail(f"no {'dark' if dark else 'light'} window in {gnome.shot(name).path}",
                    pytrace=False)


def problems_of(window, dark, said):
    scale = window.scale
    problems = []
    if not (is_dark if dark else is_light)(window.bar):
        problems.append(f"{said}: the title bar is {window.bar}, not "
                        f"{'dark' if dark else 'light'}")
    runs = window.ink_runs()
    middle = window.left + window.width // 2
    if len(runs) != 2 or not (runs[0][0] < middle < runs[0][1]) \
            or runs[1][1] < window.left + window.width - 40 * scale:
        problems.append(f"{said}: the title bar holds {len(runs)} things at columns "
                        f"{[(a - window.left, b - window.left) for a, b in runs]}, not the "
                        f"title in the middle and close alone at the right")
    return problems


CASES = [(release, scale) for release in chroot.names() for scale in (1, 2)]


@pytest.mark.parametrize("release_name,scale", CASES,
                         ids=[f"{release}-scale{scale}" for release, scale in CASES])
def test_title_bar_in_gnomes_look_and_mode(release_name, scale, unpacked, session):
    system = chroot.system(f"{release_name}-gnome")
    gnome = GnomeShell(session, system, scale=scale, style="prefer-dark", binds=[unpacked[0]])
    _, launcher = unpacked
    program = gnome.start("torvil", [str(launcher)])
    problems = []
    first = placed(gnome, "first-frame", dark=True)
    for step, style in enumerate(("prefer-dark", "default", "prefer-dark")):
        dark = style == "prefer-dark"
        if step:
            gnome.set_style(style)
        window = placed(gnome, f"look-{step}", dark)
        said = f"{release_name} at scale {scale}, {style}" + (" after a switch" if step else "")
        problems += problems_of(window, dark, said)
    if first.scale == 2 and first.sharpness() < 0.7:
        problems.append(f"the window at scale 2 is blurred: sharpness {first.sharpness():.2f} "
                        f"({first.shot.path})")
    if scale == 2 and drawn_scale(first.shot) == 2 and first.width != 2 * WIDTH:
        problems.append(f"the window at scale 2 is {first.width} pixels wide, not twice its "
                        f"{WIDTH}: not scaled ({first.shot.path})")
    # Close, at the right end of the title bar, ends the program.
    close = window.ink_runs()[-1]
    gnome.click((close[0] + close[1]) // 2, (window.bar_top + window.top) // 2)
    try:
        program.wait(timeout=TIMEOUT)
    except Exception:  # noqa: BLE001 (the message says what happened)
        problems.append(f"close in the title bar did not end the program ({window.shot.path})")
    assert not problems, "\n".join(problems)
