"""The page in Debian 13's three browser engines: Chromium, WebKitGTK (the
engine of Safari) and Firefox ESR, each run in the browsers system of
systems/chroot.py and in a network namespace that has only loopback, on the
built site served from 127.0.0.1 there (driver/browser.py). The page is the
window's form in the page's own elements (fields, labels, frames, live
regions, a keypad for touch screens) over the core; every check waits for
the page to say that it is ready (the core started, the fields answering).
Each check runs in every engine:

- cases: the window's session (driver/cases.py, the same as the Windows
  check's), typed as a user types on a wide screen, clicks at the
  declared places of the fields, every field's text read back from the
  browser's accessibility tree by the field's accessible name, and whether
  each notice is there;
- keypad: the same session on a phone, every character typed by a tap on
  the page's keypad, Return its Enter key, BackSpace its erase key, each
  click a tap on the field; End and ctrl+a, which the keypad has no key
  for, and the comma, come from a physical keyboard, as from a phone's
  user with one (WebKitGTK, with no touch screen here, gets no keypad:
  skipped there);
- accessibility: each field by its desktop's name (driver/screen_reader.py)
  as a text box with its value, no other text box (labels read as text),
  the frames as groups, both notices in a live region, and the focus on one
  control at a time, Tab after Tab along the desktop's tab order;
- dark: at load and live, both ways, the page and the window in the
  browser's mode alike, with no light page around a dark window;
- phone: at 320, 360, 390, 412 and 430 CSS px wide in portrait and 740x360
  in landscape, at x3, with touch where the engine gives it, the screen
  showing the phone's width (not zoomed out): every caption (the frames'
  legends, the labels, the range message once it shows) at 12 CSS px or
  more and every number at 16, by the elements' styles and
  boxes and by the height of the letters drawn in a screenshot; every field
  and keypad key 44x44 CSS px or more; every element's box within the
  page's width, no sideways scrolling, every field and key brought into
  view and the topmost element at its middle; a tapped field taking the
  page's focus and, on a touch screen, asking for no keyboard of the
  system (inputmode "none") while the page's keypad shows and types;
  WebKitGTK gives no touch (no touch screen on its X server), and there
  the field takes the keyboard's keys;
- offline: after a first visit the page opens again with the host gone
  (and Chromium's network off) and computes: a reading typed gives its
  strength, all from what the service worker keeps;
- update: the served site replaced by one of another version (its version
  text changed, its worker's cache named anew from the bytes, as a build
  leaves it): the page left open, each time the user comes back to it,
  says «Доступна новая версия ТОРВИЛ.» with «Обновить», which loads the
  new version; after another version, the next visit gets that one, with
  no new version offered on the newest;
- requests: every request of the page went to 127.0.0.1, the namespace has
  loopback alone, and nothing inside reaches another address.

The site is build/web-app/web/site/ (scripts/web_site.sh builds it), or
the folder that $TORVIL_WEB_SITE names.
"""
import hashlib
import os
import re
import shutil
from pathlib import Path

import pytest

from driver import project
from driver.browser import ENGINES, WIDE, Loopback, Site, open_browser, tree_text
from driver.cases import NOTICES, READ_ORDER, STEPS
from driver.ink import picture
from driver.process import Timeout, wait_until
from driver.screen_reader import BUTTONS, FIELDS, NOTICES as NOTICE_TEXTS, TAB_ORDER
from systems import chroot

SITE = Path(os.environ.get("TORVIL_WEB_SITE") or project.build_dir("web-app") / "web" / "site")
SITE_HOW = "build the site first: scripts/web_site.sh"
STEP_DEADLINE = 10  # s for a step's fields to show what they must
# The window's element on the page, whose box is the window's client area.
WINDOW_ELEMENT = "document.getElementById('window')"
READY = "document.documentElement.dataset.ready === 'true'"
FRAMES = [name for name in project.RECTS if re.fullmatch(r"Frame\d+", name)]
# Phones' screens: CSS width, height and device pixels a CSS pixel.
PHONES = [(320, 740, 3), (360, 740, 3), (390, 740, 3), (412, 740, 3), (430, 740, 3),
          (740, 360, 3)]
