"""Screenshots of a window, and "ink" in them: the dark pixels of text on a
light field or dialog background; and in colour, with the contrast of two
colours as WCAG measures it.

A pixel is ink when its grey is below half of white, the same threshold for
every check. With no window manager a window's X window is its client area,
so a screenshot's coordinates are those of the window's own controls.
"""
import math
import os
import statistics

from .process import run


class Shot:
    """A screenshot in grey, `width` x `height` pixels of 0..`maximum`."""

    def __init__(self, path, width, height, maximum, pixels):
        self.path = path
        self.width = width
        self.height = height
        self.maximum = maximum
        self.pixels = pixels

    def grey(self, x, y):
        return self.pixels[y * self.width + x]

    def is_ink(self, x, y, below=0.5):
        return self.pixels[y * self.width + x] < below * self.maximum

    def ink(self, rect, open_=False, below=0.5):
        """The number of ink pixels in `rect` (x, y, width, height). With
        `open_`, strokes thinner than three pixels (a text cursor) are left
        out first (a morphological opening with a 3 x 3 square). `below`
        moves the threshold: 0.85 also counts anything not nearly white."""
        x, y, width, height = rect
        mask = [[self.is_ink(i, j, below) for i in range(x, x + width)]
                for j in range(y, y + height)]
        if open_:
            mask = _dilate(_erode(mask))
        return sum(map(sum, mask))


def _neighbourhood(mask, combine):
    # Beyond its edges the mask goes on as its edge pixels do.
    rows, columns = len(mask), len(mask[0]) if mask else 0
    result = []
    for j in range(rows):
        around = [mask[max(0, min(rows - 1, j + d))] for d in (-1, 0, 1)]
        result.append([combine(row[max(0, min(columns - 1, i + d))] for row in around for d in (-1, 0, 1))
                       for i in range(columns)])
    return result


def _erode(mask):
    return _neighbourhood(mask, all)


def _dilate(mask):
    return _neighbourhood(mask, any)


def read_pgm(data, magic=b"P5"):
    """Width, height, maximum and pixels of a binary 8-bit PGM (P5), or of
    a PPM (P6, three bytes a pixel) when `magic` says so."""
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != magic or int(fields[3]) > 255:
        raise ValueError(f"not an 8-bit binary {magic.decode()} picture: {fields!r}")
    width, height, maximum = int(fields[1]), int(fields[2]), int(fields[3])
    channels = 3 if magic == b"P6" else 1
    pixels = data[position + 1:position + 1 + width * height * channels]
    return width, height, maximum, pixels


def screenshot(window, path):
    """The window (a driver.keys.Window) as it is shown now, kept in `path`
    (a PNG) and returned in grey."""
    env = {**os.environ, **window.display.env}
    run(["import", "-window", str(window.id), str(path)], env=env)
    return picture(path)


def picture(path):
    """A picture file, in grey."""
    grey = run(["convert", str(path), "-colorspace", "Gray", "-depth", "8", "pgm:-"],
               text=False).stdout
    return Shot(path, *read_pgm(grey))


