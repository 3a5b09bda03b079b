#!/usr/bin/env python3
"""Draws the program's icon: a glass hydrometer floating in a glass of spirit.

Writes ui/icons/torvil.png (142 x 142, 24-bit colour with a 1-bit mask as a
transparent colour key), smaller PNGs for the icon theme, and ui/icons/torvil.ico
for Windows: the sizes Explorer and the taskbar ask for, each a 24-bit BMP with
its AND mask, and 256 x 256 as a 32-bit PNG, as Windows stores that size. Standard
library only.
"""
import struct
import sys
import zlib
from pathlib import Path

KEY = (255, 0, 255)  # the transparent colour; never drawn


def inside(x, y):
    """Colour of the point (x, y) in a 1 x 1 picture, or None where transparent."""
    # The glass: a tall beaker, slightly wider at the top.
    top, bottom = 0.10, 0.94
    cx = 0.5
    # The hydrometer: a stem with a scale, standing out of the glass, and a weighted bulb.
    if abs(x - cx) <= 0.035 and 0.03 <= y <= 0.62:
        if abs(x - cx) > 0.022 or y < 0.045:
            return (40, 40, 60)
        if 0.08 <= y <= 0.55 and int((y - 0.08) / 0.045) % 2 == 0 and x < cx + 0.004:
            return (200, 30, 30)
        return (250, 250, 240)
    half_top, half_bottom = 0.36, 0.30
    if top <= y <= bottom:
        t = (y - top) / (bottom - top)
        half = half_top + (half_bottom - half_top) * t
        wall = 0.035
        bulb = ((x - cx) / 0.09) ** 2 + ((y - 0.74) / 0.14) ** 2
        if bulb <= 1.0:
            return (40, 40, 60) if bulb > 0.78 else (235, 235, 225)
        if abs(x - cx) <= 0.035 and 0.62 <= y <= 0.64:
            return (40, 40, 60)
        if abs(x - cx) <= half:
            if abs(x - cx) >= half - wall or y >= bottom - wall:
                return (90, 120, 150)
            if y >= 0.30:
                return (120, 180, 235) if y > 0.31 else (60, 110, 190)
            return (235, 245, 250)
    return None


def draw(size, samples=4):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = inside((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c:
                        hits += 1
                        acc = [a + b for a, b in zip(acc, c)]
            # 1-bit mask: a pixel is opaque where most of it is covered.
            if hits * 2 >= samples * samples:
                row.append(tuple(a // hits for a in acc))
            else:
                row.append(None)
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(p or KEY) for p in row) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"tRNS", struct.pack(">HHH", *KEY)) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def png_rgba(rows):
    """A 32-bit PNG, as Windows wants a PNG icon image; the mask becomes the alpha."""
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(p) + b"\xff" if p else b"\0\0\0\0" for p in row) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_image(rows):
    """One icon image: a 24-bit bottom-up BMP without its file header, then its AND mask."""
    size = len(rows)
    xor_stride = (size * 3 + 3) // 4 * 4
    and_stride = (size + 31) // 32 * 4
    xor = b""
    mask = b""
    for row in reversed(rows):  # bottom-up
        line = b"".join(bytes(reversed(p)) if p else b"\0\0\0" for p in row)
        xor += line + b"\0" * (xor_stride - len(line))
        bits = bytearray(and_stride)
        for i, p in enumerate(row):
            if p is None:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bytes(bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def ico(images):
    """An .ico of (size, image bytes) pairs; a size of 256 is written as 0."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        side = size % 256
        bits = 32 if image.startswith(b"\x89PNG") else 24
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, bits, len(image), offset)
        offset += len(image)
        data += image
    return directory + data


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "ui" / "icons")
    big = draw(142)
    (out / "torvil.png").write_bytes(png(big))
    theme = {size: draw(size) for size in (16, 32, 48, 64, 128, 256)}
    for size, rows in theme.items():
        (out / f"torvil-{size}.png").write_bytes(png(rows))
    windows = [(size, bmp_image(theme[size] if size in theme else draw(size))) for size in (16, 24, 32, 48, 64)]
    windows += [(142, bmp_image(big)), (256, png_rgba(theme[256]))]
    (out / "torvil.ico").write_bytes(ico(windows))


if __name__ == "__main__":
    main()
