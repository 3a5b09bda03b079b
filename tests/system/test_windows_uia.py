"""What a Windows screen reader is given: the ZIP's program under Wine 10
(Debian 13's, in a cached Debian 13 system: systems/chroot.py), read through
UI Automation's flat API by the test tool tests/uia_client, as NVDA, JAWS
and Narrator read a window.

- Every field is an Edit with its name, read-only state and hint (the full
  description), the button a Button, the window a Window named by its
  title, each with its objectName chain as AutomationId.
- Each notice is absent until it is shown, and Text with its text while
  shown. Each appearance raises one UIA notification with the notice's text
  (as Wine 10 logs the call), none while the notice stays shown, one again
  when it appears once more.
- Every Tab, Shift+Tab and Enter step is one focus change, to the control
  it goes to: a doubled one makes NVDA speak the control twice.
- Without uiautomationcore.dll, or with a broken one in the system folder or
  beside the program, the program starts, shows its notices and ends as
  always; the one beside it is never loaded, so that the system's own
  announces the notice to a listening client.
"""
import shutil
from typing import NamedTuple

import pytest

from driver import keys, project, uia
from driver.display import XDisplay
from driver.ink import screenshot
from driver.process import Session, wait_until
from driver.screen_reader import BUTTONS, ENTER_CYCLE, FIELDS, NOTICES, TAB_ORDER
from driver.wine import Prefix

WINDOWS_BUILD = project.build_dir("windows-app")
CLIENT = WINDOWS_BUILD / "tests" / "torvil_uia_client.exe"
# Qt's bridge names each element by the object names from the application
# down (the application's by its class).
WINDOW_ID = "QApplication.FormMain"
# A notice is announced as a status that no other supersedes and that must
# not be lost: NotificationKind_Other, NotificationProcessing_ImportantAll.
# Qt's bridge, which raises it, gives no activity id.
KIND_OTHER, PROCESSING_IMPORTANT_ALL = 4, 0
ACTIVITY = ""
# Wine logs every UIA notification call of the program's process.
LOGGED = "-all,fixme+uiautomation"
TIMEOUT = 30


class Desktop(NamedTuple):
    session: Session
    display: XDisplay
    prefix: Prefix
    app: object     # the program's folder
    client: str     # the UIA client's Windows path


@pytest.fixture(scope="module")
def desktop(wine10_desktop, require_built):
    client = require_built(CLIENT, "build the Windows suites: "
                                   "scripts/windows_build.sh --build --preset windows-app")
    shutil.copy(client, wine10_desktop.prefix.drive_c / "uia_client.exe")
    return Desktop(*wine10_desktop, r"C:\uia_client.exe")


class Program:
    """torvil.exe started in its folder, its Wine log kept, its window found."""

    def __init__(self, desktop, name, overrides=""):
        self.desktop = desktop
        self.log = desktop.session.path(name + ".out")
        env = {"WINEDEBUG": LOGGED}
        if overrides:
            env["WINEDLLOVERRIDES"] = desktop.prefix.env["WINEDLLOVERRIDES"] + ";" + overrides
        self.process = desktop.prefix.start(desktop.session, name, ["torvil.exe"],
                                            cwd=str(desktop.app), env=env)
        self.window = keys.find_window(desktop.display, project.TITLE, timeout=60)
        self.window.focus()

    def notifications(self):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return uia.notifications(log.read())

    def close(self):
        """Alt+F4 to the window; returns the program's exit status."""
        self.window.focus()
        keys.key(self.desktop.display, "alt+F4")
        wait_until(lambda: self.process.poll() is not None, TIMEOUT, what="the program's end")
        return self.process.returncode


@pytest.fixture
def reader(desktop):
    """The program and a UIA client on its window."""
    program = Program(desktop, "torvil")
    client = uia.Client(desktop.session, desktop.prefix, desktop.client, project.TITLE)
    yield program, client
    client.close()
    if program.process.poll() is None:
        program.close()
    desktop.prefix.wait()


