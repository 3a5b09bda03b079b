"""What a screen-reader user hears: the real Orca on the real window.

One session, driven by the table STEPS: the window's role, both notices
when they appear (once each, not again while they stay shown), each field's
whole value when it gets the focus and when its text is selected, and words
read at the end of a value without the window freezing. Every expected
utterance is awaited with a deadline (TORVIL_ORCA_DEADLINE, 30 s).

`--transcript` prints everything Orca said; `--program` picks the build.
"""
from dataclasses import dataclass

import pytest

from driver import keys, project
from driver.atspi import Orca

RANGE_MESSAGE = ("Проверте правильность ввода : Термометр от -20 до 40 через 1 Спиртометр  "
                 "от 0,5 до 100 через 0,5 Объём спирта >0  Градус сортировки от 0 до 99")
DISTILLATION_NOTICE = "Необходима дополнительная перегонка"
NOTICES = (RANGE_MESSAGE, DISTILLATION_NOTICE)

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


def notification(text):
    return f"notification {text}."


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


STEPS = (
    Step("the window, announced as an application window", (f"{project.TITLE} frame.",),
         focus=True),
    Step("the focus in the thermometer field", (TEXT1,)),
    # Without a hydrometer reading the range message appears, and stays
    # while the temperature is finished and the focus moves on.
    Step("the range message as it appears", (notification(RANGE_MESSAGE),), text="2"),
    Step("the temperature finished", text="0"),
    Step("Enter moves to the hydrometer field", (TEXT2,), keys=("Return",)),
    Step("the hydrometer reading", text="96"),
    Step("Enter moves to the spirit volume", (TEXT5,), keys=("Return",)),
    Step("the spirit volume", text="1000"),
    Step("Enter moves to the target strength", (TEXT6,), keys=("Return",)),
    # Stronger than the spirit: the distillation notice appears, and stays
    # for everything that follows.
    Step("the distillation notice as it appears", (notification(DISTILLATION_NOTICE),),
         text="97"),
    Step("Enter moves to the wanted blend volume", (TEXT10,), keys=("Return",)),
    Step("the wanted blend volume", text="500"),
    # Each field's whole value as the focus comes to it: Enter, then Tab
    # through the tab order.
    Step("Enter back to the thermometer field", (TEXT1, "20 selected."), keys=("Return",)),
    *(Step(f"Tab to {name!r}", (name,) if value is None else (name, f"{value} selected."),
           keys=("Tab",))
      for name, value in ((TEXT2, "96"), (TEXT3, "96"), (COMMAND1, None), (TEXT5, "1000"),
                          (TEXT6, "97"), (TEXT7, "-12"), (TEXT8, "990"), (TEXT10, "500"),
                          (TEXT11, "-6"), (TEXT12, "505"))),
    # Word by word from the end (where the toolkit's word search never
    # returned and the window froze), then the whole value selected with
    # the keyboard.
    Step("the caret to the end", ("Text unselected.",), keys=("End",)),
    Step("a word back from the end", ("505",), keys=("Left",), holding="ctrl"),
    Step("a word on to the end", ("505",), keys=("Right",), holding="ctrl"),
    Step("the value selected", ("505", "selected"), keys=("shift+Home",)),
)


@pytest.fixture
def orca(request, session, display, capsys):
    reader = Orca(session, display)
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
    """Does each step and waits for what Orca must say after it."""
    display = window.display
    end = transcript.mark()
    for step in steps:
        acts = step.focus or step.keys or step.text is not None
        since = transcript.mark() if acts else end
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


def test_what_orca_says(program, display, orca):
    orca.start_program("torvil", [str(program)], cwd=project.DATA)
    orca.await_application("torvil")
    window = keys.find_window(display, project.TITLE)
    play(STEPS, orca.transcript, window)

    said = orca.transcript.said()
    for notice in NOTICES:
        count = said.count(notification(notice))
        assert count == 1, f"{notice!r} was spoken {count} times, not once"
    dialogs = [u for u in said if u.startswith(project.TITLE) and "dialog" in u]
    assert not dialogs, f"the window was announced as a dialog: {dialogs!r}"
