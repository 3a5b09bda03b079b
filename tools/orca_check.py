#!/usr/bin/python3
"""What a screen-reader user hears: the real Orca on the real window.

Starts a private X server (Xvfb), a session bus and the accessibility bus of
at-spi2-core, then Orca with speech off, so that its debug log records every
utterance as a "SPEECH OUTPUT:" line without a speech server, and then the
calculator. Drives the window with xdotool and checks what Orca says: the
window's role, both notices when they appear (once each, not again while they
stay shown), each field's whole value when it gets the focus and when its
text is selected, and words read at the end of a value without the window
freezing. Every expected utterance is awaited with a deadline.

Usage: orca_check.py PROGRAM DATA_DIR [--transcript]
Runs as any user, root included; every process it starts is ended on exit.
TORVIL_ORCA_DEADLINE sets the seconds to wait for each utterance (30).
"""
import ctypes
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

DEADLINE = float(os.environ.get("TORVIL_ORCA_DEADLINE", "30"))  # seconds per expected utterance

WINDOW_TITLE = "ТОРВИЛ_1.2"
RANGE_MESSAGE = ("Проверте правильность ввода : Термометр от -20 до 40 через 1 Спиртометр  "
                 "от 0,5 до 100 через 0,5 Объём спирта >0  Градус сортировки от 0 до 99")
DISTILLATION_NOTICE = "Необходима дополнительная перегонка"

# What Orca says as each field gets the focus: its name and role (and
# "read only"), then the whole value, selected.
TEXT1 = "ТЕРМОМЕТР   [град.] text."
TEXT2 = "СПИРТОМЕТР  [%] text."
TEXT3 = "РЕЗУЛЬТАТ  [%] read only text."
COMMAND1 = "расчитать push button."
TEXT5 = "ОБЪЁМ СПИРТА  [мл.] — ИСХОДНЫЕ ДАННЫЕ text."
TEXT6 = "ГРАДУС СОРТИРОВКИ — ИСХОДНЫЕ ДАННЫЕ text."
TEXT7 = "ОБЪЁМ ВОДЫ   [мл.] — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ read only text."
TEXT8 = "ОБЪЁМ СОРТИРОВКИ — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ read only text."
TEXT10 = "ОБЪЁМ СОРТИРОВКИ — ИСХОДНЫЕ ДАННЫЕ text."
TEXT11 = "ОБЪЁМ ВОДЫ — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ text."
TEXT12 = "ОБЪЁМ СПИРТА — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ text."

# Orca logs "SPEECH OUTPUT: 'text'" followed by an optional voice and the
# voice's settings.
UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)?\s*(?:\{.*\})?$")


class CheckFailed(Exception):
    pass


class Transcript:
    """Orca's debug log, read as it is written, and the utterances in it."""

    def __init__(self, log_path):
        # Orca writes its debug log through a buffered file; a terminal makes
        # it write each line at once, so the pseudo-terminal's other end
        # receives every utterance as it is spoken.
        try:
            self.master, slave = pty.openpty()
        except OSError as error:
            raise CheckFailed(f"no pseudo-terminal for Orca's log ({error}); in a chroot, "
                              "mount devpts on /dev/pts") from error
        tty.setraw(slave)
        self.slave = slave
        self.device = os.ttyname(slave)
        self.log = open(log_path, "w", encoding="utf-8")
        self.utterances = []
        self.changed = threading.Condition()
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
                    with self.changed:
                        self.utterances.append(match.group(1))
                        self.changed.notify_all()
            self.log.flush()

    def mark(self):
        with self.changed:
            return len(self.utterances)

    def await_sequence(self, since, expected, what):
        """Waits until `expected` is spoken, utterance after utterance, at or
        after index `since`; returns the index after it."""
        deadline = time.monotonic() + DEADLINE
        with self.changed:
            while True:
                said = self.utterances
                for start in range(since, len(said) - len(expected) + 1):
                    if said[start:start + len(expected)] == expected:
                        return start + len(expected)
                left = deadline - time.monotonic()
                if left <= 0:
                    heard = "\n".join(f"    {u!r}" for u in said[since:]) or "    (nothing)"
                    raise CheckFailed(f"{what}: expected Orca to say {expected!r} within "
                                      f"{DEADLINE:.0f} s; it said:\n{heard}")
                self.changed.wait(left)

    def close(self):
        # With Orca gone and our end closed, reading the other end fails.
        os.close(self.slave)
        self.reader.join(timeout=5)
        os.close(self.master)
        self.log.close()


