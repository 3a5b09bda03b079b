"""Assembles the web site in one folder: the page, whose form is made here
from the declared window (ui/FormMain.ui: each control's element, place,
size, caption, font, colour, hint, limit, alignment and tab order), with
its style and script, the core (torvil.js, torvil.wasm), the tables, the
manifest, the icons, the licence and third-party notices, and the service
worker, whose cache is named from the bytes of every file it keeps so that
a new version replaces the old whole.

    python3 web/site.py SITE --version V --form FormMain.ui --template web/
        --program FOLDER --tables data/ --icons ui/icons/
        --licence LICENSE --notices THIRD-PARTY-NOTICES.txt
"""
import argparse
import colorsys
import hashlib
import html
import json
import re
import shutil
import xml.etree.ElementTree as ElementTree
from pathlib import Path

TABLES = ("temper_proc.txt", "proc_voda.txt", "sjatie_obiema.txt")
PROGRAM = ("torvil.js", "torvil.wasm")
ICONS = ("torvil-32.png", "torvil-128.png", "torvil-256.png")
SCRIPT = "page.js"
# Read, not loaded by the page: the worker leaves them out.
LICENCE, NOTICES = "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"

# Where the page takes the window's own arrangement, and where a phone's
# (portrait below 600 CSS px, or a phone turned, lower than the window).
WIDE = "(min-width: 600px) and (min-height: 480px)"
PHONE = "(max-width: 599.98px), (max-height: 479.98px)"

# The faces a declared family stands for, in order, as ui/fonts.cpp
# registers them for the desktop.
SUBSTITUTES = {"MS Sans Serif": ("Liberation Sans", "Arial", "Microsoft Sans Serif", "Tahoma",
                                 "Noto Sans", "DejaVu Sans")}
# The window's background in the dark mode, GNOME's (ui/desktop_look.cpp),
# which the declared accents are made readable on.
DARK_WINDOW = (0x35, 0x35, 0x35)
READABLE_CONTRAST = 4.5
# Qt's maxLength when none is set.
NO_LIMIT = 2147483647

# The page's own keypad: the key's value (KeyboardEvent.key), what it shows,
# and its name where the face is not a word by itself.
KEYS = [*((digit, digit, None) for digit in "1234567890"), (".", ".", "точка"),
        ("-", "\u2212", "минус"), ("Backspace", "\u232b", "стереть"), ("Enter", "ввод", "ввод")]


class Widget:
    """One control of the form: its class, name, declared properties and
    rectangle (in its parent's coordinates, and in the window's)."""

    def __init__(self, element, parent):
        self.kind = element.get("class")
        self.name = element.get("name")
        self.parent = parent
        self.properties = {prop.get("name"): prop for prop in element.findall("property")}
        rect = self.properties["geometry"].find("rect")
        self.x, self.y, self.width, self.height = (
            int(rect.findtext(part)) for part in ("x", "y", "width", "height"))
        self.left = self.x + (parent.left if parent else 0)
        self.top = self.y + (parent.top if parent else 0)
        self.children = [Widget(child, self) for child in element.findall("widget")]
        self.placed = []  # the elements inside this one on the page

    def string(self, name):
        prop = self.properties.get(name)
        return prop.findtext("string") if prop is not None else None

    def number(self, name):
        prop = self.properties.get(name)
        return int(prop.findtext("number")) if prop is not None else None

    def flag(self, name):
        prop = self.properties.get(name)
        return prop is not None and prop.findtext("bool") == "true"

    def colour(self, name):
        prop = self.properties.get(name)
        if prop is None:
            return None
        found = prop.find("color")
        return tuple(int(found.findtext(part)) for part in ("red", "green", "blue"))

    def alignment(self):
        prop = self.properties.get("alignment")
        return set(prop.findtext("set").split("|")) if prop is not None else set()

    def font(self):
        """(family, point size, bold) as Qt resolves it: the widget's own
        font over its parent's, and the declared pointSizeF over both."""
        family, size, bold = self.parent.font() if self.parent else ("", 9.0, False)
        prop = self.properties.get("font")
        if prop is not None:
            font = prop.find("font")
            family = font.findtext("family") or family
            size = float(font.findtext("pointsize") or size)
            bold = font.findtext("bold") == "true" if font.find("bold") is not None else bold
        exact = self.properties.get("pointSizeF")
        if exact is not None:
            size = float(exact.findtext("double"))
        return family, size, bold

    def contains(self, other):
        return (self.left <= other.left and self.top <= other.top
                and other.left + other.width <= self.left + self.width
                and other.top + other.height <= self.top + self.height)

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