def by_id(tree):
    return {element.automation_id: element for element in tree}


def test_controls_read_as_on_linux(reader):
    _, client = reader
    found = by_id(client.tree())
    window = found.get(WINDOW_ID)
    assert window and window.depth == 0 and (window.control_type, window.name) == \
        ("Window", project.TITLE), f"the window reads as {window}"
    expected = {**{name: ("Edit", control) for name, control in FIELDS.items()},
                **{name: ("Button", control) for name, control in BUTTONS.items()}}
    wrong = []
    for name, (kind, control) in expected.items():
        element = found.get(f"{WINDOW_ID}.{name}")
        read_only = control.read_only if kind == "Edit" else False
        wanted = (kind, control.name, read_only, control.hint)
        # No description at all reads as an empty one.
        got = element and (element.control_type, element.name, element.read_only,
                           element.description or "")
        if got != wanted:
            wrong.append(f"{name}: {got} instead of {wanted}")
    assert not wrong, "what a screen reader reads of each control:\n" + "\n".join(wrong)
    shown = [name for name in NOTICES if f"{WINDOW_ID}.{name}" in found]
    assert not shown, f"notices in the tree before they are shown: {shown}"


class Step(NamedTuple):
    what: str
    keys: tuple       # xdotool key names, pressed in turn
    text: str         # typed after them
    shown: tuple      # the notices shown after the step
    announced: tuple  # the notices announced by the step, in turn


# From the start the focus is in the thermometer field; Enter moves by the
# Enter cycle (thermometer, hydrometer, spirit volume, target strength,
# wanted blend volume) and preselects the field's leading characters.
STEPS = (
    Step("a digit in the thermometer with no hydrometer reading", (), "2",
         ("Label1",), ("Label1",)),
    Step("the temperature finished: the range message stays", (), "0", ("Label1",), ()),
    Step("Enter to the hydrometer; 96", ("Return",), "96", (), ()),
    Step("Enter to the spirit volume; 1000", ("Return",), "1000", (), ()),
    Step("Enter to the target strength; 97 is above the spirit's", ("Return",), "97",
         ("Label3",), ("Label3",)),
    Step("9 is below it: the distillation notice goes", ("BackSpace",), "", (), ()),
    Step("98 is above it again", (), "8", ("Label3",), ("Label3",)),
    Step("Enter to the wanted blend volume; 500: the notice stays", ("Return",), "500",
         ("Label3",), ()),
    # No pass is made with a reading out of range: the distillation notice stays.
    Step("Enter twice to the hydrometer, all selected; 0 is out of range",
         ("Return", "Return", "ctrl+a"), "0", ("Label1", "Label3"), ("Label1",)),
)


def shown_notices(tree):
    """The notices in the tree, each with its control type and name."""
    return {name: (element.control_type, element.name) for name, element in
            ((element.automation_id.rpartition(".")[2], element) for element in tree)
            if name in NOTICES}


def test_each_notice_announced_once_as_it_appears(reader):
    program, client = reader
    announced = []
    for step in STEPS:
        if step.keys:
            keys.key(program.desktop.display, *step.keys)
        if step.text:
            keys.type_text(program.desktop.display, step.text)
        announced += step.announced
        wanted = {name: ("Text", NOTICES[name]) for name in step.shown}
        seen = {}

        def settled():
            # The log first: it is read at once, the tree is walked element by element.
            seen["calls"] = program.notifications()
            if len(seen["calls"]) < len(announced):
                return False
            seen["tree"] = shown_notices(client.tree())
            return seen["tree"] == wanted
        try:
            wait_until(settled, TIMEOUT, interval=0.2, what=step.what)
        except Exception:
            pytest.fail(f"{step.what}: the notices read as {seen.get('tree')}, not {wanted}, "
                        f"or fewer than {len(announced)} notifications: {seen.get('calls')}",
                        pytrace=False)
        calls = seen["calls"]
        assert len(calls) == len(announced), \
            f"{step.what}: {len(calls)} notifications in all, not {len(announced)}: {calls}"
    for call, name in zip(program.notifications(), announced):
        assert call.says(NOTICES[name]) and call.activity == ACTIVITY, \
            f"a notification {call} where {name}'s text {NOTICES[name]!r} was due"
        assert (call.kind, call.processing) == (KIND_OTHER, PROCESSING_IMPORTANT_ALL), \
            f"{name} announced with kind {call.kind} and processing {call.processing}"


