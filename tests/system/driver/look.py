"""How a window's look is judged from its screenshot, the same for every
desktop: its background, its fields, the accents' hue and contrast, and a
typed value's contrast (WCAG's 4.5:1 for text)."""
from . import project
from .ink import contrast, luminance

READABLE = 4.5
# A point of the window that no control covers: its own background.
BACKGROUND_POINT = (4, 4)
# The accents, by the hue their text keeps.
ACCENTS = {"Frame11": "red", "Frame12": "red", "Label2": "blue", "Label4": "blue"}


def background(shot):
    return shot.rgb(*BACKGROUND_POINT)


def is_dark(colour):
    return luminance(colour) < 0.05


def is_light(colour):
    return luminance(colour) > 0.6


def in_mode(shot, dark):
    """Whether the window's background is of the mode (dark or light)."""
    return (is_dark if dark else is_light)(background(shot))


def inside(rect, margin):
    return (rect.x + margin, rect.y + margin, rect.width - 2 * margin, rect.height - 2 * margin)


def field_colours(shot, name):
    """A field's fill (sampled left of centre: the fields' values are
    right-aligned) and the colours inside its frame."""
    rect = project.RECTS[name]
    fill = shot.rgb(rect.x + 8, rect.y + rect.height // 2)
    return fill, shot.colours(inside(rect, 5))


def holds_text(shot, name):
    """Whether the field shows text: some pixels far from its fill."""
    fill, colours = field_colours(shot, name)
    return sum(contrast(colour, fill) >= 3 for colour in colours) >= 40


def text_contrast(shot, name):
    """The highest contrast of a field's text on its fill."""
    fill, colours = field_colours(shot, name)
    return max(contrast(colour, fill) for colour in colours)


def hue_of(colour):
    red, green, blue = colour
    if red >= green + 40 and red >= blue + 40:
        return "red"
    if blue >= red + 40 and blue >= green + 40:
        return "blue"
    return None


def accent_contrast(shot, name):
    """The highest contrast on the window's background of the pixels of a
    caption that keep its hue, and how many keep it."""
    rect = project.RECTS[name]
    # A frame's caption lies in its top edge; a label's text fills it.
    area = (rect.x, rect.y, min(rect.width, 240), 16) if name.startswith("Frame") else tuple(rect)
    back = background(shot)
    hued = [colour for colour in shot.colours(area) if hue_of(colour) == ACCENTS[name]]
    return max((contrast(colour, back) for colour in hued), default=1.0), len(hued)


def unreadable_accents(shot):
    """Each accent that shows too little of its hue, or reads under 4.5:1."""
    problems = []
    for name, hue in ACCENTS.items():
        ratio, pixels = accent_contrast(shot, name)
        if pixels < 20:
            problems.append(f"{name} shows {pixels} pixels of {hue}")
        elif ratio < READABLE:
            problems.append(f"{name} reads at {ratio:.2f}:1 at best")
    return problems
