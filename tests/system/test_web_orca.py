"""What a screen-reader user hears on the page: the real Orca 48 of the
browsers system on the site in Firefox ESR, Chromium and WebKitGTK's
MiniBrowser, each browser in a window on a display, buses and Orca of its
own, in its loopback-only network namespace (driver/browser_orca.py), and
keys pressed through the X server, as a user's are.

The session is the desktop's (test_orca.py's table in Orca 48's words),
each step said as Orca says it on a page, then the page's own steps: each
notice appearing anew. It must hear the page by its title as the window
gets the focus; on every focus change (Tab, Shift+Tab, the Enter cycle)
the frames that the focus enters, the control's name, its value once and
its hint, the results read only; both notices once as they appear, not
again while they stay, and again when they appear anew; each typed
character echoed as it is typed (a digit that Orca took for a command of
its own would not be); no utterance twice for one key; and every piece of
the page's text in a Russian voice, as the page's lang says.

On a phone's arrangement (Chromium's touch emulation) the keypad's keys,
which take no focus by design (Tab never reaches them), are named as
Orca's browse mode reaches each with its next-button key, after the frame
of the keypad.

WebKitGTK's case is skipped (UNHEARD): it tells Orca of no live region;
the README ("Screen readers on the page") has what was tried.

The site is build/web-app/web/site/ (scripts/web_site.sh builds it), or
the folder that $TORVIL_WEB_SITE names. `--transcript` prints everything
Orca said.
"""
import os
from dataclasses import dataclass, replace
from pathlib import Path

import pytest

from driver import project
from driver.browser_orca import ArrivedInBrowseMode, HeardPage
from driver.screen_reader import BUTTONS, DISTILLATION_NOTICE, FIELDS, RANGE_MESSAGE, TAB_ORDER
from systems import chroot
from test_orca import (COMMAND1_NAME, WORDINGS, Step as DesktopStep, focused as desktop_focused,
                       key_echo, notification, play, steps as desktop_steps, times_said)

SITE = Path(os.environ.get("TORVIL_WEB_SITE") or project.build_dir("web-app") / "web" / "site")
SITE_HOW = "build the site first: scripts/web_site.sh"
ORCA = 48  # the browsers system's
DESKTOP = WORDINGS[ORCA]

# The frames' captions, typed here as the fields' names are in
# driver/screen_reader.py, so that a caption lost from the page fails.
FRAMES = {
    "Frame1": "ТЕРМОМЕТР   [град.]", "Frame2": "СПИРТОМЕТР  [%]", "Frame3": "РЕЗУЛЬТАТ  [%]",
    "Frame4": "ОБЪЁМ СПИРТА  [мл.]", "Frame5": "ГРАДУС СОРТИРОВКИ", "Frame6": "ОБЪЁМ ВОДЫ   [мл.]",
    "Frame7": "ОБЪЁМ СОРТИРОВКИ", "Frame8": "ОБЪЁМ СОРТИРОВКИ", "Frame9": "ОБЪЁМ ВОДЫ",
    "Frame10": "ОБЪЁМ СПИРТА", "Frame11": "ИСХОДНЫЕ ДАННЫЕ", "Frame12": "РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ",
}
KEYPAD = "Клавиатура"
# The keypad's keys as a screen reader names them, in the page's order.
KEY_NAMES = (*"1234567890", "точка", "минус", "стереть", "ввод")


def spoken(text):
    """A name as a browser gives it: its runs of white space one space."""
    return " ".join(text.split())


def frames_of(control):
    """The frames around a control on the page, outermost first: those whose
    declared box holds the control's centre (the default button, unseen,
    lies in none)."""
    if control in BUTTONS:
        return []
    x, y = project.RECTS[control].centre
    around = [name for name in FRAMES
              if (box := project.RECTS[name]).x <= x < box.x + box.width
              and box.y <= y < box.y + box.height]
    return sorted(around, key=lambda name: -project.RECTS[name].width * project.RECTS[name].height)


# ---- How each engine's page is read by Orca 48: the one place where engines differ.
@dataclass(frozen=True)
class Reading:
    """What Orca says on one engine's page: the browser's window title
    around the page's, and whether the read-only state of a result and
    its value are said."""
    window: str                    # "{}" standing for the page's title
    read_only: bool = True         # " read only" said after a result's name
    read_only_value: bool = True   # a result's value said as its field's
    # Whether the page is loaded again once the window has the focus, for
    # Orca to hear the page's own focus (a reload, as a user's).
    reload_in_focus: bool = False
    # Whether Orca is sure to name the field that has the focus as the page
    # arrives.
    first_focus: bool = True
    # Whether the browser's events on arrival may leave Orca in browse mode
    # (driver.browser_orca.ArrivedInBrowseMode), which skips the check.
    arrival_races: bool = False