# The least a phone's text and targets may be, in CSS px: a caption's
# font, a number's font (as a phone types into without zooming), a tap's target.
CAPTION_FONT, NUMBER_FONT, TARGET = 12, 16, 44
# The keypad's keys, by the key each types.
KEYPAD = "#keypad"
KEYPAD_KEYS = tuple("0123456789.-") + ("Backspace", "Enter")
# The keys of the session that the keypad has keys for, by their names there.
ON_KEYPAD = {"Return": "Enter", "BackSpace": "Backspace"}
UPDATE_NOTICE, UPDATE_BUTTON = "Доступна новая версия ТОРВИЛ.", "Обновить"


def spoken(text):
    """A name as the accessibility tree gives it: an accessible name's runs of
    white space are one space."""
    return " ".join(text.split())


@pytest.fixture(scope="session")
def site_folder(require_built):
    return require_built(SITE / "index.html", SITE_HOW).parent


@pytest.fixture(scope="session")
def browsers():
    return chroot.system("browsers")


@pytest.fixture
def page(request, session, browsers, site_folder, tmp_path):
    """page(dark=False, folder=None) opens the site (or the site in
    `folder`: the first call's folder is the one served) in the engine
    the check is parametrized with and waits until the page is ready;
    gives the Browser."""
    loopback = Loopback(session)
    served = []
    opened = []

    def open_page(dark=False, folder=None):
        if not served:
            served.append(Site(loopback, folder or site_folder))
        site = served[0]
        browser = open_browser(request.param, session, browsers, loopback, site,
                               tmp_path / f"{request.param}-{len(opened)}", dark=dark)
        opened.append(browser)
        browser.unroutable_before = loopback.unroutable()
        browser.open(site.url)
        await_ready(browser)
        return browser
    yield open_page
    for browser in opened:
        browser.close()


engines = pytest.mark.parametrize("page", ENGINES, indirect=True)


def await_ready(browser):
    """Until the page says that the core has started and the fields answer,
    with the window's form on it; the core's failure, if it says that."""
    state = browser.wait(f"({READY} && 'ready') || (document.getElementById('failure')"
                         f" && !document.getElementById('failure').hidden"
                         f" && document.getElementById('failure').textContent.trim())",
                         60, what="the page ready")
    if state != "ready":
        pytest.fail(f"{browser.engine}: the page failed to start: {state}", pytrace=False)
    assert browser.script(f"{WINDOW_ELEMENT} !== null && !document.querySelector('canvas')"), \
        f"{browser.engine}: no window's form of the page's elements"


def await_fields(browser):
    """Until every field is in the accessibility tree, by its name."""
    names = {spoken(control.name) for control in FIELDS.values()}
    try:
        wait_until(lambda: names <= {node.name for node in browser.ax_tree()}, STEP_DEADLINE,
                   interval=0.5, what="the window's fields in the accessibility tree")
    except Timeout:
        pytest.fail("the window's fields never came into the accessibility tree:\n"
                    + tree_text(browser.ax_tree()), pytrace=False)


def window_box(browser):
    """The window's client area on the page: (x, y, scale), in CSS px."""
    box = browser.script(f"(r => [r.x, r.y, r.width])({WINDOW_ELEMENT}.getBoundingClientRect())")
    return box[0], box[1], box[2] / project.WINDOW_SIZE[0]


# The middle of an element in the viewport, brought into view first if
# asked, and what the page has topmost there: [x, y, "" or what covers it].
AIM = """((selector, scroll) => {
  const e = document.querySelector(selector);
  if (!e) return null;
  if (scroll) e.scrollIntoView({block: 'center', inline: 'nearest', behavior: 'instant'});
  const r = e.getBoundingClientRect(), x = r.x + r.width / 2, y = r.y + r.height / 2;
  const top = document.elementFromPoint(x, y);
  const name = t => t ? t.localName + (t.id ? '#' + t.id : '')
    + (t.dataset && t.dataset.key ? '[' + t.dataset.key + ']' : '') : 'nothing';
  return [x, y, top && (top === e || e.contains(top)) ? '' : name(top)];
})"""


