#!/usr/bin/env python3
"""Draws the five tray icons (one design, five colours) as .ico files.

Run from anywhere: python3 res/make-icons.py. The outputs are committed beside
this script, so building needs no Python. The design is two overlapping
folder sheets, the front one in the state colour, the back one in a darker
shade of it, with a white arrow from back to front: "this is mirrored there".
"""
import math
import os
import struct

COLOURS = {
    201: ("blue", (0x1f, 0x5f, 0xd6)),
    202: ("magenta", (0xc8, 0x1e, 0xb4)),
    203: ("cyan", (0x10, 0xb4, 0xc8)),
    204: ("grey", (0x80, 0x80, 0x80)),
    205: ("green", (0x1e, 0xa0, 0x3c)),
}
SIZES = (16, 32, 48)


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y):
    # Arrow pointing right, in unit coordinates of the front sheet.
    if 0.30 <= x <= 0.58 and 0.50 <= y <= 0.62:
        return True
    if 0.58 <= x <= 0.78:
        half = 0.16 * (0.78 - x) / 0.20
        return abs(y - 0.56) <= half
    return False


def pixel(u, v, rgb):
    """Colour (r, g, b, a) at unit coordinates u, v (0 top left, 1 bottom right)."""
    dark = tuple(int(c * 0.6) for c in rgb)
    if inside_rounded(u, v, 0.22, 0.30, 0.97, 0.92, 0.08):
        if inside_arrow(u, v):
            return (255, 255, 255, 255)
        return rgb + (255,)
    if inside_rounded(u, v, 0.03, 0.08, 0.78, 0.70, 0.08):
        return dark + (255,)
    return (0, 0, 0, 0)


def render(size, rgb):
    samples = 4  # supersampling for soft edges
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    u = (x + (sx + 0.5) / samples) / size
                    v = (y + (sy + 0.5) / samples) / size
                    r, g, b, a = pixel(u, v, rgb)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(alpha)),))
        rows.append(row)
    return rows


def bitmap_entry(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    andmask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        andmask += bits
    return header + bytes(xor) + bytes(andmask)


def write_icon(path, rgb):
    images = [(size, bitmap_entry(size, render(size, rgb))) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for ident, (name, rgb) in COLOURS.items():
        write_icon(os.path.join(here, "icon%d-%s.ico" % (ident, name)), rgb)


if __name__ == "__main__":
    main()
