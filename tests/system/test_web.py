"""The page in Debian 13's three browser engines: Chromium, WebKitGTK (the
engine of Safari) and Firefox ESR, each run in the browsers system of
systems/chroot.py and in a network namespace that has only loopback, on the
built site served from 127.0.0.1 there (driver/browser.py). Each check runs
in every engine:

- cases: the window's session (driver/cases.py, the same as the Windows
  check's), typed as a user types, every field's text read back from the
  browser's accessibility tree by the field's accessible name, and whether
  each notice is there;
- accessibility: each field by its desktop's name (driver/screen_reader.py)
  as a text box with its value, no other text box (labels read as text),
  the frames as groups, both notices in a live region, and the focus on one
  control at a time, Tab after Tab along the desktop's tab order;
- dark: at load and live, both ways, the page and the window in the
  browser's mode alike, with no light page around a dark window;
- phone: 360x740 CSS px at x3, with touch: the whole window in the viewport,
  no sideways scrolling, and a tapped field asking for a keyboard of digits;
- offline: after a first visit the page opens again with the network gone;
- requests: every request of the page went to 127.0.0.1, the namespace has
  loopback alone, and nothing inside reaches another address.

The site is build/web-app/web/site/ (scripts/web_site.sh builds it), or
the folder that $TORVIL_WEB_SITE names.
"""
import os
import re
from pathlib import Path

import pytest

from driver import project
from driver.browser import ENGINES, PHONE, Loopback, Site, open_browser, tree_text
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
FRAMES = [name for name in project.RECTS if re.fullmatch(r"Frame\d+", name)]
# The element that has the keyboard, in whatever shadow tree it is.
FOCUSED_ELEMENT = ("(() => { let e = document.activeElement;"
                   " while (e && e.shadowRoot && e.shadowRoot.activeElement)"
                   " e = e.shadowRoot.activeElement; return e || {}; })()")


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
    """page(dark=False) opens the site in the engine the check is
    parametrized with and waits until the window is drawn; gives the
    Browser."""
    loopback = Loopback(session)
    site = Site(loopback, site_folder)
    opened = []

    def open_page(dark=False):
        browser = open_browser(request.param, session, browsers, loopback, site,
                               tmp_path / request.param, dark=dark)
        opened.append(browser)
        browser.unroutable_before = loopback.unroutable()
        browser.open(site.url)
        await_drawn(browser)
        return browser
    yield open_page
    for browser in opened:
        browser.close()


engines = pytest.mark.parametrize("page", ENGINES, indirect=True)


def await_drawn(browser):
    """Until the window's canvas is on the page and has drawn a frame."""
    # Qt draws in a canvas of a shadow tree in the window's element.
    browser.wait(f"(w => w !== null && (w.querySelector('canvas') !== null"
                 f" || [...w.querySelectorAll('*')].some(e => e.shadowRoot !== null"
                 f" && e.shadowRoot.querySelector('canvas') !== null)))({WINDOW_ELEMENT})",
                 60, what="the window on the page")
    browser.painted()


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


def click_field(browser, name):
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


@engines
def test_cases(page):
    browser = page()
    await_fields(browser)
    # From the start the focus is in the thermometer field, as on the
    # desktop; a user's first click there gives the page the keyboard.
    click_field(browser, "Text1")
    for number, step in enumerate(STEPS, 1):
        for action in step.actions:
            do(browser, action)
        line = []

        # The step is read once the tree holds still: the same line twice
        # in a row, with everything the step must leave.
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


def drawn_whole(shot, box, ratio):
    """What of the window a screenshot shows cut: the window is drawn at its
    box's scale when the frames' right edge stands where the form puts it,
    with nothing of the window beyond, and the hint at the bottom shows."""
    x, y, scale = box
    width, height = project.WINDOW_SIZE
    right = max(rect.x + rect.width for rect in project.RECTS.values())

    def at(px, py):
        return int((x + px * scale) * ratio), int((y + py * scale) * ratio)
    problems = []
    top, bottom = at(0, 0)[1], min(at(0, height)[1], shot.height) - 1
    edge = at(right, 0)[0]
    # The frames' right edge, a grey line, within two device pixels.
    columns = range(max(edge - 3, 0), min(edge + 3, shot.width))
    if not any(sum(shot.grey(i, j) < 0.9 * shot.maximum for j in range(top, bottom))
               > (bottom - top) // 4 for i in columns):
        problems.append(f"no frame's right edge at {edge} device px")
    band = [shot.grey(i, j) for i in range(edge + 4, min(at(width, 0)[0], shot.width) - 1)
            for j in range(top, bottom)]
    if band and max(band) - min(band) > 0.1 * shot.maximum:
        problems.append("something of the window lies right of its frames (it is cut)")
    hint = project.RECTS["Label5"]
    left, upper = at(hint.x, hint.y)
    end, lower = at(hint.x + hint.width, hint.y + hint.height)
    if lower > shot.height or shot.ink((left, upper, end - left, lower - upper)) == 0:
        problems.append("the hint at the bottom does not show")
    return problems


@engines
def test_phone(page, tmp_path):
    browser = page()
    browser.phone()
    await_drawn(browser)
    width, height, scale = PHONE
    x, y, window_scale = window_box(browser)
    right = x + project.WINDOW_SIZE[0] * window_scale
    bottom = y + project.WINDOW_SIZE[1] * window_scale
    shot = picture(browser.shot(tmp_path / "phone.png"))
    assert browser.script("devicePixelRatio") == scale
    assert x >= 0 and right <= width + 0.5, \
        f"{browser.engine}: the window spans {x:.1f}..{right:.1f} of {width} CSS px"
    scrolled = browser.script("document.documentElement.scrollWidth")
    assert scrolled <= width, f"{browser.engine}: the page scrolls sideways ({scrolled} px)"
    problems = drawn_whole(shot, (x, y, window_scale), shot.width / width)
    assert not problems, (f"{browser.engine}: on the phone {'; '.join(problems)} "
                          f"(see {tmp_path / 'phone.png'})")
    print(f"{browser.engine}: the window {right - x:.0f}x{bottom - y:.0f} CSS px on a "
          f"{width}x{height} screen ({tmp_path / 'phone.png'})")
    # A tap into a field: the element that takes the page's focus is the
    # field's own, and the keyboard it asks for is one of digits and a
    # decimal point; typing there works.
    click_field(browser, "Text1")
    wanted = spoken(FIELDS["Text1"].name)
    focused = []

    def on_field():
        focused[:] = browser.script(f"(e => [e.getAttribute ? e.getAttribute('aria-label') : null,"
                                    f" e.inputMode])({FOCUSED_ELEMENT})")
        return spoken(focused[0] or "") == wanted
    try:
        wait_until(on_field, STEP_DEADLINE, interval=0.2, what="the page's focus on the field")
    except Timeout:
        pytest.fail(f"{browser.engine}: a tapped field left the page's focus on {focused}",
                    pytrace=False)
    assert focused[1] == "decimal", \
        f"{browser.engine}: a tapped field asks for the keyboard {focused[1]!r}"
    browser.type("2")
    await_fields(browser)
    wait_until(lambda: field_values(browser.ax_tree()).get("Text1") == "2", STEP_DEADLINE,
               what="2 typed on the phone")


@engines
def test_offline_after_first_visit(page):
    browser = page()
    # A navigation after the worker is active is one it answers.
    browser.wait("navigator.serviceWorker.getRegistration().then(r => !!(r && r.active))",
                 what="a service worker active on the page")
    browser.offline()
    browser.site.stop()
    browser.open(browser.site.url)
    await_drawn(browser)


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