def tap(browser, selector, scroll=True):
    """A click (a tap on a touch screen) at the middle of the element, the
    page scrolled to show it as a user would; fails when something else
    lies over it there."""
    if scroll:
        browser.script(f"{AIM}({selector!r}, true)")
    seen = []

    # Aimed where the screen shows it, and shows it still a frame later (a
    # scroll of the page's compositor may come after the page's own), in
    # view: a touch is aimed by what is drawn.
    def settled():
        browser.painted()
        aim = browser.script(f"{AIM}({selector!r}, false)")
        if aim is None:
            pytest.fail(f"{browser.engine}: no {selector} on the page", pytrace=False)
        x, y, _ = aim
        if not (0 <= x < browser.viewport[0] and 0 <= y < browser.viewport[1]):
            if scroll:
                browser.script(f"{AIM}({selector!r}, true)")
            seen[:] = [aim]
            return None
        steady = seen == [aim]
        seen[:] = [aim]
        return steady
    try:
        wait_until(settled, STEP_DEADLINE, interval=0, what=f"{selector} shown to be tapped")
    except Timeout:
        pytest.fail(f"{browser.engine}: {selector} never stays in view: {seen}", pytrace=False)
    x, y, covered = seen[0]
    if covered:
        pytest.fail(f"{browser.engine}: {selector} is under {covered} where it shows",
                    pytrace=False)
    browser.click(x, y)


def click_field(browser, name):
    """A click into a field: at its declared place on a wide screen, where
    the form lies as declared; on a phone at the field where it shows."""
    if browser.viewport != WIDE:
        tap(browser, f"#{name}")
        return
    x, y, scale = window_box(browser)
    cx, cy = project.RECTS[name].centre
    browser.click(x + cx * scale, y + cy * scale)


def field_values(nodes):
    """Each field's value, by the field's object name, from the tree."""
    by_name = {node.name: node for node in nodes if node.role == "textbox"}
    return {field: by_name[spoken(FIELDS[field].name)].value
            for field in FIELDS if spoken(FIELDS[field].name) in by_name}


def notice_shown(nodes, label):
    text = spoken(NOTICE_TEXTS[label])
    return any(text in spoken(node.name) or text in spoken(node.value) for node in nodes)


def state_line(browser):
    """The fields and notices on one line, as the desktop checks write it."""
    nodes = browser.ax_tree()
    values = field_values(nodes)
    fields = " ".join(f"{field}=«{values.get(field, '?')}»" for field in READ_ORDER)
    notices = " ".join(f"{label}={'shown' if notice_shown(nodes, label) else 'hidden'}"
                       for label in NOTICES)
    return f"{fields} {notices}"


def do(browser, action):
    kind, argument = action
    if kind == "type":
        browser.type(argument)
    elif kind == "key":
        browser.key(argument)
    elif kind == "click":
        click_field(browser, argument)
    else:
        raise ValueError(f"unknown action {action!r}")


def key_selector(key):
    return f'{KEYPAD} button[data-key="{key}"]'


def do_on_keypad(browser, action):
    """An action of the session on a phone: each character by a tap on its
    key, Return and BackSpace on theirs, a click a tap on the field; what
    the keypad has no key for from the physical keyboard."""
    kind, argument = action
    if kind == "type":
        for char in argument:
            if char in KEYPAD_KEYS:
                tap(browser, key_selector(char), scroll=False)
            else:
                browser.type(char)
    elif kind == "key" and argument in ON_KEYPAD:
        tap(browser, key_selector(ON_KEYPAD[argument]), scroll=False)
    else:
        do(browser, action)


def run_session(browser, act, steps=STEPS):
    """Each step's actions done by `act`, then the step read once the tree
    holds still: the same line twice in a row, with everything the step
    must leave."""
    for number, step in enumerate(steps, 1):
        for action in step.actions:
            act(browser, action)
        line = []

        def holds():
            line[:] = [state_line(browser), *line[:1]]
            return (len(line) == 2 and line[0] == line[1]
                    and all(f" {wanted} " in f" {line[0]} " for wanted in step.expected))
        try:
            wait_until(holds, STEP_DEADLINE, interval=0.2, what=step.description)
        except Timeout:
            pytest.fail(f"{browser.engine}, step {number} ({step.description}): wanted "
                        f"{step.expected} in: {line[0]}", pytrace=False)


@engines
def test_cases(page):
    browser = page()
    await_fields(browser)
    # From the start the focus is in the thermometer field, as on the
    # desktop; a user's first click there gives the page the keyboard.
    click_field(browser, "Text1")
    run_session(browser, do)


