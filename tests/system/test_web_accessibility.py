"""What a screen reader is given in the browser beyond what test_web.py's
tree check reads, from the page's own elements of the window, as on the
desktop:

- fields: each field's hint as its description and the results read-only,
  a value as computed, the button by its text with its hint, and nothing
  else of the page as a text box: no unnamed one, no canvas;
- notices: each said once as it appears, in a live region, not again
  while it stays shown, and again when it appears anew;
- focus: one focus change in the page for each Tab and each Enter, onto
  the field or button that the window's focus is on, never anywhere else
  (the keypad, the document) on the way.

The announcements and focus changes are what the page's events tell, as a
screen reader's are told them: changes of a live region's text, and focusin
events. The fixtures are test_web.py's.
"""
import pytest

from driver.browser import ENGINES, tree_text
from driver.process import Timeout, wait_until
from driver.screen_reader import (BUTTONS, ENTER_CYCLE, FIELDS, NOTICES, TAB_ORDER)
from test_web import (STEP_DEADLINE, await_fields, browsers, click_field, language_number, page,
                      site_folder, spoken)

__all__ = ["browsers", "page", "site_folder"]  # test_web.py's fixtures, used here

# An element as a screen reader names it: a field by its label, the button
# by its text.
NAME_OF = ("(e => e && e.getAttribute ? (e.getAttribute('aria-label')"
           " || (e.labels && e.labels.length ? e.labels[0].textContent : e.textContent)) : null)")

# Records, in the page, every text that a live region is given (what a
# screen reader announces) and every element that takes the focus.
RECORDER = f"""(() => {{
  window.said = []; window.focused = [];
  new MutationObserver(changes => {{
    const regions = new Set(changes.map(c => (c.target.nodeType === 1 ? c.target
      : c.target.parentElement)?.closest('[aria-live]:not([aria-live=off]), [role=status],'
        + ' [role=alert]')).filter(Boolean));
    for (const region of regions) if (region.textContent.trim()) said.push(region.textContent);
  }}).observe(document.body, {{subtree: true, childList: true, characterData: true}});
  document.addEventListener('focusin',
    e => focused.push({NAME_OF}(e.target) ?? '(unnamed)'), true);
  return true;
}})()"""

chromium = pytest.mark.parametrize("page", ["chromium"], indirect=True)
engines = pytest.mark.parametrize("page", ENGINES, indirect=True)


def taken(browser, what):
    """What the page recorded since the last call: said or focused."""
    return browser.script(f"window.{what}.splice(0)")


def opened(page):
    browser = page()
    await_fields(browser)
    # A user's first click gives the page the keyboard, in the thermometer
    # field, where the window's focus is from the start.
    click_field(browser, "Text1")
    browser.script(RECORDER)
    return browser


def values(browser):
    return {node.name: node.value for node in browser.ax_tree() if node.role == "textbox"}


@chromium
def test_fields_as_on_the_desktop(page):
    browser = opened(page)
    browser.type("20")
    browser.key("Return")
    browser.type("96.5")
    # At 20 degrees the hydrometer reads the strength itself, shown with
    # the browser language's separator.
    strength = language_number(browser, 96, 5)
    try:
        wait_until(lambda: values(browser).get(spoken(FIELDS["Text3"].name)) == strength,
                   STEP_DEADLINE, interval=0.2, what="the strength computed")
    except Timeout:
        pytest.fail(f"no computed strength:\n{tree_text(browser.ax_tree())}", pytrace=False)
    nodes = browser.tools("Accessibility.getFullAXTree")["nodes"]
    shown = {}
    for node in nodes:
        if node.get("ignored"):
            continue
        properties = {p["name"]: p["value"].get("value") for p in node.get("properties", [])}
        shown.setdefault(node.get("name", {}).get("value", ""), []).append(
            (node.get("role", {}).get("value"), node.get("description", {}).get("value", ""),
             bool(properties.get("readonly"))))
    report = tree_text(browser.ax_tree())
    for role, controls in (("textbox", FIELDS), ("button", BUTTONS)):
        for name, control in controls.items():
            wanted = (role, control.hint, control.read_only and role == "textbox")
            assert wanted in shown.get(spoken(control.name), []), \
                f"{name}: {shown.get(spoken(control.name))}, not {wanted}:\n{report}"
    assert not [node for node in browser.ax_tree() if node.role == "textbox" and not node.name], \
        f"an unnamed text box:\n{report}"
    assert not browser.script("document.querySelector('canvas')"), "a canvas on the page"


@engines
def test_notices_said_once_as_they_appear(page):
    browser = opened(page)
    range_message, distillation = (spoken(NOTICES[label]) for label in ("Label1", "Label3"))
    # (keys, text, what is said): the range message appears with the first
    # digit, stays with the second, goes with a hydrometer's reading; the
    # distillation notice with a target above the spirit's strength, staying
    # while the range message comes back, which goes and comes again.
    steps = (
        ((), "2", [range_message]),
        ((), "0", []),
        (("Return",), "50", []),
        (("Return",), "1000", []),
        (("Return",), "99", [distillation]),
        (("Return",), "3000", []),
        (("Return",), "41", [range_message]),
        (("End", "BackSpace"), "", []),
        (("Return",), "0", [range_message]),
    )
    for number, (keys, text, wanted) in enumerate(steps, 1):
        for key in keys:
            browser.key(key)
        browser.type(text)
        # The keys handled: the field shows what was typed.
        if text:
            browser.wait(f"document.activeElement.value.endsWith({text!r})", STEP_DEADLINE,
                         what=f"{text} in the field")
        said = []

        def told():
            said.extend(spoken(item) for item in taken(browser, "said"))
            return len(said) >= len(wanted)
        try:
            wait_until(told, 2 if not wanted else STEP_DEADLINE, interval=0.2)
        except Timeout:
            pass
        told()  # and nothing after it
        assert said == wanted, \
            f"{browser.engine}, step {number} ({keys} {text!r}): said {said}, not {wanted}"


@engines
def test_one_focus_change_per_key(page):
    browser = opened(page)
    controls = {**FIELDS, **BUTTONS}
    taken(browser, "focused")
    # Tab along the tab order, then Enter round the input fields by the
    # window's own count, which starts at the hydrometer.
    moves = [("Tab", name) for name in TAB_ORDER[1:]]
    moves += [("Return", name) for name in ENTER_CYCLE[1:] + ENTER_CYCLE[:1]]
    for key, name in moves:
        browser.key(key)
        wanted = controls[name].name
        changes = []

        def moved():
            changes.extend(taken(browser, "focused"))
            return changes
        try:
            wait_until(moved, STEP_DEADLINE, interval=0.1, what=f"the focus on {name}")
        except Timeout:
            pytest.fail(f"{browser.engine}: {key} to {name} moved the page's focus nowhere",
                        pytrace=False)
        browser.painted()
        moved()
        assert [spoken(change) for change in changes] == [spoken(wanted)], \
            f"{browser.engine}: {key} to {name}: the focus went to {changes}, not once to {wanted!r}"