READINGS = {
    # Firefox gives a read-only field no read-only state, only no editable
    # one, which Orca takes as read only for plain text alone. Activated, it
    # gives the keyboard back to the page's field only now and then; loaded
    # there, it tells of the field's focus and of the page's load at once,
    # and Orca then says the load alone, now and then.
    "firefox": Reading(window="{} — Mozilla Firefox", read_only=False, reload_in_focus=True,
                       first_focus=False, arrival_races=True),
    "chromium": Reading(window="{} - Chromium"),
    # WebKitGTK gives a read-only field's text, but no line of it at the
    # caret, which is what Orca reads. MiniBrowser, activated, gives the
    # keyboard to its tab, not to the page's focused field, and Orca hears
    # no focus in the page until it loads in the active window.
    "webkit": Reading(window="[Automation] {}", read_only_value=False, reload_in_focus=True),
}
# Engines whose case cannot pass here, with why (the README has what was tried).
UNHEARD = {
    "webkit": "WebKitGTK tells Orca of no live region's new text: no event at all as either "
              "notice appears, whatever the region's element, so neither notice is ever said",
}
# ---- The rest is the same for every engine.

# Orca's words for the page's parts, the same in every engine.
ENTRY = "entry"        # a text field's role
GROUP = "panel"        # a frame's (a fieldset's) role
MAIN = "main content"  # the window's element, entered from the browser's
LEAVING = f"leaving {GROUP}."  # said for each frame that the focus leaves
# What Orca says of the page's structure around what it names.
STRUCTURE = (MAIN, GROUP, LEAVING, f"leaving {MAIN}.")
# The page's notices are live regions: Orca reads the text alone.
NOTICE = replace(DESKTOP, notice=("{}",))
NOTICES = (RANGE_MESSAGE, DISTILLATION_NOTICE)
HINTS = {name: control.hint + "." for name, control in {**FIELDS, **BUTTONS}.items()
         if control.hint}
# Orca's own words, which it puts between the page's as its events come:
# its modes, a selection that a field lost as the focus left it or as
# typing replaced it, and a page's load that a browser tells it late.
MODES = ("Focus mode", "Browse mode", "Text unselected.", "Loading.  Please wait.")


def field_said(reading, name, value=None, selected=True):
    """What Orca says of field `name` as it gets the focus: its name, "read
    only" for a result, its role and its value, in one utterance."""
    control = FIELDS[name]
    read_only = " read only" if control.read_only and reading.read_only else ""
    shown = value if value and (reading.read_only_value or not control.read_only) else None
    tail = f" {shown}{' selected' if selected else ''}" if shown else \
        (" selected" if value and selected else "")
    return f"{spoken(control.name)}{read_only} {ENTRY}{tail}."


def frame_said(frame, control):
    """What Orca says as the focus enters a frame on its way to `control`:
    its caption and role, or its role alone where the caption is the
    control's own name (Orca leaves out an ancestor's name that the focused
    object has)."""
    caption = spoken(FRAMES[frame])
    named = control in FIELDS and caption == spoken(FIELDS[control].name)
    return GROUP if named else f"{caption} {GROUP}"


def control_said(reading, name, value=None, selected=True):
    if name in BUTTONS:
        return f"{BUTTONS[name].name} {DESKTOP.push_button}"
    return field_said(reading, name, value, selected)


# The desktop's utterances of a focus change back to the control's name.
DESKTOP_CONTROLS = {**{desktop_focused(name): name for name in FIELDS},
                    f"{COMMAND1_NAME} {DESKTOP.push_button}": "Command1"}


@dataclass(frozen=True)
class Step(DesktopStep):
    """test_orca's Step, with the notices that it makes appear."""
    appears: tuple = ()