class Session:
    """The processes of one run, each ended by its id when the run is over."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        # Orphans of our children (bus services that daemonise) come to us,
        # not to init, so that they too can be found and ended.
        PR_SET_CHILD_SUBREAPER = 36
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def start(self, name, argv, **options):
        output = open(os.path.join(self.work, name + ".out"), "w")
        process = subprocess.Popen(argv, stdout=output, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, **options)
        output.close()
        self.processes.append(process)
        return process

    def _descendants(self):
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except (OSError, IndexError):
                continue
        found, todo = [], [os.getpid()]
        while todo:
            for child in children.get(todo.pop(), []):
                found.append(child)
                todo.append(child)
        return found

    def end(self):
        # The program and Orca first, then the buses and the X server, then
        # whatever they left behind.
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for attempt in range(2):
            left = self._descendants()
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGTERM if attempt == 0 else signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.5)
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass
        except ChildProcessError:
            pass


def run(argv, **options):
    return subprocess.run(argv, check=True, timeout=DEADLINE, capture_output=True, text=True,
                          **options)


def start_display(session):
    reader, writer = os.pipe()
    session.start("xvfb", ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24",
                           "-nolisten", "tcp"], pass_fds=[writer])
    os.close(writer)
    with os.fdopen(reader) as numbers:
        number = numbers.readline().strip()
    if not number:
        raise CheckFailed("Xvfb did not start")
    return ":" + number


def start_bus(session, name, argv):
    reader, writer = os.pipe()
    session.start(name, argv + [f"--print-address={writer}"], pass_fds=[writer])
    os.close(writer)
    with os.fdopen(reader) as addresses:
        address = addresses.readline().strip()
    if not address:
        raise CheckFailed(f"{name} did not start")
    return address


def await_name(name, what):
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        reply = subprocess.run(["dbus-send", "--session", "--print-reply",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                               capture_output=True, text=True, timeout=DEADLINE)
        if "boolean true" in reply.stdout:
            return
        time.sleep(0.1)
    raise CheckFailed(f"{what} did not appear on the session bus")


def await_application(name):
    # Imported only now: it connects to the buses of this session.
    import pyatspi
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is not None and app.name == name and app.childCount > 0:
                    return
        except Exception:  # an application that comes or goes while it is asked
            pass
        time.sleep(0.2)
    raise CheckFailed(f"{name} did not appear on the accessibility bus")


def other_orcas():
    """Orca of this user already running: Orca refuses to start a second one."""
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


def key(*keys):
    run(["xdotool", "key", "--delay", "50", *keys])


def type_text(text):
    run(["xdotool", "type", "--delay", "50", text])


def check(program, data, transcript_wanted):
    if other_orcas():
        raise CheckFailed("another Orca is running for this user, and Orca starts only once "
                          "per user; end it and run the check again")
    work = tempfile.mkdtemp(prefix="torvil-orca.")
    for folder in ("home", "runtime", "config", "data", "cache", "prefs"):
        os.mkdir(os.path.join(work, folder), 0o700)
    env = os.environ
    for variable in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM",
                     "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "NO_AT_BRIDGE",
                     "LANGUAGE", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
        env.pop(variable, None)
    env.update(HOME=f"{work}/home", XDG_RUNTIME_DIR=f"{work}/runtime",
               XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data",
               XDG_CACHE_HOME=f"{work}/cache", GSETTINGS_BACKEND="memory",
               LANG="C.UTF-8", LC_ALL="C.UTF-8", QT_QPA_PLATFORM="xcb")

    session = Session(work)
    transcript = None
    ok = False
    try:
        env["DISPLAY"] = start_display(session)
        env["DBUS_SESSION_BUS_ADDRESS"] = start_bus(
            session, "session-bus", ["dbus-daemon", "--session", "--nofork", "--nopidfile"])
        session.start("atspi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        await_name("org.a11y.Bus", "the accessibility bus")

        # Speech off: with a speech server and no sound device, Orca waits a
        # minute on its first utterance.
        with open(os.path.join(work, "prefs", "user-settings.conf"), "w") as settings:
            json.dump({"general": {"speechServerFactory": None}, "pronunciations": {},
                       "keybindings": {}, "profiles": {"default": {"profile": ["Default",
                                                                              "default"]}}},
                      settings)
        transcript = Transcript(os.path.join(work, "orca-debug.log"))
        session.start("orca", ["orca", "-u", os.path.join(work, "prefs"),
                               f"--debug-file={transcript.device}"])
        transcript.await_sequence(0, ["Screen reader on."], "Orca starts")

        session.start("torvil", [program], cwd=data)
        await_application("torvil")
        window = run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                      WINDOW_TITLE]).stdout.split()[0]
        # No window manager gives it the focus: xdotool does, as one would.
        mark = transcript.mark()
        run(["xdotool", "windowfocus", "--sync", window])
        mark = transcript.await_sequence(mark, [f"{WINDOW_TITLE} frame."],
                                         "the window, announced as an application window")
        transcript.await_sequence(mark, [TEXT1], "the focus in the thermometer field")

        def step(what, expected, keys=(), text=None, holding=None):
            mark = transcript.mark()
            # A modifier stays down until Orca has spoken: Orca takes the
            # modifiers of the last key event it has seen, its release too.
            if holding:
                run(["xdotool", "keydown", holding])
            try:
                if keys:
                    key(*keys)
                if text is not None:
                    type_text(text)
                transcript.await_sequence(mark, expected, what)
            finally:
                if holding:
                    run(["xdotool", "keyup", holding])

        # Without a hydrometer reading the range message appears, and stays
        # while the temperature is finished and the focus moves on.
        step("the range message as it appears", [f"notification {RANGE_MESSAGE}."], text="2")
        type_text("0")
        step("Enter moves to the hydrometer field", [TEXT2], keys=["Return"])
        type_text("96")
        step("Enter moves to the spirit volume", [TEXT5], keys=["Return"])
        type_text("1000")
        step("Enter moves to the target strength", [TEXT6], keys=["Return"])
        # Stronger than the spirit: the distillation notice appears, and
        # stays for everything that follows.
        step("the distillation notice as it appears", [f"notification {DISTILLATION_NOTICE}."],
             text="97")
        step("Enter moves to the wanted blend volume", [TEXT10], keys=["Return"])
        type_text("500")

        # Each field's whole value as the focus comes to it: Enter, then Tab
        # through the tab order.
        step("Enter back to the thermometer field", [TEXT1, "20 selected."], keys=["Return"])
        for name, value in ((TEXT2, "96"), (TEXT3, "96"), (COMMAND1, None), (TEXT5, "1000"),
                            (TEXT6, "97"), (TEXT7, "-12"), (TEXT8, "990"), (TEXT10, "500"),
                            (TEXT11, "-6"), (TEXT12, "505")):
            expected = [name] if value is None else [name, f"{value} selected."]
            step(f"Tab to {name!r}", expected, keys=["Tab"])
        # Word by word from the end (where the toolkit's word search never
        # returned and the window froze), then the whole value selected with
        # the keyboard.
        step("the caret to the end", ["Text unselected."], keys=["End"])
        step("a word back from the end", ["505"], keys=["Left"], holding="ctrl")
        step("a word on to the end", ["505"], keys=["Right"], holding="ctrl")
        step("the value selected", ["505", "selected"], keys=["shift+Home"])

        said = transcript.utterances
        for notice in (RANGE_MESSAGE, DISTILLATION_NOTICE):
            count = said.count(f"notification {notice}.")
            if count != 1:
                raise CheckFailed(f"{notice!r} was spoken {count} times, not once")
        if any(u.startswith(WINDOW_TITLE) and "dialog" in u for u in said):
            raise CheckFailed("the window was announced as a dialog")
        ok = True
    finally:
        session.end()
        if transcript:
            transcript.close()
            if transcript_wanted or not ok:
                print("What Orca said:")
                for utterance in transcript.utterances:
                    print(f"    {utterance!r}")
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"Logs kept in {work}", file=sys.stderr)
    return len(transcript.utterances)


def main():
    # Ended from outside (a CI timeout), the run still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    args = [a for a in sys.argv[1:] if a != "--transcript"]
    if len(args) != 2:
        sys.exit(__doc__)
    program, data = os.path.abspath(args[0]), os.path.abspath(args[1])
    try:
        spoken = check(program, data, "--transcript" in sys.argv[1:])
    except (CheckFailed, subprocess.SubprocessError) as failure:
        sys.exit(f"orca check FAILED: {failure}")
    print(f"orca check passed: {spoken} utterances, each expected one heard")


if __name__ == "__main__":
    main()
