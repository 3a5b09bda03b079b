"""The real Orca on the page: one browser engine of driver/browser.py in a
window on a private display, with the buses and Orca of driver/atspi.py,
all of them run in the browsers system and inside the engine's loopback-only
network namespace, where the page is served.

Keys go through the X server (driver/keys.py), as a user's do: Orca hears
them there and decides, as for a user, whether a key is the page's (focus
mode) or its own (browse mode's single-letter navigation).
"""
import os
import re
from pathlib import Path

from . import keys
from .atspi import Orca, Unheard
from .browser import Loopback, Site, open_browser
from .process import Timeout, run, stop, wait_until

DEADLINE = 30
# The page is ready once its core has started and the fields respond.
READY = "document.documentElement.dataset.ready === 'true'"
# What Orca's speech generator logs as it picks a voice for a piece of the
# page's text: the language it took from the text's attributes.
VOICE_LANGUAGE = re.compile(r"voice requested with language='([^']*)'")
# Orca's log of each window's activation and deactivation that it is told.
ACTIVATION = re.compile(r"EVENT MANAGER: window:(activate|deactivate) for ")


class Display:
    """A private Xvfb display, as driver.display's XDisplay, on a number that
    no X socket has: X servers of other checks run in systems whose /tmp is
    not this machine's, leaving no lock file where Xvfb looks for one, and
    an Xvfb that took a number whose socket is theirs would listen on no
    socket that a browser inside the namespace can reach."""

    def __init__(self, session, size="1280x1024", depth=24):
        sockets = Path("/tmp/.X11-unix")
        for number in range(100, 1000):
            if (sockets / f"X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
                continue
            self.process, shown = session.start_reporting(
                f"xvfb-{number}", ["Xvfb", f":{number}", "-screen", "0", f"{size}x{depth}",
                                   "-nolisten", "tcp"], ["-displayfd", "{fd}"])
            if (sockets / f"X{number}").exists():
                break
            stop(self.process)
        else:
            raise RuntimeError("no free X display number")
        self.name = ":" + shown
        self.size = size
        self.env = {"DISPLAY": self.name}

    def __repr__(self):
        return f"Display({self.name}, {self.size})"


class Namespaced:
    """A systems.chroot System entered inside a Loopback namespace, for Orca
    (driver.atspi.Orca's `inside`): its buses then live where the browser
    does, and nothing of them can reach any address but loopback either."""

    is_this_machine = False

    def __init__(self, system, loopback):
        self.system = system
        self.loopback = loopback

    def argv(self, argv, *, binds=(), cwd="/"):
        return self.loopback.argv(self.system.argv(argv, binds=binds, cwd=cwd))


class HeardPage:
    """The site in `folder` opened in `engine` under Orca, in `session`.

    `orca` is driver.atspi's Orca (its `transcript`), `browser` the
    driver.browser Browser (for scripts and the phone's emulation), `window`
    the browser's X window (a driver.keys Window, which `focus` gives the
    keyboard, as no window manager does). Keys and text go to it through the
    X server."""

    def __init__(self, session, system, engine, folder, work):
        self.session = session
        self.engine = engine
        self.display = Display(session)
        self.loopback = Loopback(session)
        self.site = Site(self.loopback, folder)
        self.orca = Orca(session, self.display, inside=Namespaced(system, self.loopback))
        # The pointer off every window: with no window manager the keyboard
        # follows it, and the browser's window gets the focus only when
        # `focus` gives it, which Orca then hears.
        width, height = map(int, self.display.size.split("x"))
        keys.xdotool(self.display, "mousemove", str(width - 1), str(height - 1))
        try:
            desktop = {"DISPLAY": self.display.name,
                       "DBUS_SESSION_BUS_ADDRESS": self.orca.env["DBUS_SESSION_BUS_ADDRESS"]}
            self.browser = open_browser(engine, session, system, self.loopback, self.site,
                                        Path(work), desktop=desktop)
            self.window = keys.Window(self.display, wait_until(
                self._browser_window, DEADLINE, interval=0.2,
                what=f"{engine}'s window on {self.display.name}"))
        except BaseException:
            self.orca.close()
            raise

    def _browser_window(self):
        # The browser's one top-level window: the largest visible one (a
        # browser also maps small windows of its own, off screen or not).
        found = run(["xdotool", "search", "--onlyvisible", "--name", "."], check=False,
                    env={**os.environ, **self.display.env}).stdout.split()
        sized = []
        for window in found:
            try:
                width, height = keys.Window(self.display, window).size()
            except Exception:  # a window that went as it was asked
                continue
            sized.append((width * height, window))
        return max(sized)[1] if sized and max(sized)[0] > 100 * 100 else None

    def open(self, path=""):
        """Opens the site's page and waits until it is ready."""
        self.browser.open(self.site.url + path)
        self.browser.wait(READY, what="the page ready")

    def unfocus(self):
        """The keyboard taken from every window (given to the screen's root),
        so that the browser's window, given the focus again, is activated
        anew, as a window switched to: a browser that took the focus as its
        window was mapped (Chromium does) has been announced before its page
        was there."""
        shown = run(["xwininfo", "-root"], env={**os.environ, **self.display.env}).stdout
        root = re.search(r"Window id: (0x[0-9a-f]+)", shown)[1]
        keys.xdotool(self.display, "windowfocus", root)
        wait_until(lambda: keys.xdotool(self.display, "getwindowfocus").strip()
                   != self.window.id, DEADLINE, what="the keyboard off the browser's window")
        # Until Orca knows no window active (a browser that never took the
        # focus told it nothing): the next focus is then an activation.
        wait_until(self._inactive, DEADLINE, what="Orca told that the browser's window is "
                   "inactive")

    def _inactive(self):
        log = Path(self.session.path("orca-debug.log")).read_text(encoding="utf-8",
                                                                  errors="replace")
        told = ACTIVATION.findall(log)
        return not told or told[-1] == "deactivate"

    def phone(self):
        """The phone's arrangement (driver.browser's `phone`), ready again."""
        self.browser.phone()
        self.browser.wait(READY, what="the page ready on the phone")

    def title(self):
        return self.window.title()

    def heeding(self, unheeded):
        """The transcript as `play` waits on it (Heeding), each step over once
        Orca is idle."""
        return Heeding(self.orca.transcript, unheeded,
                       Idle(self.session.path("orca-debug.log")))

    def languages(self):
        """Every language that Orca's log says it chose a voice for, in order
        (empty for text of no language, such as Orca's own messages)."""
        log = Path(self.session.path("orca-debug.log"))
        return VOICE_LANGUAGE.findall(log.read_text(encoding="utf-8", errors="replace"))

    def close(self):
        # The browser first, while Orca still hears it go; then Orca, whose
        # log is then complete.
        try:
            self.browser.close()
        finally:
            self.orca.close()


class Idle:
    """Whether Orca has handled every event that it has been told of, read
    from its debug log as it grows: its event queue's last event finished
    with none left and none queued since."""

    QUEUED = "EVENT MANAGER: Queued "
    START = re.compile(r"vvvvv START PRIORITY-\d+ OBJECT EVENT .* \(queue size: (\d+)\) vvvvv")
    FINISHED = "^^^^^ FINISHED PRIORITY-"

    def __init__(self, log_path):
        self.path = Path(log_path)
        self.offset = 0
        self.pending = b""
        self.idle = True
        self.left = 0  # events in the queue after the one being handled

    def __call__(self):
        with open(self.path, "rb") as log:
            log.seek(self.offset)
            chunk = log.read()
        self.offset += len(chunk)
        *lines, self.pending = (self.pending + chunk).split(b"\n")
        for raw in lines:
            line = raw.decode("utf-8", "replace")
            started = self.START.search(line)
            if started:
                self.idle, self.left = False, int(started[1])
            elif line.startswith(self.FINISHED):
                self.idle = self.left == 0
            elif self.QUEUED in line:
                self.idle, self.left = False, 1
        return self.idle



class ArrivedInBrowseMode(Unheard):
    """Firefox tells of the page's first focus, of its load and of its
    window's activation in an order of its own, and Orca 48 now and then
    ends up in browse mode on arrival, whether it named the field or not,
    and takes the first typed digit as a key of its own ("No more headings
    at level 2."). The race is the browser's and Orca's, which no page can
    order (the page's focus given again after the load raced all the
    same); the check says so and is skipped."""


# What Orca says where its browse mode takes a key for a heading.
_BROWSE_COMMAND = re.compile(r"^No more headings")


def arrived_unfocused(said, since):
    """Since `since`, before anything was typed into the page, Orca took a
    key as a browse mode's command."""
    typed = any(len(u.strip()) == 1 for u in said[:since])
    return not typed and any(_BROWSE_COMMAND.match(u) for u in said[since:])


class Heeding:
    """A driver.atspi Transcript as test_orca's `play` waits on it, with the
    utterances `unheeded` (Orca's own words about its modes and selections,
    which it puts between a page's utterances as its events come) left out
    of what is awaited. Indices are the transcript's own.

    With `idle` (an Idle), a step is over only once Orca has also handled
    all that it was told: a user listens to the end before the next key,
    and a key that came while Orca was still busy reached the browser first,
    whose caret then moved into the next field before Orca knew of the key
    (which Orca 48 takes as a quiet move, and says no name)."""

    def __init__(self, transcript, unheeded, idle=None):
        self.transcript = transcript
        self.unheeded = frozenset(unheeded)
        self.idle = idle

    def mark(self):
        return self.transcript.mark()

    def said(self):
        return self.transcript.said()

    def _find(self, since, expected):
        said = self.transcript.said()
        kept = [index for index in range(since, len(said)) if said[index] not in self.unheeded]
        for start in range(len(kept) - len(expected) + 1):
            if [said[index] for index in kept[start:start + len(expected)]] == expected:
                return kept[start + len(expected) - 1] + 1
        return None

    def await_sequence(self, since, expected, what, timeout=DEADLINE):
        """As Transcript.await_sequence, the unheeded utterances skipped."""
        expected = list(expected)
        try:
            end = wait_until(lambda: self._find(since, expected), timeout, interval=0.05,
                             what=what)
            if self.idle:
                wait_until(self.idle, timeout, interval=0.05, what=f"{what}: Orca done")
            return end
        except Timeout:
            said = self.said()
            heard = "\n".join(f"    {u!r}" for u in said[since:]) or "    (nothing)"
            if arrived_unfocused(said, since):
                raise ArrivedInBrowseMode(
                    f"{what}: Orca was in browse mode as the page arrived, and took a typed "
                    f"key as a command of its own; it said:\n{heard}") from None
            raise Unheard(f"{what}: expected Orca to say {expected!r} within {timeout:g} s "
                          f"(besides {sorted(self.unheeded)!r}); it said:\n{heard}") from None