def page_steps(reading, title):
    """The desktop's session in the page's words, then the page's own
    steps. Each step is a test_orca Step; a focus change's `moves_to` is
    the utterance that names its control."""
    where = None  # the control that has the focus

    def move(step, control, value, selected=True):
        nonlocal where
        entered = [name for name in frames_of(control)
                   if where is None or name not in frames_of(where)]
        names = control_said(reading, control, value, selected)
        # Orca says "leaving" for each frame left first, but now and then
        # names an enclosing frame again after it (Firefox, after a field
        # lost its selection): what is awaited begins with the frames entered.
        says = (*((MAIN,) if where is None else ()),
                *(frame_said(name, control) for name in entered), names,
                *((HINTS[control],) if control in HINTS else ()))
        where = control
        # Its value is judged where Orca says it.
        return replace(step, says=says, moves_to=names,
                       value=value if value and f" {value}" in names else None)

    def typed(step, *notices):
        # Each character echoed as it is typed, then the notice it brings.
        return replace(step, says=(*step.text, *(part for notice in notices
                                                for part in notification(NOTICE, notice))),
                       appears=notices)

    session = []
    for desktop in desktop_steps(DESKTOP):
        step = Step(**vars(desktop))
        if step.focus:
            session.append(replace(step, what="the page, by its title, as its window gets the "
                                   "focus", says=(f"{reading.window.format(title)} "
                                                  f"{DESKTOP.frame}",)))
        elif step.keys == ("shift+Tab",) and where == TAB_ORDER[0]:
            # Shift+Tab from the first field goes round to the last in the
            # window; on the page it leaves for the browser's own controls.
            continue
        elif step.moves_to in DESKTOP_CONTROLS or (step.says and step.says[0] in DESKTOP_CONTROLS
                                                  and not step.keys):
            control = DESKTOP_CONTROLS[step.moves_to or step.says[0]]
            # The first focus, where the page starts, is in an empty field.
            moved = move(step, control, step.value, selected=bool(step.keys))
            if step.keys or reading.first_focus:
                session.append(moved)
        elif step.text is not None:
            appearing = [notice for notice in NOTICES
                         if step.says == notification(DESKTOP, notice)]
            session.append(typed(step, *appearing))
        # The rest, word by word at the end of a value, tries the toolkit's
        # word search, which only the desktop has.
    # The focus is in the thermometer field, its "20" preselected: each
    # notice goes and appears anew. On the way to 41, at 4 degrees the
    # spirit is stronger than the target, so the distillation notice goes,
    # and 41, out of range, leaves it as it was; at 40 the spirit is weaker
    # than the target again.
    session += [
        typed(Step("the range message anew, the temperature out of range", text="41"),
              RANGE_MESSAGE),
        # Orca says the character that BackSpace takes away.
        Step("the last digit rubbed out", ("1",), keys=("BackSpace",)),
        typed(Step("the temperature in range again: the distillation notice anew", text="0"),
              DISTILLATION_NOTICE),
        move(Step("Enter to the hydrometer field", keys=("Return",)), "Text2", "96"),
        move(Step("Enter to the spirit volume", keys=("Return",)), "Text5", "1000"),
        move(Step("Enter to the target strength", keys=("Return",)), "Text6", "97"),
        # 9 is weaker than the spirit: the distillation notice goes; 98 is
        # stronger again.
        typed(Step("the target strength weaker", text="9")),
        typed(Step("the distillation notice anew", text="8"), DISTILLATION_NOTICE),
    ]
    return tuple(session)


def keypad_steps():
    """The keypad's keys take no focus (a tap leaves it in the field), so
    Tab never reaches them: from the last field, Orca's browse mode, and its
    next-button key onto each key in turn, which Orca names after the
    keypad's frame."""
    return (Step("browse mode, from the last field", ("Browse mode",), keys=("Insert+a",)),
            *(Step(f"the next button: the key {name!r}",
                   ((f"{KEYPAD} {GROUP}",) if index == 0 else ()) + (f"{name} button.",),
                   keys=("b",), moves_to=f"{name} button.")
              for index, name in enumerate(KEY_NAMES)))


class Arrival:
    """The browser's window as test_orca's `play` gives it the focus: the
    window activated, and the page loaded again there where the engine's
    reading asks for it."""

    def __init__(self, heard, reading):
        self.heard = heard
        self.reading = reading
        self.display = heard.window.display

    def focus(self):
        self.heard.window.focus()
        if self.reading.reload_in_focus:
            self.heard.open()


# ---- What is judged after the session.
def spans(began, said):
    """Each step with what was said from its start to the next step's."""
    ends = [since for _, since in began[1:]] + [len(said)]
    return [(step, said[since:end]) for (step, since), end in zip(began, ends)]