@engines
def test_keypad_session(page):
    """The session on a phone, typed on the page's keypad; End, ctrl+a and
    the comma, for which it has no keys, from a physical keyboard."""
    browser = page()
    browser.phone()
    await_ready(browser)
    if not browser.script(f"(k => !!k && k.checkVisibility())(document.querySelector({KEYPAD!r}))"):
        assert not browser.touch, f"{browser.engine}: no keypad on a phone's touch screen"
        pytest.skip(f"{browser.engine} gives no touch screen here, and the page no keypad")
    await_fields(browser)
    tap(browser, "#Text1")
    run_session(browser, do_on_keypad)


@engines
def test_accessibility(page):
    browser = page()
    await_fields(browser)
    click_field(browser, "Text1")
    # Both notices shown: 99 is above the spirit's strength, then 41
    # degrees is out of range; the fields typed into hold their values.
    for keys, text in (((), "4"), (("Return",), "50"), (("Return",), "1000"), (("Return",), "99"),
                       (("Return", "Return"), "41")):
        for key in keys:
            browser.key(key)
        browser.type(text)
    wait_until(lambda: all(notice_shown(browser.ax_tree(), label) for label in NOTICES),
               STEP_DEADLINE, what="both notices in the tree")
    nodes = browser.ax_tree()
    report = tree_text(nodes)
    boxes = [node for node in nodes if node.role == "textbox"]
    names = sorted(node.name for node in boxes)
    assert names == sorted(spoken(control.name) for control in FIELDS.values()), \
        f"{browser.engine}: the text boxes are {names}, not the fields alone:\n{report}"
    typed = {spoken(FIELDS[name].name) for name in ("Text1", "Text2", "Text5", "Text6")}
    assert all(node.value for node in boxes if node.name in typed), \
        f"{browser.engine}: a typed field without its value:\n{report}"
    groups = [node for node in nodes if node.role == "group"]
    assert len(groups) >= len(FRAMES), \
        f"{browser.engine}: {len(groups)} groups for {len(FRAMES)} frames:\n{report}"
    for label in NOTICES:
        text = spoken(NOTICE_TEXTS[label])
        holders = [node for node in nodes if text in spoken(node.name) or text in spoken(node.value)]
        assert any(node.live for node in holders), \
            f"{browser.engine}: the notice {text!r} is in no live region:\n{report}"
    # The tab order, one focused control at a time.
    click_field(browser, TAB_ORDER[0])
    controls = {**FIELDS, **BUTTONS}
    for number, name in enumerate(TAB_ORDER):
        if number:
            browser.key("Tab")
        wanted = spoken(controls[name].name)
        focused = []

        def on_it():
            # (The document itself has the focus around the control.)
            focused[:] = [node.name for node in browser.ax_tree()
                          if node.focused and node.role != "document"]
            return focused == [wanted]
        try:
            wait_until(on_it, STEP_DEADLINE, interval=0.2, what=f"the focus on {name}")
        except Timeout:
            pytest.fail(f"{browser.engine}: after {number} Tab, the focus is on {focused}, "
                        f"not {wanted!r}", pytrace=False)


def darkness(browser, path):
    """(page, window): whether each is dark, by the grey of a screenshot at
    a point of the page beside the window and in the window's middle."""
    shot = picture(browser.shot(path))
    x, y, scale = window_box(browser)
    ratio = shot.width / browser.viewport[0]
    width, height = project.WINDOW_SIZE
    inside = (int((x + width * scale / 2) * ratio), int((y + height * scale / 2) * ratio))
    beside = (int(max(x - 8, 2) * ratio), int((y + height * scale + 8) * ratio))
    inside = min(inside[0], shot.width - 1), min(inside[1], shot.height - 1)
    beside = min(beside[0], shot.width - 1), min(beside[1], shot.height - 1)
    return tuple(shot.grey(*point) < shot.maximum / 2 for point in (beside, inside))


@pytest.mark.parametrize("at_load", (False, True), ids=("light-first", "dark-first"))
@engines
def test_dark_at_load_and_live(page, tmp_path, at_load):
    browser = page(dark=at_load)
    for number, dark in enumerate((at_load, not at_load, at_load)):
        if number:
            browser.set_dark(dark)
        wanted = (dark, dark)

        def follows():
            return darkness(browser, tmp_path / f"{number}.png") == wanted
        try:
            wait_until(follows, STEP_DEADLINE, interval=0.3, what="the page's mode")
        except Timeout:
            page_dark, window_dark = darkness(browser, tmp_path / f"{number}.png")
            pytest.fail(f"{browser.engine}: {'dark' if dark else 'light'} mode "
                        f"{'live' if number else 'at load'} left the page "
                        f"{'dark' if page_dark else 'light'} and the window "
                        f"{'dark' if window_dark else 'light'} "
                        f"(see {tmp_path / f'{number}.png'})", pytrace=False)


