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
from driver.gnome import GnomeShell
from driver.ink import CRISP, luminance, sharpness
from driver.process import Timeout, wait_until
from systems import chroot

TIMEOUT = 30
WIDTH, HEIGHT = project.WINDOW_SIZE
# Qt 6.4's own title bar ("bradient"): its frame's sides and top, in the
# window's pixels.
BRADIENT_SIDE, BRADIENT_TOP = 3, 30


def neutral(colour):
    # The window and its title bar are grey; the desktop behind them is blue.
    return max(colour) - min(colour) <= 16


def is_dark(colour):
    return neutral(colour) and look.is_dark(colour)


def is_light(colour):
    return neutral(colour) and look.is_light(colour)


class Placed:
    """Where the window's client area and its title bar lie in GNOME's own
    picture of the session, at the monitor's `scale` (in physical pixels):
    the client area is the run of the window's own background as wide as
    the window, the title bar the rows right above it."""

    def __init__(self, shot, scale, dark, decoration="gnome"):
        self.shot = shot
        self.scale = scale
        self.width = round(WIDTH * scale)
        wanted = is_dark if dark else is_light
        # Qt's own bar is the window's colour, and its frame runs round the
        # client area: found by the frame's width, the client area inside.
        own = decoration == "bradient"
        width = self.px(WIDTH + 2 * BRADIENT_SIDE) if own else self.width
        found = None
        for y in range(self.px(30), shot.height):
            x = 0
            while x < shot.width:
                colour = shot.rgb(x, y)
                end = x
                while end < shot.width and shot.rgb(end, y) == colour:
                    end += 1
                # The client area's own background also runs down its left
                # margin, which a title bar's does not.
                if wanted(colour) and abs((end - x) - width) <= self.px(3) and \
                        all(shot.rgb(x + self.px(4), y + down) == colour
                            for down in range(0, min(self.px(100), shot.height - y), 4)):
                    found = (x, y, colour)
                    break
                x = end
            if found:
                break
        if not found:
            raise LookupError("no window of the mode")
        self.left, self.top, self.background = found
        if own:
            self.bar_top, self.bar = self.top, self.background
            self.left += self.px(BRADIENT_SIDE)
            self.top += self.px(BRADIENT_TOP)
            return
        # The title bar: up from the client area while the colour holds.
        bar = shot.rgb(self.left + self.px(4), self.top - self.px(6))
        y = self.top - self.px(6)
        while y > self.px(30) and close_to(shot.rgb(self.left + self.px(4), y - 1), bar):
            y -= 1
        self.bar_top, self.bar = y, bar

    def px(self, length):
        """A length in the window's own pixels, in the picture's."""
        return round(length * self.scale)

    def bar_rows(self):
        return range(self.bar_top + 2, self.top - 2)

    def ink_runs(self):
        """The runs of columns of the title bar that hold anything but its
        colour (the title, each button, an icon), as (first, last) columns."""
        # Inside the window's border.
        columns = [x for x in range(self.left + self.px(3), self.left + self.width - self.px(3))
                   if any(not close_to(self.shot.rgb(x, y), self.bar, 40)
                          for y in self.bar_rows())]
        runs = []
        for x in columns:
            if runs and x - runs[-1][1] <= self.px(8):
                runs[-1][1] = x
            else:
                runs.append([x, x])
        return [tuple(run) for run in runs]

    def hint(self):
        """The box of the hint at the bottom (Label5) in the picture."""
        rect = project.RECTS["Label5"]
        return (self.left + self.px(rect.x), self.top + self.px(rect.y),
                self.px(rect.width), self.px(rect.height))

    def sharpness(self):
        """How sharp the window's text is (driver.ink.sharpness), in the
        hint's luminance."""
        x, y, width, height = self.hint()
        return sharpness([[luminance(self.shot.rgb(i, j)) for i in range(x, x + width)]
                          for j in range(y, y + height)])


def close_to(one, other, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(one, other))


def placed(gnome, name, dark, decoration):
    """The window in GNOME's picture, with the title bar `decoration`, or
    with the other one when it shows that ("gnome", GNOME's or Qt's Adwaita
    decoration; "bradient", Qt 6.4's own), once its title bar is in the
    mode too, or as it last showed when the bar never follows."""
    seen = []

    def found():
        shot = gnome.screenshot(name)
        kept = None
        for shown in (decoration, ({"gnome", "bradient"} - {decoration}).pop()):
            try:
                window = Placed(shot, gnome.scale, dark, shown)
            except LookupError:
                continue
            # A title bar is grey. Above Qt's own bar, GNOME's outline finds
            # the desktop's blue: that window has the other decoration.
            if not neutral(window.bar):
                continue
            window.decoration = shown
            # GNOME draws an X11 window's bar itself, in its own time, which
            # may come after the window's own switch.
            if (is_dark if dark else is_light)(window.bar):
                return window
            kept = kept or window
        if kept:
            seen[:] = [kept]
        return None
    try:
        return wait_until(found, TIMEOUT, interval=0.3,
                          what=f"the window {'dark' if dark else 'light'} in {name}")
    except Timeout:
        if seen:
            return seen[0]
        pytest.fail(f"no {'dark' if dark else 'light'} window in "
                    f"{gnome.screenshot(name).path}", pytrace=False)


