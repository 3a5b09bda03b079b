"""What a screen-reader user hears: the real Orca on the real window.

One session, driven by the table of `steps`: the window's role, both notices
when they appear (once each, not again while they stay shown), each field's
whole value when it gets the focus and when its text is selected, and words
read at the end of a value without the window freezing. Every focus change
(Tab, Shift+Tab and the Enter cycle, to every control) is one announcement:
the control's name first, its value once, then its hint. Every expected
utterance is awaited with a deadline (TORVIL_ORCA_DEADLINE, 30 s).

It runs on each Debian release, Debian 12 and 13 (this machine where it is
that release, a system of systems/chroot.py otherwise), where the same
program, the Debian package's, built against Debian 12's Qt, runs on that
release's Qt, buses and Orca.

`--transcript` prints everything Orca said; `--program` picks another build.
"""
from pathlib import Path
from dataclasses import dataclass

import pytest

from driver import keys, project
from systems import chroot
from driver.atspi import Orca
from driver.wayland import unpack
from driver.screen_reader import BUTTONS, DISTILLATION_NOTICE, FIELDS, RANGE_MESSAGE

NOTICES = (RANGE_MESSAGE, DISTILLATION_NOTICE)


# ---- How each Orca words what it says: the one place where releases differ.
@dataclass(frozen=True)
class Wording:
    """The words of one Orca for the same meaning: the window as a frame,
    the button's role, and a notice read whole after the word
    "notification", in one utterance or two."""
    frame: str            # after the window's title
    push_button: str      # after the button's name
    notice: tuple         # the notice's utterances, "{}" standing for its text


# By Orca's major version. (Orca 43 also ends each key's echo with a space,
# Orca 48 not; key_echo takes either.)
WORDINGS = {
    43: Wording(frame="frame.", push_button="push button.",  # Debian 12
                notice=("notification {}.",)),
    48: Wording(frame="frame", push_button="button.",  # Debian 13
                notice=("notification", "{}")),
}
# ---- The rest is the same for every Orca.


def focused(name):
    """What Orca says as the field `name` gets the focus, before its value:
    its name and role (and "read only")."""
    control = FIELDS[name]
    return f"{control.name}{' read only' if control.read_only else ''} text."


(TEXT1, TEXT2, TEXT3, TEXT5, TEXT6, TEXT7, TEXT8, TEXT10, TEXT11, TEXT12) = map(
    focused, ("Text1", "Text2", "Text3", "Text5", "Text6", "Text7", "Text8", "Text10", "Text11",
              "Text12"))
COMMAND1_NAME = BUTTONS["Command1"].name

# The hints Orca reads after a control's value (the button's, after the
# button as its Orca names it).
COMMAND1_HINT = BUTTONS["Command1"].hint + "."
HINTS = {focused(name): control.hint + "." for name, control in FIELDS.items() if control.hint}

# The keys that Orca names as they are pressed (with a space after the name
# in Orca 43), besides the characters typed.
ECHOED_KEYS = ("tab", "return", "left shift", "left control")


def key_echo(utterance):
    """Whether an utterance is Orca's echo of a key ("tab", "2")."""
    name = utterance.rstrip(" ")
    return len(name) == 1 or name in ECHOED_KEYS


def notification(wording, text):
    """What Orca says as the notice `text` appears, utterance after utterance."""
    return tuple(part.format(text) for part in wording.notice)


def times_said(said, utterances):
    """How often `utterances` were said one after another."""
    return sum(said[start:start + len(utterances)] == list(utterances)
               for start in range(len(said)))


@dataclass(frozen=True)
class Step:
    """One thing done to the window and what Orca must then say, utterance
    after utterance. A step that does nothing waits for what Orca says after
    the previous step's utterances."""
    what: str
    says: tuple = ()
    keys: tuple = ()          # xdotool key names, pressed in turn
    text: str = None          # typed after the keys
    holding: str = None       # a modifier kept down until Orca has spoken
    focus: bool = False       # the window given the focus, as no window manager does
    moves_to: str = None      # a focus change to this control, as Orca names it
    value: str = None         # the value Orca reads there, once