def read_form(path):
    root = ElementTree.parse(path).getroot()
    window = Widget(root.find("widget"), None)
    tabs = [stop.text for stop in root.findall("./tabstops/tabstop")]
    return window, tabs


def arrange(window):
    """Which element holds which on the page: each field in the frame it
    lies in, each small frame in the larger frame it lies in (as the window
    shows them, though Designer declares them side by side); everything else
    where it is declared. Each holder's elements in reading order."""
    frames = [w for w in window.walk() if w.kind == "QGroupBox"]

    def holder(widget):
        around = [f for f in frames if f is not widget and f.contains(widget)]
        if widget.kind not in ("QLineEdit", "QGroupBox") or not around:
            return widget.parent
        return min(around, key=lambda f: f.width * f.height)
    for widget in list(window.walk())[1:]:
        holder(widget).placed.append(widget)
    for widget in window.walk():
        widget.placed.sort(key=lambda w: (w.top, w.left))


def px(points):
    """A point size in CSS px, at 96 dots an inch."""
    return f"{points * 96 / 72:.4g}px"


def family_css(family):
    faces = (family, *SUBSTITUTES.get(family, ()))
    return ", ".join(f'"{face}"' for face in faces) + ", sans-serif"


def hex_colour(rgb):
    return "#" + "".join(f"{channel:02x}" for channel in rgb)