# Round the Enter cycle, along the tab order and back.
FOCUS_STEPS = (*(("Return", name) for name in (*ENTER_CYCLE[1:], ENTER_CYCLE[0])),
               *(("Tab", name) for name in TAB_ORDER[1:]),
               *(("shift+Tab", name) for name in reversed(TAB_ORDER[:-1])))


def test_one_focus_change_per_key(reader):
    program, client = reader
    controls = {**FIELDS, **BUTTONS}
    since = client.mark()
    for done, (key, name) in enumerate(FOCUS_STEPS, 1):
        keys.key(program.desktop.display, key)
        wait_until(lambda: len(client.focus_changes(since)) >= done, TIMEOUT,
                   what=f"a focus change on {key} to {name}")
    client.tree()  # what the program raised before it answered has come
    went = [(element.automation_id, element.name) if element else None
            for element in client.focus_changes(since)]
    due = [(f"{WINDOW_ID}.{name}", controls[name].name) for _, name in FOCUS_STEPS]
    assert went == due, f"focus changes {went}, where one for each key was due: {due}"


def _missing(desktop):
    return "uiautomationcore=d"


def _broken_in_system(desktop):
    system = desktop.prefix.drive_c / "windows" / "system32" / "uiautomationcore.dll"
    shutil.copy(system, system.with_suffix(".kept"))
    system.write_bytes(b"not a library")
    return "uiautomationcore=n"


def _broken_beside(desktop):
    (desktop.app / "uiautomationcore.dll").write_bytes(b"not a library")
    return "uiautomationcore=n,b"


def _mended(desktop):
    system = desktop.prefix.drive_c / "windows" / "system32" / "uiautomationcore.dll"
    if system.with_suffix(".kept").exists():
        system.with_suffix(".kept").replace(system)
    (desktop.app / "uiautomationcore.dll").unlink(missing_ok=True)


class Library(NamedTuple):
    name: str
    breakage: object   # breaks the prefix; gives the DLL overrides to run with
    announced: int     # notifications the range message gives
    # Qt raises notifications only while a client listens; a client needs a
    # working library in the system folder.
    listened: bool = False


LIBRARIES = (
    Library("missing", _missing, 0),
    Library("broken in the system folder", _broken_in_system, 0),
    # Never loaded from the program's folder: the system's own announces.
    Library("broken beside the program", _broken_beside, 1, listened=True),
)


@pytest.mark.parametrize("library", LIBRARIES, ids=[library.name for library in LIBRARIES])
def test_starts_whatever_uiautomationcore_is(desktop, library):
    client = None
    try:
        program = Program(desktop, "torvil-" + library.name.replace(" ", "-"),
                          library.breakage(desktop))
        if library.listened:
            client = uia.Client(desktop.session, desktop.prefix, desktop.client, project.TITLE)
            program.window.focus()
        keys.type_text(desktop.display, "2")
        label = project.RECTS["Label1"]
        wait_until(lambda: screenshot(program.window, desktop.session.path("shot.png")).ink(label)
                   >= 100, TIMEOUT, what="the range message shown")
        assert program.process.poll() is None, "the program ended as the notice appeared"
        calls = program.notifications()
        assert len(calls) == library.announced, f"notifications: {calls}"
        if client:
            client.close()
        assert program.close() == 0
    finally:
        desktop.prefix.stop()
        _mended(desktop)