class ColourShot:
    """A screenshot in colour, `width` x `height` pixels of 8-bit RGB."""

    def __init__(self, path, width, height, pixels):
        self.path = path
        self.width = width
        self.height = height
        self.pixels = pixels

    def rgb(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def colours(self, rect):
        """Every pixel's colour in `rect` (x, y, width, height)."""
        x, y, width, height = rect
        return [self.rgb(i, j) for j in range(y, y + height) for i in range(x, x + width)]


def colour_screenshot(window, path):
    """The window as it is shown now, kept in `path` (a PNG), in colour."""
    env = {**os.environ, **window.display.env}
    run(["import", "-window", str(window.id), str(path)], env=env)
    return colour_screenshot_file(path)


def colour_screenshot_file(path):
    """The picture in `path` (a PNG that something else took), in colour."""
    colour = run(["convert", str(path), "-depth", "8", "ppm:-"], text=False).stdout
    width, height, _, pixels = read_pgm(colour, b"P6")
    return ColourShot(path, width, height, pixels)


def luminance(rgb):
    """A colour's relative luminance (WCAG 2), 0 to 1."""
    def linear(channel):
        channel /= 255
        return channel / 12.92 if channel <= 0.04045 else ((channel + 0.055) / 1.055) ** 2.4
    red, green, blue = map(linear, rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    """The contrast ratio of two colours (WCAG 2), 1 to 21."""
    a, b = sorted((luminance(first), luminance(second)))
    return (b + 0.05) / (a + 0.05)


def scaling_problems(name, measured, reference, scale, reference_said):
    """What is wrong with a text's measures (its "lines", "width" and
    "height" in pixels) at `scale` against its `reference` measures at scale
    1, which `reference_said` names ("at 96 DPI"): a line more or less, or a
    size that did not scale within a fifth."""
    problems = []
    if measured["lines"] != reference["lines"]:
        problems.append(f"{name} has {measured['lines']} lines, {reference['lines']} "
                        f"{reference_said}")
    for measure in ("width", "height"):
        ratio = measured[measure] / (reference[measure] * scale)
        if not 0.8 <= ratio <= 1.25:
            problems.append(f"{name}'s text {measure} scaled by {ratio * scale:.2f}, "
                            f"not {scale:.2f}")
    return problems


def sharpness(grey):
    """How sharp the text in a box of a picture is, from its pixels' grey
    (rows of values from 0 to 1): its steepest edges between neighbouring
    pixels, against its ink's full contrast. Near 1 when drawn at the
    picture's scale, lower when enlarged smoothly from a picture drawn at 1
    (near a half at twice the size), and none when enlarged pixel for pixel
    to twice the size, where every column of its ink comes twice."""
    values = [value for row in grey for value in row]
    contrast = max(values) - min(values)
    steps = sorted(abs(row[i + 1] - row[i]) for row in grey for i in range(len(row) - 1))
    top = steps[-max(1, len(steps) // 200):]
    edges = statistics.mean(top) / contrast if contrast else 0.0
    columns = [tuple(row[x] for row in grey) for x in range(len(grey[0]))]
    inked = [x for x in range(0, len(columns) - 1, 2) if max(columns[x]) - min(columns[x]) > 0.2]
    twice = sum(columns[x] == columns[x + 1] for x in inked) / len(inked) if inked else 1.0
    return min(edges, 1 - twice)


# Below this, the hint's text is soft. The picture at scale 1 enlarged
# smoothly scores 0.61 to 0.72 at 1.5 (bilinear, as a compositor enlarges,
# 0.66; bicubic or Lanczos, more) and 0.52 to 0.60 at 2; drawn at the scale
# it scores 0.93 to 0.96, and 0.93 drawn at 2 and shrunk to 1.5 by sway 1.7,
# as Qt 6.4's window is (0.89 shrunk by sway 1.10). Under GNOME, drawn at
# the scale, 0.90 to 0.96 at 1.25 to 2, and 0.57 to 0.69 where GNOME
# enlarges an X11 window drawn at 1 (fractional scaling on, at 1.5 and 2).
CRISP = 0.8


def text_sharpness(shot, rect, scale):
    """The sharpness of the text in `rect` (x, y, width, height at scale 1)
    of a window's picture in grey at `scale`."""
    left, top = math.floor(rect.x * scale), math.floor(rect.y * scale)
    right = min(math.ceil((rect.x + rect.width) * scale), shot.width)
    bottom = min(math.ceil((rect.y + rect.height) * scale), shot.height)
    return sharpness([[shot.grey(i, j) / shot.maximum for i in range(left, right)]
                      for j in range(top, bottom)])


def enlarged(path, scale, into):
    """The picture in `path` enlarged smoothly (bilinear) by `scale`, kept in
    `into`."""
    run(["convert", str(path), "-filter", "Triangle", "-resize", f"{scale * 100:g}%",
         str(into)])
    return picture(into)
