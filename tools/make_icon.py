#!/usr/bin/env python3
"""Draws kel's application icon and writes it as a Windows .ico file.

    python3 tools/make_icon.py [OUTPUT]      (default: ui/kel.ico)

The picture: a blue rounded tile (the device) with a white arrow pointing down
into a green bar (the image going into the device). It is drawn from shapes in
unit coordinates at every size, with 4x4 supersampling for smooth edges, and
stored as thirteen images in one icon group:

    32-bit colour with alpha: 16, 20, 24, 32, 40, 48, 64, 256 (256 as PNG)
    8-bit palette:            16, 32, 48
    4-bit palette:            16, 32

Only the standard library is used.
"""
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4

BLUE_TOP = (0x2B, 0x6C, 0xC4)
BLUE_BOTTOM = (0x12, 0x3E, 0x82)
WHITE = (0xFF, 0xFF, 0xFF)
GREEN = (0x3C, 0xB3, 0x4A)
EDGE = (0x0B, 0x2A, 0x5C)


def inside_rounded_square(x, y, margin, radius):
    lo, hi = margin, 1.0 - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y):
    # Shaft from the top down to the head, then a triangle pointing down.
    if 0.43 <= x <= 0.57 and 0.18 <= y <= 0.50:
        return True
    if 0.48 <= y <= 0.70:
        half = 0.22 * (0.70 - y) / 0.22
        return abs(x - 0.5) <= half
    return False


def inside_bar(x, y):
    return 0.22 <= x <= 0.78 and 0.75 <= y <= 0.83


def colour_at(x, y):
    """RGBA of one sample point; x, y in 0..1, y downwards."""
    if not inside_rounded_square(x, y, 0.04, 0.18):
        return (0, 0, 0, 0)
    if not inside_rounded_square(x, y, 0.08, 0.15):
        return EDGE + (255,)
    if inside_arrow(x, y):
        return WHITE + (255,)
    if inside_bar(x, y):
        return GREEN + (255,)
    t = (y - 0.08) / 0.84
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(BLUE_TOP, BLUE_BOTTOM)) + (255,)


def render(size):
    """Rows of RGBA tuples, top row first, with alpha-weighted averaging."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    cr, cg, cb, ca = colour_at((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((r // a, g // a, b // a, a // (n * n)))
        rows.append(row)
    return rows


# --- palettes -----------------------------------------------------------------

VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    cube = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    grays = [(v, v, v) for v in range(8, 248, 6)][:40]
    return (cube + grays + [(0, 0, 0)] * 256)[:256]


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((p - c) ** 2 for p, c in zip(palette[i], colour)))


# --- icon images ----------------------------------------------------------------

def and_mask(rows, size):
    """1-bit mask, bottom row first, rows padded to 32 bits; 1 = transparent."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def bitmap_header(size, bpp, colours):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, 0, 0, 0, colours, 0)


def bmp_image_32(rows, size):
    data = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    return bitmap_header(size, 32, 0) + bytes(data) + and_mask(rows, size)


def bmp_image_indexed(rows, size, bpp, palette):
    cache = {}
    stride = ((size * bpp + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (r, g, b, a) in enumerate(row):
            index = 0
            if a >= 128:
                index = cache.setdefault((r, g, b), nearest(palette, (r, g, b)))
            if bpp == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += line
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return bitmap_header(size, bpp, len(palette)) + table + bytes(pixels) + and_mask(rows, size)


def png_image(rows, size):
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


IMAGES = [(16, 32), (20, 32), (24, 32), (32, 32), (40, 32), (48, 32), (64, 32), (256, 32),
          (16, 8), (32, 8), (48, 8), (16, 4), (32, 4)]


def build_icon():
    renders = {}
    entries = []
    for size, bpp in IMAGES:
        rows = renders.setdefault(size, render(size))
        if bpp == 32 and size == 256:
            data = png_image(rows, size)
        elif bpp == 32:
            data = bmp_image_32(rows, size)
        elif bpp == 8:
            data = bmp_image_indexed(rows, size, 8, palette256())
        else:
            data = bmp_image_indexed(rows, size, 4, VGA16)
        colours = 16 if bpp == 4 else 0
        entries.append((size, bpp, colours, data))

    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    body = b""
    for size, bpp, colours, data in entries:
        dim = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bpp, len(data), offset)
        body += data
        offset += len(data)
    return directory + body


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "ui", "kel.ico")
    with open(output, "wb") as out:
        out.write(build_icon())
    print("wrote %s (%d images)" % (output, len(IMAGES)))


if __name__ == "__main__":
    main()