# What a phone's page is made of, measured in the page, in CSS px: its
# width, how wide it scrolls, what lies beyond the width, the fonts of
# the captions and numbers and the sizes of the targets (a font as drawn:
# the style's size by the element's scale on the page).
LAYOUT = f"""(() => {{
  const width = document.documentElement.clientWidth;
  const name = e => e.localName + (e.id ? '#' + e.id : '')
    + (e.dataset.key ? '[' + e.dataset.key + ']' : '')
    + (e.localName === 'legend' ? ' of #' + e.parentElement.id + ' «' + e.textContent.trim() + '»'
       : '');
  const seen = e => e.getClientRects().length > 0
    && (!e.checkVisibility || e.checkVisibility({{visibilityProperty: true, opacityProperty: true}}));
  const box = e => e.getBoundingClientRect();
  // Text hidden for the eye alone (a field's label that the legend shows).
  const drawn = e => {{ const r = box(e); return seen(e) && r.width > 1 && r.height > 1; }};
  const font = e => parseFloat(getComputedStyle(e).fontSize)
    * (e.offsetWidth ? box(e).width / e.offsetWidth : 1);
  const all = [...document.body.querySelectorAll('*')].filter(drawn);
  const captions = [...document.querySelectorAll(
      'legend, label, #Label1, #Label2, #Label3, #Label4, #Label5')]
    .filter(e => drawn(e) && e.textContent.trim());
  const fields = [...document.querySelectorAll('#window input')];
  const keys = [...document.querySelectorAll('{KEYPAD} button')];
  const active = document.activeElement;
  return {{
    width, innerWidth, scrollWidth: document.documentElement.scrollWidth,
    beyond: all.filter(e => box(e).left < -0.5 || box(e).right > width + 0.5)
      .map(e => [name(e), box(e).left, box(e).right]),
    captions: captions.map(e => [name(e), font(e)]),
    numbers: fields.filter(drawn).map(e => [name(e), font(e)]),
    targets: [...fields, ...keys].map(e => [name(e), box(e).width, box(e).height, seen(e)]),
    keypad: !!document.querySelector('{KEYPAD}') && seen(document.querySelector('{KEYPAD}')),
    fields: fields.map(e => e.id), keys: keys.map(e => e.dataset.key),
  }};
}})()"""


def letters_height(shot, rect, ratio):
    """The height in CSS px of what is drawn in `rect` (CSS px of the
    viewport): from the first row with ink to the last."""
    x, y, width, height = (int(round(value * ratio)) for value in rect)
    x, y = max(x, 0), max(y, 0)
    width, height = min(width, shot.width - x), min(height, shot.height - y)
    rows = [j for j in range(y, y + height)
            if any(shot.is_ink(i, j) for i in range(x, x + width))]
    return (rows[-1] - rows[0] + 1) / ratio if rows else 0


# The boxes of the captions and the content boxes of the fields that show
# whole in the viewport, uncovered: [name, x, y, width, height].
IN_VIEW = """(selector => [...document.querySelectorAll(selector)].filter(e => {
  const r = e.getBoundingClientRect();
  if (r.width <= 1 || r.height <= 1 || r.top < 0 || r.bottom > innerHeight) return false;
  const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
  return top && (top === e || e.contains(top));
}).map(e => {
  const r = e.getBoundingClientRect(), s = getComputedStyle(e);
  const inset = side => e.localName === 'input'
    ? parseFloat(s['border-' + side + '-width']) + parseFloat(s['padding-' + side]) : 0;
  return [(e.id ? e.localName + '#' + e.id : e.localName + ' of #' + e.parentElement.id)
          + ' «' + (e.value ?? e.textContent.trim()) + '»', r.x + inset('left'), r.y + inset('top'),
          r.width - inset('left') - inset('right'), r.height - inset('top') - inset('bottom')];
}))"""


