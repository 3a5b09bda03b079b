"""Keys, text and clicks through xdotool, and the windows they go to.

Keys and text go to the window that has the focus, as a user's would:
xdotool's --window sends synthetic events, which toolkits may ignore. With
no window manager, `Window.focus` gives a window the focus.
"""
import os
import re

from .process import run, wait_until

DELAY_MS = 50  # between keys: the toolkits under test see each one on its own


def _env(display):
    return {**os.environ, **display.env}


def xdotool(display, *arguments):
    return run(["xdotool", *arguments], env=_env(display)).stdout


def key(display, *keys, delay=DELAY_MS):
    """Presses and releases each key in turn (xdotool names: Return,
    shift+Tab, ctrl+a)."""
    xdotool(display, "key", "--delay", str(delay), *keys)


def type_text(display, text, delay=DELAY_MS):
    xdotool(display, "type", "--delay", str(delay), "--", text)


def key_down(display, name):
    xdotool(display, "keydown", name)


def key_up(display, name):
    xdotool(display, "keyup", name)


class Window:
    def __init__(self, display, window_id):
        self.display = display
        self.id = window_id

    def __repr__(self):
        return f"Window({self.id} on {self.display.name})"

    def title(self):
        return xdotool(self.display, "getwindowname", self.id).rstrip("\n")

    def focus(self):
        xdotool(self.display, "windowfocus", "--sync", self.id)

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        text = xdotool(self.display, "getwindowgeometry", self.id)
        place = re.search(r"Position: (-?\d+),(-?\d+)", text)
        size = re.search(r"Geometry: (\d+)x(\d+)", text)
        if not place or not size:
            raise RuntimeError(f"xdotool gave no geometry for {self}: {text!r}")
        return (int(place[1]), int(place[2]), int(size[1]), int(size[2]))

    def size(self):
        """(width, height)."""
        return self.geometry()[2:]

    def click(self, x, y, button=1):
        """Clicks at a point given in the window's own coordinates."""
        xdotool(self.display, "mousemove", "--window", self.id, str(x), str(y),
                "click", str(button))

    def click_centre(self, rect, button=1):
        """Clicks the middle of a rectangle (x, y, width, height) of the window."""
        x, y, width, height = rect
        self.click(x + width // 2, y + height // 2, button)


def visible_windows(display, title):
    """The ids of the visible windows whose title is exactly `title`."""
    # xdotool's --name takes a regular expression, matched without regard
    # to case: anchored and escaped, then each title compared exactly.
    found = run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                env=_env(display), check=False)
    return [i for i in found.stdout.split() if Window(display, i).title() == title]


def find_window(display, title, timeout=30):
    """The first visible window titled exactly `title`, waited for (a
    program makes its window before it maps it)."""
    ids = wait_until(lambda: visible_windows(display, title), timeout, interval=0.2,
                     what=f"a visible window titled {title!r} on {display.name}")
    return Window(display, ids[0])
