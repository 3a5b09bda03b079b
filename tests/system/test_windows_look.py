"""The Windows program's look in the mode that the user has set: the ZIP's
program under Wine 10 (Debian 13's, in the cached Debian 13 system:
systems/chroot.py), with Windows 10 and Windows 11 reported
(HKCU\\Software\\Wine, Version) and apps light and dark
(HKCU\\...\\Themes\\Personalize, AppsUseLightTheme).

- Apps light: the window's background is light; apps dark: it is dark, on
  Windows 10 (where Fusion draws Qt's dark palette) and Windows 11 alike.
- In the dark, the red and blue captions keep their hue and read at 4.5:1
  at least on the window's background, and a typed value on its field's.
- Windows 11 draws the fields otherwise than Windows 10 (Qt's Windows 11
  style), in either mode; in every look the button under the result field
  stays unseen.
- A switch of the mode while the program runs, as Windows tells it
  (WM_SETTINGCHANGE "ImmersiveColorSet", sent by tests/settings_probe.cpp
  once the registry holds the new mode), turns the window dark and light
  again.

What Wine cannot show: the title bar (no window manager draws one here,
and Wine's DWM draws no frame of Windows' own), and a High Contrast theme
(Wine reports none; the accents' part of it is held by
tests/test_accent_colours.cpp).
"""
import shutil
from typing import NamedTuple

import pytest

from driver import keys, project
from driver.display import XDisplay
from driver.ink import colour_screenshot, contrast
from driver.look import (ACCENTS, READABLE, accent_contrast, background, field_colours,
                         holds_text, in_mode, is_dark, is_light, text_contrast)
from driver.process import Session, Timeout, wait_until
from driver.wine import Prefix

WINDOWS_BUILD = project.build_dir("windows-app")
PROBE = WINDOWS_BUILD / "tests" / "torvil_settings_probe.exe"
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
TIMEOUT = 60
# How long a window may take to be drawn in its mode after it is mapped.
SETTLE_S = 20
# What the user types into the thermometer field.
TYPED = "20"


class Desktop(NamedTuple):
    session: Session
    display: XDisplay
    prefix: Prefix
    app: object     # the program's folder
    probe: str      # the settings probe's Windows path


@pytest.fixture(scope="module")
def desktop(wine10_desktop, require_built):
    probe = require_built(PROBE, "build the Windows suites: "
                                 "scripts/windows_build.sh --build --preset windows-app")
    shutil.copy(probe, wine10_desktop.prefix.drive_c / "settings_probe.exe")
    return Desktop(*wine10_desktop, r"C:\settings_probe.exe")


def set_mode(desktop, dark):
    desktop.prefix.reg_add(PERSONALIZE, "AppsUseLightTheme", 0 if dark else 1, "REG_DWORD")


class Program:
    """torvil.exe started in its folder on the reported Windows `version`
    ("win10", "win11"), its window found and the value typed."""

    def __init__(self, desktop, version, dark):
        self.desktop = desktop
        desktop.prefix.reg_add(r"HKCU\Software\Wine", "Version", version)
        set_mode(desktop, dark)
        self.process = desktop.prefix.start(desktop.session, f"torvil-{version}",
                                            ["torvil.exe"], cwd=str(desktop.app))
        self.window = keys.find_window(desktop.display, project.TITLE, timeout=TIMEOUT)
        self.window.focus()
        self.shots = 0

    def shot(self):
        self.shots += 1
        return colour_screenshot(self.window, self.desktop.session.path(f"look-{self.shots}.png"))

    def close(self):
        self.window.focus()
        keys.key(self.desktop.display, "alt+F4")
        wait_until(lambda: self.process.poll() is not None, TIMEOUT, what="the program's end")
        self.desktop.prefix.wait()


class Look(NamedTuple):
    before: object  # the window as it opened
    typed: object   # with the value typed


VERSIONS = ("win10", "win11")
MODES = {"light": False, "dark": True}