def drawn_heights(browser, selector, path):
    """The height of the letters drawn of every element of `selector`, each
    measured where it shows whole, the page scrolled down a screen at a
    time: {name: CSS px}."""
    heights = {}
    browser.script("(document.activeElement && document.activeElement.blur(), scrollTo(0, 0), 1)")
    for number in range(20):
        shot = picture(browser.shot(path.with_name(f"{path.stem}-{number}.png")))
        ratio = shot.width / browser.script("innerWidth")
        for name, *rect in browser.script(f"{IN_VIEW}({selector!r})"):
            heights.setdefault(name, letters_height(shot, rect, ratio))
        before = browser.script("scrollY")
        browser.script("(scrollBy(0, innerHeight * 0.6), 1)")
        if browser.script("scrollY") == before:
            break
    browser.script("(scrollTo(0, 0), 1)")
    return heights


@pytest.mark.parametrize("size", PHONES, ids=[f"{w}x{h}" for w, h, _ in PHONES])
@engines
def test_phone(page, tmp_path, size):
    browser = page()
    browser.phone(size)
    await_ready(browser)
    width, height, scale = size
    where = f"{browser.engine} at {width}x{height}"
    assert browser.script("devicePixelRatio") == scale
    layout = browser.script(LAYOUT)
    problems = []
    # A phone's browser zooms out to show a page wider than its screen.
    if layout["innerWidth"] != width:
        problems.append(f"the screen shows {layout['innerWidth']} CSS px across, not {width}: "
                        f"the page is wider")
    if layout["scrollWidth"] > layout["width"]:
        problems.append(f"the page scrolls sideways ({layout['scrollWidth']} px)")
    problems += [f"{name} spans {left:.1f}..{right:.1f}" for name, left, right in layout["beyond"]]
    problems += [f"{name}: a caption's font of {px:.1f} px" for name, px in layout["captions"]
                 if px < CAPTION_FONT - 0.01]
    problems += [f"{name}: a number's font of {px:.1f} px" for name, px in layout["numbers"]
                 if px < NUMBER_FONT - 0.01]
    # On a touch screen the keypad shows and every key is a target; without
    # one it need not.
    problems += [f"{name}: a target of {w:.1f}x{h:.1f}" for name, w, h, shown in layout["targets"]
                 if (shown or browser.touch) and (w < TARGET - 0.01 or h < TARGET - 0.01)]
    if sorted(layout["fields"]) != sorted(FIELDS):
        problems.append(f"the fields are {layout['fields']}")
    if browser.touch and (not layout["keypad"] or sorted(layout["keys"]) != sorted(KEYPAD_KEYS)):
        problems.append(f"the keypad shows {layout['keypad']} with keys {layout['keys']}")
    # Every field and key can be brought into view and is topmost there.
    reachable = [f"#{field}" for field in layout["fields"]]
    if layout["keypad"]:
        reachable += [key_selector(key) for key in layout["keys"]]
    for selector in reachable:
        x, y, covered = browser.script(f"{AIM}({selector!r}, true)")
        if covered or not (0 <= x <= width and 0 <= y <= height):
            problems.append(f"{selector} shown at {x:.0f},{y:.0f} under {covered or 'nothing'}")
    browser.script("(scrollTo(0, 0), 1)")
    assert not problems, f"{where}:\n  " + "\n  ".join(problems)

    # A tap into a field: the page's focus is on the field, and on a touch
    # screen the field asks for no keyboard of the system: the page's
    # keypad types into it.
    tap(browser, "#Text1")
    try:
        wait_until(lambda: browser.script("document.activeElement.id") == "Text1",
                   STEP_DEADLINE, interval=0.2, what="the page's focus on the field")
    except Timeout:
        pytest.fail(f"{where}: a tapped field left the page's focus on "
                    f"{browser.script('document.activeElement.outerHTML')}", pytrace=False)
    mode = browser.script("document.activeElement.inputMode")
    if browser.touch:
        assert mode == "none", f"{where}: a tapped field asks for the keyboard {mode!r}"
        tap(browser, key_selector("2"), scroll=False)
        assert browser.script("document.activeElement.id") == "Text1", \
            f"{where}: a key took the focus from the field"
    else:
        browser.type("2")
    await_fields(browser)
    try:
        wait_until(lambda: field_values(browser.ax_tree()).get("Text1") == "2", STEP_DEADLINE,
                   interval=0.2, what="2 typed on the phone")
    except Timeout:
        pytest.fail(f"{where}: 2 typed left the field {browser.script('Text1.value')!r}, "
                    f"in the tree: {state_line(browser)}", pytrace=False)

    # The range message that the digit brought is a caption too.
    assert "#Label1" in " ".join(name for name, _ in browser.script(LAYOUT)["captions"]), \
        f"{where}: no range message shown for 2 degrees alone"
    small = [f"{name}: a caption's font of {px:.1f} px"
             for name, px in browser.script(LAYOUT)["captions"] if px < CAPTION_FONT - 0.01]
    assert not small, f"{where}:\n  " + "\n  ".join(small)

    # What is drawn: the letters of every caption, and the number typed, at
    # the least heights of their fonts' capitals and digits (0.6 of a font
    # at the least size).
    heights = drawn_heights(browser, "legend, #Label1, #Label2, #Label4, #Label5",
                            tmp_path / "captions")
    heights.update(drawn_heights(browser, "#Text1", tmp_path / "number"))
    drawn = [f"{name}: letters {px:.1f} px high" for name, px in heights.items()
             if px < 0.6 * (NUMBER_FONT if name.startswith("input") else CAPTION_FONT)]
    unseen = [f"the caption of #{frame} never shown whole" for frame in
              browser.script("[...document.querySelectorAll('legend')].map(e => e.parentElement.id)")
              if not any(name.startswith(f"legend of #{frame} ") for name in heights)]
    assert not drawn + unseen, f"{where} (see {tmp_path}):\n  " + "\n  ".join(drawn + unseen)
    print(f"{where}: {len(layout['captions'])} captions, {len(layout['targets'])} targets, "
          f"{len(heights)} texts measured as drawn ({tmp_path})")


