#!/usr/bin/python3
"""Draws the program icon (a folder with an upward arrow: files going up to
the server) and writes resources/varnel.ico with the sizes Windows picks
from for menus, lists, shortcuts and large views (16 to 48 pixels as 32-bit
bitmaps, 256 pixels PNG-compressed, as Explorer expects). Needs only the
standard library.

    /usr/bin/python3 resources/make_icon.py [output.ico]
"""
import math
import os
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 48, 256]
# Sizes from this one on are stored as PNG: a 256-pixel bitmap would take
# a quarter of a megabyte.
PNG_FROM = 256

# Shapes in unit coordinates (0..1, y downwards), drawn back to front:
# (polygon, fill colour, outline colour). Colours are (r, g, b).
FOLDER_BACK = [(0.05, 0.16), (0.40, 0.16), (0.47, 0.25), (0.95, 0.25),
               (0.95, 0.88), (0.05, 0.88)]
FOLDER_FRONT = [(0.05, 0.36), (0.95, 0.36), (0.95, 0.88), (0.05, 0.88)]
ARROW = [(0.62, 0.06), (0.90, 0.38), (0.74, 0.38), (0.74, 0.70),
         (0.50, 0.70), (0.50, 0.38), (0.34, 0.38)]

SHAPES = [
    (FOLDER_BACK, (0xD8, 0x9A, 0x2C), (0x8A, 0x5A, 0x10)),
    (FOLDER_FRONT, (0xF5, 0xC8, 0x52), (0x8A, 0x5A, 0x10)),
    (ARROW, (0x22, 0x66, 0xCC), (0x0E, 0x2E, 0x66)),
]
SUPERSAMPLE = 4


def inside(poly, x, y):
    """Even-odd rule point-in-polygon test."""
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            cross = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < cross:
                hit = not hit
    return hit


def edge_distance(poly, x, y):
    best = float("inf")
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        dx, dy = x2 - x1, y2 - y1
        t = ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)
        t = max(0.0, min(1.0, t))
        best = min(best, math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)))
    return best


def sample(x, y, outline):
    """Colour (r, g, b, a) of one sub-pixel sample."""
    colour = (0, 0, 0, 0)
    for poly, fill, edge in SHAPES:
        if inside(poly, x, y):
            c = edge if edge_distance(poly, x, y) < outline else fill
            colour = c + (255,)
    return colour


def render(size):
    """Rows of (r, g, b, a), top row first."""
    outline = 1.0 / size          # one pixel wide at every size
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample((px + (sx + 0.5) / n) / size,
                                        (py + (sy + 0.5) / n) / size, outline)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] // (n * n)
            if acc[3]:
                row.append((acc[0] // acc[3], acc[1] // acc[3],
                            acc[2] // acc[3], alpha))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(size):
    """BITMAPINFOHEADER, bottom-up BGRA pixels and the AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         0, 0, 0, 0, 0)
    pixels = b"".join(struct.pack("<BBBB", b, g, r, a)
                      for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4          # mask rows are DWORD aligned
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png(size):
    """The image as a PNG file: 8-bit RGBA, no filtering."""
    rows = render(size)
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *px) for px in row) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "varnel.ico")
    sizes = SIZES
    images = [png(s) if s >= PNG_FROM else dib(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        side = s if s < 256 else 0   # 0 stands for 256 in the directory
        data += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