def steps(wording):
    """The session's steps, in the words of one Orca."""
    command1 = f"{COMMAND1_NAME} {wording.push_button}"
    hints = {**HINTS, command1: COMMAND1_HINT}

    def to(what, control, value=None, keys=("Tab",)):
        """A focus change: Orca names the control, reads its value (selected,
        as Tab and the Enter step leave it) and its hint, and nothing else."""
        says = (control, *((f"{value} selected.",) if value else ()),
                *((hints[control],) if control in hints else ()))
        return Step(what, says, keys=keys, moves_to=control, value=value)

    # The tab order with each control's value once every field holds one.
    tab_order = ((TEXT1, "20"), (TEXT2, "96"), (TEXT3, "96"), (command1, None),
                 (TEXT5, "1000"), (TEXT6, "97"), (TEXT7, "-12"), (TEXT8, "990"),
                 (TEXT10, "500"), (TEXT11, "-6"), (TEXT12, "505"))
    return (
        Step("the window, announced as an application window",
             (f"{project.TITLE} {wording.frame}",), focus=True),
        Step("the focus in the thermometer field", (TEXT1,)),
        # Without a hydrometer reading the range message appears, and stays
        # while the temperature is finished and the focus moves on.
        Step("the range message as it appears", notification(wording, RANGE_MESSAGE), text="2"),
        Step("the temperature finished", text="0"),
        to("Enter moves to the hydrometer field", TEXT2, keys=("Return",)),
        Step("the hydrometer reading", text="96"),
        to("Enter moves to the spirit volume", TEXT5, keys=("Return",)),
        Step("the spirit volume", text="1000"),
        to("Enter moves to the target strength", TEXT6, keys=("Return",)),
        # Stronger than the spirit: the distillation notice appears, and
        # stays for everything that follows.
        Step("the distillation notice as it appears",
             notification(wording, DISTILLATION_NOTICE), text="97"),
        to("Enter moves to the wanted blend volume", TEXT10, keys=("Return",)),
        Step("the wanted blend volume", text="500"),
        # Each field's whole value as the focus comes to it: Enter, then Tab
        # through the tab order, each field left with its text selected.
        to("Enter back to the thermometer field", TEXT1, "20", keys=("Return",)),
        *(to(f"Tab to {name!r}", name, value) for name, value in tab_order[1:]),
        # Word by word from the end (where the toolkit's word search never
        # returned and the window froze), then the whole value selected with
        # the keyboard.
        Step("the caret to the end", ("Text unselected.",), keys=("End",)),
        Step("a word back from the end", ("505",), keys=("Left",), holding="ctrl"),
        Step("a word on to the end", ("505",), keys=("Right",), holding="ctrl"),
        Step("the value selected", ("505", "selected"), keys=("shift+Home",)),
        # Back through the tab order and round to the last field, then the
        # Enter cycle, which preselects each field's leading characters.
        *(to(f"Shift+Tab to {name!r}", name, value, keys=("shift+Tab",))
          for name, value in (*reversed(tab_order[:-1]), tab_order[-1])),
        *(to(f"Enter to {name!r}", name, value, keys=("Return",))
          for name, value in ((TEXT2, "96"), (TEXT5, "1000"), (TEXT6, "97"), (TEXT10, "500"),
                              (TEXT1, "20"))),
    )


@pytest.fixture
def orca(request, session, display, release, capsys):
    reader = Orca(session, display, inside=None if release.is_this_machine else release)
    yield reader
    reader.close()
    said = reader.transcript.said()
    failed = getattr(getattr(request.node, "report_call", None), "failed", False)
    if request.config.getoption("transcript") or failed:
        lines = ["What Orca said:", *(f"    {u!r}" for u in said)]
        if failed:
            print("\n".join(lines))
        else:
            with capsys.disabled():
                print("\n" + "\n".join(lines))


def play(steps, transcript, window):
    """Does each step and waits for what Orca must say after it; gives each
    step with where in the transcript it began."""
    display = window.display
    end = transcript.mark()
    began = []
    for step in steps:
        acts = step.focus or step.keys or step.text is not None
        since = transcript.mark() if acts else end
        began.append((step, since))
        # A modifier stays down until Orca has spoken: Orca takes the
        # modifiers of the last key event it has seen, its release too.
        if step.holding:
            keys.key_down(display, step.holding)
        try:
            if step.focus:
                window.focus()
            if step.keys:
                keys.key(display, *step.keys)
            if step.text is not None:
                keys.type_text(display, step.text)
            if step.says:
                end = transcript.await_sequence(since, step.says, step.what)
        finally:
            if step.holding:
                keys.key_up(display, step.holding)
    return began


def focus_changes_said_once(began, said):
    """Every focus change, up to the next step: key echoes, then the control's
    name before anything else, and its value in one utterance only."""
    ends = [since for _, since in began[1:]] + [len(said)]
    for (step, since), end in zip(began, ends):
        if not step.moves_to:
            continue
        heard = [u for u in said[since:end] if not key_echo(u)]
        assert heard[:1] == [step.moves_to], \
            f"{step.what}: expected Orca to begin with {step.moves_to!r}; it said {heard!r}"
        if step.value:
            times = sum(u == step.value or u.startswith(step.value + " ") for u in heard)
            assert times == 1, \
                f"{step.what}: expected {step.value!r} heard once; it said {heard!r}"


@pytest.fixture
def heard_program(request, session, require_built):
    """The program Orca hears, and the folder it starts in: --program's
    build when given, otherwise the package's own program, unpacked where
    every release sees it."""
    chosen = request.config.getoption("program")
    if chosen is not None:
        return require_built(chosen.resolve(), "build it first"), project.DATA
    package = request.getfixturevalue("package")
    folder = Path(session.path("package"))
    unpack(package, folder)
    return folder / "usr" / "libexec" / "torvil" / "torvil", folder / "usr" / "share" / "torvil"


@pytest.mark.parametrize("release", chroot.names(), indirect=True)
def test_what_orca_says(heard_program, display, orca):
    major = orca.version and orca.version[0]
    if major not in WORDINGS:
        pytest.fail(f"no wording known for Orca {orca.version}: add it to WORDINGS", pytrace=False)
    wording = WORDINGS[major]
    program, data = heard_program
    orca.start_program("torvil", [str(program)], cwd=data)
    orca.await_application("torvil")
    window = keys.find_window(display, project.TITLE)
    began = play(steps(wording), orca.transcript, window)

    said = orca.transcript.said()
    focus_changes_said_once(began, said)
    for notice in NOTICES:
        count = times_said(said, notification(wording, notice))
        assert count == 1, f"{notice!r} was spoken {count} times, not once"
    dialogs = [u for u in said if u.startswith(project.TITLE) and "dialog" in u]
    assert not dialogs, f"the window was announced as a dialog: {dialogs!r}"