def language_number(browser, whole, fraction):
    """A number as the page shows it, with the browser language's separator."""
    # (A language that is no language's tag, as "C", has the point.)
    separator = browser.script("(() => { try { return new Intl.NumberFormat(navigator.language)"
                               ".format(1.5).charAt(1); } catch (error) { return '.'; } })()")
    return f"{whole}{separator}{fraction}"


@engines
def test_offline_after_first_visit(page):
    browser = page()
    # A navigation after the worker is active is one it answers.
    browser.wait("navigator.serviceWorker.getRegistration().then(r => !!(r && r.active))",
                 what="a service worker active on the page")
    browser.offline()
    browser.site.stop()
    browser.open(browser.site.url)
    await_ready(browser)
    # And it computes: at 20 degrees the hydrometer reads the strength.
    await_fields(browser)
    click_field(browser, "Text1")
    browser.type("20")
    browser.key("Return")
    browser.type("96.5")
    wanted = language_number(browser, 96, 5)
    try:
        wait_until(lambda: field_values(browser.ax_tree()).get("Text3") == wanted,
                   STEP_DEADLINE, interval=0.2, what="the strength computed offline")
    except Timeout:
        pytest.fail(f"{browser.engine}: offline, 20 degrees and 96.5 left "
                    f"{state_line(browser)}", pytrace=False)


