"""The project's facts, read from the tree so that no check spells them: the
version, the window's title and size, and where each control sits."""
import re
import xml.etree.ElementTree as ElementTree
from pathlib import Path
from typing import NamedTuple

ROOT = Path(__file__).resolve().parents[3]
BUILD = ROOT / "build"
DATA = ROOT / "data"
FORM = ROOT / "ui" / "FormMain.ui"


def build_dir(preset):
    """The build folder of a CMake preset (every preset builds in build/NAME)."""
    return BUILD / preset


# Where cpack leaves the Debian package, and how it comes there.
PACKAGE_FOLDER = build_dir("release")
PACKAGE_HOW = ("build and package the release preset: cmake --preset release && "
               "cmake --build --preset release && (cd build/release && cpack -G DEB)")


def _version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(torvil VERSION ([0-9.]+)", text, re.MULTILINE)
    if not found:
        raise RuntimeError(f"no 'project(torvil VERSION ...' in {ROOT / 'CMakeLists.txt'}")
    return found[1]


VERSION = _version()
TITLE = "ТОРВИЛ_" + VERSION


class Rect(NamedTuple):
    x: int
    y: int
    width: int
    height: int

    @property
    def centre(self):
        return (self.x + self.width // 2, self.y + self.height // 2)


def _geometry(widget):
    for prop in widget.findall("property"):
        if prop.get("name") == "geometry":
            rect = prop.find("rect")
            return Rect(*(int(rect.findtext(part)) for part in ("x", "y", "width", "height")))
    return None


def _string_property(widget, name):
    for prop in widget.findall("property"):
        if prop.get("name") == name:
            return prop.findtext("string")
    return None


def _read_form():
    top = ElementTree.parse(FORM).getroot().find("widget")
    size = _geometry(top)
    rects = {}

    # A child's geometry is declared in its parent's coordinates (a group
    # box's children in the box's): summed up, each is in the window's.
    def walk(parent, dx, dy):
        for child in parent.findall("widget"):
            rect = _geometry(child)
            if rect is None:
                walk(child, dx, dy)
                continue
            placed = Rect(dx + rect.x, dy + rect.y, rect.width, rect.height)
            rects[child.get("name")] = placed
            walk(child, placed.x, placed.y)

    walk(top, 0, 0)
    return (size.width, size.height), rects, _string_property(top, "windowTitle")


# WINDOW_SIZE is (width, height); RECTS maps each control's object name to
# its rectangle in the window's client area, at 96 DPI.
WINDOW_SIZE, RECTS, DECLARED_TITLE = _read_form()


# The texts that must stay whole when the window is scaled: the labels and
# every frame's caption, the band of a frame's top edge that holds it
# (Frame11's and Frame12's are the red ones). Label1's last row is also
# Label5's first, where the hint's letters begin when scaled: it ends above
# that. Each is (x, y, width, height) at 96 DPI.
CAPTION_BAND = 16


def _whole_texts():
    texts = {name: tuple(RECTS[name]) for name in ("Label2", "Label3")}
    label1 = RECTS["Label1"]
    texts["Label1"] = (label1.x, label1.y, label1.width, RECTS["Label5"].y - label1.y)
    for name, rect in RECTS.items():
        if re.fullmatch(r"Frame\d+", name):
            texts[name] = (rect.x, rect.y, rect.width, CAPTION_BAND)
    return texts


WHOLE_TEXTS = _whole_texts()
