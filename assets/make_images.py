#!/usr/bin/env python3
"""Draws the program's icon and pointers and writes them as Windows icon and cursor files.

Run from the repository root: python3 assets/make_images.py. Only the standard library is used, so the
files can be made again on any machine; the results are committed beside this script.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


# --- shapes as signed distances (negative inside), in a 0..1 square --------------------------------

def rounded_box(px, py, cx, cy, hw, hh, r):
    qx, qy = abs(px - cx) - hw + r, abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def ring(px, py, cx, cy, hw, hh, r, thickness, angle):
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = px - cx, py - cy
    rx, ry = dx * c + dy * s, -dx * s + dy * c
    return abs(rounded_box(rx, ry, 0, 0, hw, hh, r)) - thickness


def blend(under, over, alpha):
    return tuple(u * (1 - alpha) + o * alpha for u, o in zip(under, over))


def paint_icon(size):
    """The icon: a green sheet with a white grid, crossed by a blue chain link."""
    green, white, blue, rim = (0.09, 0.55, 0.29), (1.0, 1.0, 1.0), (0.10, 0.36, 0.85), (0.05, 0.20, 0.55)
    samples = 4
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    px = (x + (sx + 0.5) / samples) / size
                    py = (y + (sy + 0.5) / samples) / size
                    colour, alpha = (0.0, 0.0, 0.0), 0.0
                    if rounded_box(px, py, 0.5, 0.5, 0.44, 0.44, 0.1) < 0:
                        colour, alpha = green, 1.0
                        inner = rounded_box(px, py, 0.5, 0.5, 0.36, 0.36, 0.04) < 0
                        line = min(abs((px - 0.14) % 0.24 - 0.0), abs((py - 0.14) % 0.18 - 0.0)) < 0.012
                        if inner:
                            colour = white
                            if line:
                                colour = (0.70, 0.85, 0.74)
                    for cx, cy in ((0.42, 0.58), (0.62, 0.38)):
                        d = ring(px, py, cx, cy, 0.17, 0.09, 0.09, 0.045, -math.pi / 4)
                        if d < 0.012:
                            colour, alpha = (rim if d > -0.012 else blue), 1.0
                    acc[0] += colour[0] * alpha
                    acc[1] += colour[1] * alpha
                    acc[2] += colour[2] * alpha
                    acc[3] += alpha
            n = samples * samples
            a = acc[3] / n
            rgb = tuple((acc[i] / acc[3]) if acc[3] else 0.0 for i in range(3))
            row.append(tuple(int(round(v * 255)) for v in rgb) + (int(round(a * 255)),))
        pixels.append(row)
    return pixels


def flatten(pixels, background=(255, 255, 255)):
    return [[tuple(int(round(c * p[3] / 255 + b * (1 - p[3] / 255))) for c, b in zip(p[:3], background)) + (255,)
             for p in row] for row in pixels]


# --- pixel art for the pointers ----------------------------------------------------------------------

HAND = """
.....##.........
....#WW#........
....#WW#........
....#WW#........
....#WW###......
....#WW#WW###...
....#WW#WW#WW##.
.##.#WW#WW#WW#W#
#WW##WWWWWWWWW#W#
#WWW#WWWWWWWWWWW#
.#WW#WWWWWWWWWWW#
..#WWWWWWWWWWWWW#
..#WWWWWWWWWWWW#.
...#WWWWWWWWWWW#.
...#WWWWWWWWWW#..
....#WWWWWWWWW#..
....#WWWWWWWWW#..
....###########..
"""

DRAG = """
.......#........
......#B#.......
.....#BBB#......
....#BBBBB#.....
......#B#.......
..##########....
..#WWWWWWWW##...
..#W######W#W#..
..#WWWWWWWW####.
..#W########W#..
..#WWWWWWWWWW#..
..#W########W#..
..#WWWWWWWWWW#..
..############..
......#B#.......
....#BBBBB#.....
.....#BBB#......
......#B#.......
.......#........
"""


def from_art(art, size=32, scale=2):
    palette = {'#': (0, 0, 0, 255), 'W': (255, 255, 255, 255), 'B': (30, 90, 210, 255), '.': (0, 0, 0, 0)}
    lines = [line for line in art.strip('\n').split('\n')]
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y, line in enumerate(lines):
        for x, ch in enumerate(line):
            for dy in range(scale):
                for dx in range(scale):
                    if y * scale + dy < size and x * scale + dx < size:
                        pixels[y * scale + dy][x * scale + dx] = palette[ch]
    return pixels


# --- Windows icon and cursor files -------------------------------------------------------------------

def bmp_entry(pixels, bits):
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b, a in row:
            line += bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r))
        while len(line) % 4:
            line.append(0)
        data += line
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(pixels):
        bits_row = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                bits_row[x // 8] |= 0x80 >> (x % 8)
        data += bits_row
    return header + bytes(data)


def write_icon_file(path, images, cursor_hot_spot=None):
    """images: list of (pixels, bits). A hot spot makes it a cursor file."""
    kind = 2 if cursor_hot_spot else 1
    blobs = [bmp_entry(p, bits) for p, bits in images]
    out = bytearray(struct.pack('<HHH', 0, kind, len(images)))
    offset = 6 + 16 * len(images)
    for (pixels, bits), blob in zip(images, blobs):
        size = len(pixels)
        dim = 0 if size >= 256 else size
        if cursor_hot_spot:
            field1, field2 = cursor_hot_spot
        else:
            field1, field2 = 1, bits
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, field1, field2, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path, 'wb') as f:
        f.write(out)


def main():
    icon_images = [(flatten(paint_icon(32)), 24)] + [(paint_icon(s), 32) for s in (256, 128, 48)]
    write_icon_file(os.path.join(HERE, 'veltaro.ico'), icon_images)
    write_icon_file(os.path.join(HERE, 'HAND-M.CUR'), [(from_art(HAND), 32)], cursor_hot_spot=(11, 1))
    write_icon_file(os.path.join(HERE, 'drag.ico'), [(from_art(DRAG), 32)])


if __name__ == '__main__':
    main()