def luminance(rgb):
    def linear(channel):
        channel /= 255
        return channel / 12.92 if channel <= 0.04045 else ((channel + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(c) for c in rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    a, b = luminance(first), luminance(second)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def readable_on(declared, background):
    """The declared accent as the desktop shows it on a dark background
    (ui/accent_colours.cpp): the same hue and saturation, lighter step by
    step until it reads at 4.5:1."""
    if contrast(declared, background) >= READABLE_CONTRAST:
        return declared
    hue, lightness, saturation = colorsys.rgb_to_hls(*(c / 255 for c in declared))
    steps = 0
    while lightness + steps * 0.01 < 1:
        candidate = tuple(round(c * 255) for c in colorsys.hls_to_rgb(
            hue, lightness + steps * 0.01, saturation))
        if contrast(candidate, background) >= READABLE_CONTRAST:
            return candidate
        steps += 1
    return (255, 255, 255)


def text(value):
    return html.escape(value, quote=False)


def attribute(value):
    return html.escape(value, quote=True)


class Page:
    """The form's markup and the style of its declared arrangement."""

    def __init__(self, window, tabs):
        self.window = window
        self.tabs = tabs
        self.rules = []    # the window's arrangement: places, sizes
        self.looks = []    # in every arrangement: colours, weights, alignment
        self.accents = {}  # declared colour: its CSS variable
        self.family, self.points, _ = window.font()
        self.order = list(window.walk())

    def accent(self, widget):
        declared = widget.colour("accentColor")
        if declared is None:
            return None
        return self.accents.setdefault(declared, f"--accent-{hex_colour(declared)[1:]}")

    def place(self, widget):
        # Later siblings of the form lie above earlier ones, as Qt draws them.
        self.rules.append(f"#{widget.name}{{left:{widget.at[0]}px;top:{widget.at[1]}px;"
                          f"width:{widget.width}px;height:{widget.height}px;"
                          f"z-index:{self.order.index(widget)}}}")
        family, points, bold = widget.font()
        own = []
        if family != self.family:
            own.append(f"font-family:{family_css(family)}")
        if points != self.points:
            own.append(f"font-size:{px(points)}")
        if own:
            self.rules.append(f"#{widget.name}{{{';'.join(own)}}}")
        if bold:
            self.looks.append(f"#{widget.name}{{font-weight:bold}}")

    def markup(self):
        return "\n".join(self.element(child, self.window) for child in self.window.placed)

    def element(self, widget, holder):
        # Placed in the holder's coordinates, whoever Designer's parent is.
        widget.at = (widget.left - holder.left, widget.top - holder.top)
        self.place(widget)
        maker = {"QGroupBox": self.frame, "QLineEdit": self.field, "QLabel": self.label,
                 "QPushButton": self.button}[widget.kind]
        return maker(widget)

    def tab(self, widget):
        return f' tabindex="{self.tabs.index(widget.name) + 1}"' if widget.name in self.tabs else ""

    def frame(self, widget):
        colour = self.accent(widget)
        if colour:
            # The caption alone: what the frame holds keeps the window's text colour.
            self.looks.append(f"#{widget.name}>legend{{color:var({colour})}}")
        inside = "\n".join(self.element(child, widget) for child in widget.placed)
        return (f'<fieldset id="{widget.name}"><legend>{text(widget.string("title"))}</legend>\n'
                f"{inside}\n</fieldset>")

    def field(self, widget):
        name = widget.name
        hint = widget.string("accessibleDescription")
        tooltip = widget.string("toolTip")
        attributes = [f'id="{name}"', 'type="text"', 'autocomplete="off"', 'spellcheck="false"',
                      'autocorrect="off"', 'autocapitalize="off"', "disabled"]
        limit = widget.number("maxLength")
        if limit is not None and limit != NO_LIMIT:
            attributes.append(f'maxlength="{limit}"')
        if widget.flag("readOnly"):
            attributes.append("readonly")
        if hint:
            attributes.append(f'aria-describedby="{name}-hint"')
        alignment = widget.alignment()
        if "Qt::AlignRight" in alignment:
            self.looks.append(f"#{name}{{text-align:right}}")
        elif "Qt::AlignHCenter" in alignment or "Qt::AlignCenter" in alignment:
            self.looks.append(f"#{name}{{text-align:center}}")
        parts = [f'<label for="{name}" class="name">{text(widget.string("accessibleName"))}'
                 "</label>", f"<input {' '.join(attributes)}{self.tab(widget)}>"]
        if hint:
            # The description, and where the field has a tooltip, the same
            # element shown as one beneath the mouse: said once.
            kind = ' role="tooltip" class="hint tip"' if tooltip == hint else ' class="hint" hidden'
            parts.append(f'<span id="{name}-hint"{kind}>{text(hint)}</span>')
            if tooltip == hint:
                self.rules.append(f"#{name}-hint{{left:{widget.at[0] + 12}px;"
                                  f"top:{widget.at[1] + widget.height + 4}px}}")
        return "".join(parts)

    def label(self, widget):
        name = widget.name
        colour = self.accent(widget)
        looks = []
        if colour:
            looks.append(f"color:var({colour})")
        alignment = widget.alignment()
        if "Qt::AlignHCenter" in alignment or "Qt::AlignCenter" in alignment:
            looks.append("text-align:center")
        elif "Qt::AlignRight" in alignment:
            looks.append("text-align:right")
        if not widget.flag("wordWrap"):
            looks.append("white-space:nowrap")
        if widget.flag("autoFillBackground"):
            looks.append("background:var(--window)")
        if looks:
            self.looks.append(f"#{name}{{{';'.join(looks)}}}")
        caption = widget.string("text")
        if widget.properties.get("accessibleNotice") is not None:
            # Empty while hidden; its text goes in as it appears, so that it
            # is said once each time. A plain section, with no role: Orca
            # lets a text that comes in the same moment as others (the
            # results written just before it) through only from a live
            # section, and a status bar is none.
            return (f'<div id="{name}" class="notice" aria-live="assertive" '
                    f'aria-atomic="true" data-text="{attribute(caption)}"></div>')
        return f'<p id="{name}" class="label">{text(caption)}</p>'

    def button(self, widget):
        name = widget.name
        hint = widget.string("accessibleDescription")
        described = f' aria-describedby="{name}-hint"' if hint else ""
        kind = ' class="default"' if widget.flag("default") else ""
        own = f'<span id="{name}-hint" class="hint" hidden>{text(hint)}</span>' if hint else ""
        return (f'<button id="{name}" type="button"{kind}{described}{self.tab(widget)} disabled>'
                f"{text(widget.string('text'))}</button>{own}")

    def style(self):
        light = "".join(f"{variable}:{hex_colour(declared)};"
                        for declared, variable in self.accents.items())
        dark = "".join(f"{variable}:{hex_colour(readable_on(declared, DARK_WINDOW))};"
                       for declared, variable in self.accents.items())
        window = self.window
        return "\n".join([
            f":root{{{light}}}",
            f"@media (prefers-color-scheme: dark){{:root{{{dark}}}}}",
            f"#window{{font-family:{family_css(self.family)};font-size:{px(self.points)}}}",
            *self.looks,
            f"@media {WIDE}{{",
            f"#window{{width:{window.width}px;height:{window.height}px}}",
            *self.rules,
            "}"])


def keypad():
    keys = []
    for key, face, name in KEYS:
        label = f' aria-label="{name}"' if name and name != face else ""
        keys.append(f'<button type="button" data-key="{attribute(key)}" tabindex="-1"{label}>'
                    f"{text(face)}</button>")
    return ('<div id="keypad" role="group" aria-label="Клавиатура">' + "".join(keys) + "</div>")


def fill(template, values):
    for name, value in values.items():
        template = template.replace(f"@{name}@", str(value))
    left = re.search(r"@[A-Z]+@", template)
    if left:
        raise ValueError(f"{left[0]} is left unfilled")
    return template


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", type=Path)
    for option in ("version", "form", "template", "program", "tables", "icons", "licence",
                   "notices"):
        parser.add_argument("--" + option, required=True)
    arguments = parser.parse_args()
    site, template = arguments.site, Path(arguments.template)
    shutil.rmtree(site, ignore_errors=True)
    site.mkdir(parents=True)
    for folder, names in ((arguments.program, PROGRAM), (arguments.tables, TABLES),
                          (arguments.icons, ICONS), (template, (SCRIPT, "manifest.webmanifest"))):
        for name in names:
            shutil.copyfile(Path(folder) / name, site / name)
    shutil.copyfile(arguments.licence, site / LICENCE)
    shutil.copyfile(arguments.notices, site / NOTICES)

    window, tabs = read_form(arguments.form)
    arrange(window)
    page = Page(window, tabs)
    form = page.markup()
    # What the page fetches before it can start, for its progress.
    loads = {name: (site / name).stat().st_size for name in ("torvil.wasm", *TABLES)}
    values = {"VERSION": arguments.version, "TABLES": json.dumps(list(TABLES)),
              "BYTES": sum(loads.values()), "WIDE": WIDE, "PHONE": PHONE,
              "FORM": form, "KEYPAD": keypad(), "GEOMETRY": page.style()}
    style = fill((template / "page.css").read_text(encoding="utf-8"), values)
    values["STYLE"] = style
    page_text = fill((template / "index.html.in").read_text(encoding="utf-8"), values)
    (site / "index.html").write_text(page_text, encoding="utf-8")

    # The worker keeps every file that the page loads, under a name that
    # changes with any of them.
    files = sorted(path.name for path in site.iterdir() if path.name not in (LICENCE, NOTICES))
    digest = hashlib.sha256()
    for name in files:
        digest.update(name.encode() + b"\0" + (site / name).read_bytes())
    values = {"CACHE": "torvil-" + digest.hexdigest()[:16],
              "FILES": json.dumps(["./", *files], indent=2)}
    (site / "sw.js").write_text(fill((template / "sw.js.in").read_text(encoding="utf-8"), values),
                                encoding="utf-8")


if __name__ == "__main__":
    main()