# Read, not kept by the worker (web/site.py leaves them out of its cache).
UNCACHED = ("LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "sw.js")


def rebuilt(site, version, into):
    """The site as a build of another version leaves it: the page's version
    text changed, and the worker's cache named anew from the bytes of the
    files it keeps, as web/site.py names it."""
    shutil.copytree(site, into)
    page = into / "index.html"
    text = page.read_text(encoding="utf-8")
    said = f"ТОРВИЛ {project.VERSION}"
    assert said in text, f"no «{said}» in {site / 'index.html'}"
    page.write_text(text.replace(said, f"ТОРВИЛ {version}"), encoding="utf-8")
    digest = hashlib.sha256()
    for path in sorted(into.iterdir()):
        if path.name not in UNCACHED:
            digest.update(path.name.encode() + b"\0" + path.read_bytes())
    worker = (into / "sw.js").read_text(encoding="utf-8")
    named, count = re.subn(r'const CACHE = "torvil-[0-9a-f]+";',
                           f'const CACHE = "torvil-{digest.hexdigest()[:16]}";', worker)
    assert count == 1, f"no cache name in {site / 'sw.js'}"
    (into / "sw.js").write_text(named, encoding="utf-8")
    return into


def publish(new, served):
    """`new` put in the place of the served folder, as a host's deployment
    swaps it whole."""
    old = served.with_name(served.name + "-old")
    shutil.rmtree(old, ignore_errors=True)
    served.rename(old)
    shutil.copytree(new, served)
    # Written now, as a deployment writes them: a file older than the one
    # it replaces would be answered "not modified".
    for path in served.iterdir():
        os.utime(path)


def showing(browser, version):
    return browser.script(f"document.documentElement.outerHTML.includes({version!r})")


# The update's notice, where it shows: its text, or nothing.
UPDATE_SHOWN = ("(e => e && !e.hidden && e.checkVisibility() && e.textContent)"
                "(document.getElementById('update'))")


def announced(browser, what):
    """Until the page left open says that a new version is there, the user
    coming back to it now and then (the event a browser sends as the page
    is shown again: the headless browsers have no window to hide); what
    it says."""
    def back():
        return browser.script("(document.dispatchEvent(new Event('visibilitychange')),"
                              f" {UPDATE_SHOWN})")
    try:
        return wait_until(back, 60, interval=1, what=what)
    except Timeout:
        pytest.fail(f"{browser.engine}: the page left open never said that a new version is "
                    f"there ({what})", pytrace=False)


@engines
def test_update(page, site_folder, tmp_path):
    served = tmp_path / "served"
    shutil.copytree(site_folder, served)
    versions = [f"{project.VERSION}.{n}7" for n in (1, 2)]  # (no prefix of another)
    newer = [rebuilt(served, version, tmp_path / f"v{n}") for n, version in enumerate(versions)]
    browser = page(folder=served)
    browser.wait("navigator.serviceWorker.getRegistration().then(r => !!(r && r.active))",
                 what="a service worker active on the page")
    assert not browser.script(UPDATE_SHOWN), f"{browser.engine}: an update offered at once"
    # The page left open learns of the new version, and its button loads it.
    publish(newer[0], served)
    said = announced(browser, "the new version announced")
    assert spoken(said) == spoken(UPDATE_NOTICE + UPDATE_BUTTON), \
        f"{browser.engine}: the update notice says {said!r}"
    assert not showing(browser, versions[0])
    assert browser.script("document.querySelector('#update button').textContent") == UPDATE_BUTTON
    tap(browser, "#update button")
    try:
        browser.wait(f"{READY} && document.documentElement.outerHTML.includes({versions[0]!r})",
                     STEP_DEADLINE, what="the new version loaded by the button")
    except Timeout:
        pytest.fail(f"{browser.engine}: «{UPDATE_BUTTON}» left the page on an old version",
                    pytrace=False)
    await_ready(browser)
    assert not browser.script(UPDATE_SHOWN), f"{browser.engine}: an update offered on the newest"
    # The next visit, once another version is out and seen, is to that one.
    publish(newer[1], served)
    announced(browser, "the next version announced")
    browser.open(browser.site.url)
    try:
        browser.wait(f"{READY} && document.documentElement.outerHTML.includes({versions[1]!r})",
                     STEP_DEADLINE, what="the next version on the next visit")
    except Timeout:
        pytest.fail(f"{browser.engine}: the next visit got an old version", pytrace=False)
    await_ready(browser)
    assert not browser.script(UPDATE_SHOWN), f"{browser.engine}: an update offered on the newest"


@engines
def test_requests_only_to_this_machine(page):
    browser = page()
    loopback, site = browser.loopback, browser.site
    tries = loopback.unroutable() - browser.unroutable_before
    assert loopback.interfaces() == ["lo"], loopback.interfaces()
    assert loopback.reach() is not None, "an address outside was reached from the namespace"
    elsewhere = [url for url in browser.requests()
                 if not url.startswith(site.url) and not url.startswith(("data:", "blob:"))]
    assert not elsewhere, f"{browser.engine}: the page asked for {elsewhere}"
    hosts = {request.host for request in site.requests}
    assert hosts == {f"127.0.0.1:{site.port}"}, hosts
    # A browser that tries no other address of its own shows every try of
    # the page's, failed ones too, as a packet without a route.
    if browser.quiet:
        assert tries == 0, f"{browser.engine}: the page tried {tries} times to reach elsewhere"
    print(f"{browser.engine}: {len(site.requests)} requests, all to {site.url}; "
          f"{tries} packets found no route")