@pytest.fixture(scope="module")
def looks(desktop):
    """Every look: {(version, mode): Look}."""
    found = {}
    for version in VERSIONS:
        for mode, dark in MODES.items():
            program = Program(desktop, version, dark)
            try:
                # A window that never shows the mode is judged as it is, by each check.
                try:
                    before = wait_until(lambda: settled(program, dark), SETTLE_S,
                                        what=f"the {mode} window on {version}")
                except Timeout:
                    before = program.shot()
                keys.type_text(desktop.display, TYPED)
                typed = wait_until(lambda: typed_in(program.shot()), TIMEOUT,
                                   what=f"{TYPED!r} shown in Text1")
                found[version, mode] = Look(before, typed)
            finally:
                program.close()
    return found


def settled(program, dark):
    """The window's picture once it shows the wanted mode (it is drawn
    after it is mapped), or None."""
    shot = program.shot()
    return shot if in_mode(shot, dark) else None


def typed_in(shot):
    """The shot when Text1 holds text, or None."""
    return shot if holds_text(shot, "Text1") else None


@pytest.mark.parametrize("version", VERSIONS)
def test_light_when_apps_are_light(looks, version):
    colour = background(looks[version, "light"].before)
    assert is_light(colour), f"the window's background on {version} with apps light is {colour}"


@pytest.mark.parametrize("version", VERSIONS)
def test_dark_when_apps_are_dark(looks, version):
    look = looks[version, "dark"]
    colour = background(look.before)
    assert is_dark(colour), f"the window's background on {version} with apps dark is {colour}"
    fill, _ = field_colours(look.before, "Text5")
    assert is_dark(fill), f"an empty field on {version} with apps dark is filled {fill}"


@pytest.mark.parametrize("version", VERSIONS)
def test_captions_and_typed_values_read_in_the_dark(looks, version):
    look = looks[version, "dark"]
    for name, hue in ACCENTS.items():
        ratio, pixels = accent_contrast(look.typed, name)
        assert pixels >= 20, f"{name} on {version} shows {pixels} pixels of {hue}"
        assert ratio >= READABLE, \
            f"{name} on {version}, apps dark, reads at {ratio:.2f}:1 at best ({look.typed.path})"
    ratio = text_contrast(look.typed, "Text1")
    assert ratio >= READABLE, \
        f"{TYPED!r} in Text1 on {version}, apps dark, reads at {ratio:.2f}:1 ({look.typed.path})"


@pytest.mark.parametrize("mode", MODES)
def test_windows_11_looks_its_own(looks, mode):
    # An empty field with its frame, which each style draws its own way.
    rect = project.RECTS["Text5"]
    area = (rect.x - 2, rect.y - 2, rect.width + 4, rect.height + 4)
    ten, eleven = (looks[version, mode].before.colours(area) for version in VERSIONS)
    differing = sum(a != b for a, b in zip(ten, eleven))
    assert differing >= 100, \
        f"an empty field differs in {differing} pixels between Windows 10 and 11, apps {mode}"


@pytest.mark.parametrize("version", VERSIONS)
@pytest.mark.parametrize("mode", MODES)
def test_button_under_the_result_stays_unseen(looks, version, mode):
    # Nothing in the result field before a pass writes it: the button lies beneath.
    shot = looks[version, mode].before
    fill, colours = field_colours(shot, "Text3")
    marked = sum(contrast(colour, fill) >= 1.05 for colour in colours)
    assert marked == 0, f"the empty result field on {version}, apps {mode}, shows {marked} " \
                        f"marked pixels ({shot.path})"


def test_mode_switched_while_running(desktop):
    program = Program(desktop, "win10", dark=False)
    try:
        wait_until(lambda: settled(program, False), TIMEOUT, what="the light window")
        for dark in (True, False):
            set_mode(desktop, dark)
            desktop.prefix.run([desktop.probe])
            shot = wait_until(lambda: settled(program, dark), TIMEOUT,
                              what=f"the window turned {'dark' if dark else 'light'}")
            if dark:
                for name in ACCENTS:
                    ratio, _ = accent_contrast(shot, name)
                    assert ratio >= READABLE, \
                        f"{name} reads at {ratio:.2f}:1 after the switch ({shot.path})"
    finally:
        program.close()