def heard_once(began, said):
    """Every focus change names its control before anything else of the page
    and its value once; no step, one key or one text, says anything of the
    page twice; and every typed character is echoed, in order."""
    for step, heard in spans(began, said):
        words = [u for u in heard if not key_echo(u) and u not in MODES]
        if step.moves_to:
            first = [u for u in words if u not in STRUCTURE
                     and not u.endswith(f" {GROUP}")][:1]
            assert first == [step.moves_to], \
                f"{step.what}: expected Orca to begin with {step.moves_to!r}; it said {heard!r}"
            if step.value:
                times = sum(step.value in u.split() or u == step.value for u in words)
                assert times == 1, \
                    f"{step.what}: expected {step.value!r} heard once; it said {heard!r}"
        # Orca's words for the frames left and entered repeat for each frame.
        twice = sorted({u for u in words if words.count(u) > 1 and u not in (GROUP, LEAVING)})
        assert not twice, f"{step.what}: {twice!r} said more than once; it said {heard!r}"
        if step.text:
            echoes = [u.rstrip(" ") for u in heard if len(u.rstrip(" ")) == 1]
            assert echoes == list(step.text), \
                f"{step.what}: expected {list(step.text)!r} echoed as typed; it said {heard!r}"


def notices_said(began, said):
    """Each notice said as often as it appears, and only as it does."""
    for notice in NOTICES:
        # Said from another element, a notice may come with its runs of
        # white space as one: counted all the same.
        utterances = tuple(spoken(part) for part in notification(NOTICE, notice))
        appears = [step.what for step, _ in began if notice in step.appears]
        count = times_said([spoken(u) for u in said], utterances)
        assert count == len(appears), \
            f"{notice!r} was spoken {count} times; it appears {len(appears)} times: {appears!r}"


# ---- The fixtures.
@pytest.fixture(scope="session")
def site_folder(require_built):
    return require_built(SITE / "index.html", SITE_HOW).parent


@pytest.fixture
def heard(request, session, site_folder, tmp_path, capsys):
    """The page in the engine the check is parametrized with, under Orca;
    prints what Orca said when the check fails or --transcript asks."""
    engine = request.param
    if engine in UNHEARD:
        pytest.skip(UNHEARD[engine])
    page = HeardPage(session, chroot.system("browsers"), engine, site_folder, tmp_path / engine)
    yield page
    page.close()
    said = page.orca.transcript.said()
    failed = getattr(getattr(request.node, "report_call", None), "failed", False)
    if request.config.getoption("transcript") or failed:
        lines = [f"What Orca said in {engine}:", *(f"    {u!r}" for u in said)]
        if failed:
            print("\n".join(lines))
        else:
            with capsys.disabled():
                print("\n" + "\n".join(lines))


def check_orca(heard):
    major = heard.orca.version and heard.orca.version[0]
    if major != ORCA:
        pytest.fail(f"Orca {heard.orca.version} in the browsers system; the page's words are "
                    f"Orca {ORCA}'s", pytrace=False)


@pytest.mark.parametrize("heard", list(READINGS), indirect=True)
def test_what_orca_says_on_the_page(heard):
    check_orca(heard)
    reading = READINGS[heard.engine]
    heard.open()
    title = heard.browser.script("document.title")
    assert title == "ТОРВИЛ", f"the page's title is {title!r}"
    heard.unfocus()
    try:
        began = play(page_steps(reading, title), heard.heeding(MODES),
                     Arrival(heard, reading))
    except ArrivedInBrowseMode as race:
        if not reading.arrival_races:
            raise
        pytest.skip(f"{heard.engine}: {race}")

    said = heard.orca.transcript.said()
    heard_once(began, said)
    notices_said(began, said)
    languages = set(heard.languages()) - {"", "None"}
    assert languages == {"ru"}, \
        f"Orca chose voices for the page's text in {sorted(languages)!r}, not Russian alone"


@pytest.mark.parametrize("heard", ["chromium"], indirect=True)
def test_keypad_keys_named(heard):
    check_orca(heard)
    reading = READINGS[heard.engine]
    heard.open()
    heard.phone()
    assert heard.browser.script("!!document.getElementById('keypad')"
                                " && getComputedStyle(document.getElementById('keypad'))"
                                ".display !== 'none'"), "no keypad on the phone"
    focusable = heard.browser.script("[...document.querySelectorAll('#keypad button')]"
                                     ".filter(key => key.tabIndex >= 0).length")
    assert focusable == 0, f"{focusable} of the keypad's keys are in the tab order"
    title = heard.browser.script("document.title")
    # From the last field of the tab order, after which the keypad lies.
    heard.browser.script("document.getElementById('Text12').focus(), true")
    heard.unfocus()
    began = play((Step("the page on the phone", (f"{reading.window.format(title)} "
                                                   f"{DESKTOP.frame}",), focus=True),
                  *keypad_steps()), heard.heeding(set(MODES) - {"Browse mode"}),
                 Arrival(heard, reading))
    heard_once(began[1:], heard.orca.transcript.said())