def took(release_name, scale, fractional):
    """The platform and the title bar that the window should take: Qt 6.8's
    Wayland window with its Adwaita decoration on Debian 13; on Debian 12's
    Qt 6.4, X11 through Xwayland, whose bar GNOME draws, wherever GNOME
    draws X11 windows at the monitor's scale, and Qt's own Wayland window
    with its "bradient" bar where it would enlarge them."""
    if release_name == "debian13":
        return "wayland", "gnome"
    if not fractional or scale == 1:
        return "x11", "gnome"
    return "wayland", "bradient"


def problems_of(window, dark, decoration, said):
    problems = []
    if not (is_dark if dark else is_light)(window.bar):
        problems.append(f"{said}: the title bar is {window.bar}, not "
                        f"{'dark' if dark else 'light'}")
    runs = window.ink_runs()
    middle = window.left + window.width // 2
    at = [(a - window.left, b - window.left) for a, b in runs]
    right = window.left + window.width - window.px(40)
    if decoration == "gnome" and (len(runs) != 2 or not (runs[0][0] < middle < runs[0][1])
                                  or runs[1][1] < right):
        problems.append(f"{said}: the title bar holds {len(runs)} things at columns {at}, not "
                        f"the title in the middle and close alone at the right")
    # Qt's own bar: its icon at the left, the title, and its buttons.
    if decoration == "bradient" and (len(runs) < 3 or runs[0][1] > window.left + window.px(40)
                                     or runs[-1][1] < right):
        problems.append(f"{said}: the title bar holds {len(runs)} things at columns {at}, not "
                        f"Qt's own icon, title and buttons")
    return problems


# Each release at whole scales with fractional scaling off, as GNOME has it
# by default, and with it on (Settings' "Fractional Scaling") at each scale
# it offers laptops; on Debian 13 once more with X11 drawn at the scale too.
CASES = [(release, scale, fractional, False) for release in chroot.names()
         for scale, fractional in ((1, False), (2, False), (1, True), (1.25, True), (1.5, True),
                                   (1.75, True), (2, True))]
CASES.append(("debian13", 1.5, True, True))


def _id(case):
    release, scale, fractional, native = case
    return f"{release}-scale{scale}" + ("-fractional" if fractional else "") + \
        ("-native" if native else "")


@pytest.mark.parametrize("release_name,scale,fractional,native", CASES,
                         ids=[_id(case) for case in CASES])
def test_title_bar_in_gnomes_look_and_mode(release_name, scale, fractional, native, unpacked,
                                           session):
    system = chroot.system(f"{release_name}-gnome")
    gnome = GnomeShell(session, system, scale=scale, fractional=fractional, native=native,
                       style="prefer-dark", binds=[unpacked[0]])
    _, launcher = unpacked
    program = gnome.start("torvil", [str(launcher)])
    platform, decoration = took(release_name, scale, fractional)
    problems = []
    first = placed(gnome, "first-frame", True, decoration)
    on_x11 = bool(gnome.x11_windows(project.TITLE))
    if on_x11 != (platform == "x11") or first.decoration != decoration:
        problems.append(f"the window took {'X11' if on_x11 else 'Wayland'} with the "
                        f"{first.decoration} title bar, not {platform} with the {decoration} one")
        decoration = first.decoration
    for step, style in enumerate(("prefer-dark", "default", "prefer-dark")):
        dark = style == "prefer-dark"
        if step:
            gnome.set_style(style)
        window = placed(gnome, f"look-{step}", dark, decoration)
        said = f"{style}" + (" after a switch" if step else "")
        problems += problems_of(window, dark, decoration, said)
    if scale > 1 and first.sharpness() < CRISP:
        problems.append(f"the window is blurred: its text's sharpness is "
                        f"{first.sharpness():.3f}, not {CRISP} ({first.shot.path})")
    # Close, at the right end of the title bar, ends the program.
    close = window.ink_runs()[-1]
    gnome.click_picture((close[0] + close[1]) // 2, (window.bar_top + window.top) // 2)
    try:
        program.wait(timeout=TIMEOUT)
    except Exception:  # noqa: BLE001 (the message says what happened)
        problems.append(f"close in the title bar did not end the program ({window.shot.path})")
    assert not problems, f"{_id((release_name, scale, fractional, native))}: " + \
        "\n".join(problems)
