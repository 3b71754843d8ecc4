#!/usr/bin/env python3
"""Draws Tamrik's icon (a wheel of six cards around a hole) into an .ico file.

usage: draw_icon.py OUT.ico

Every size is drawn from the same shapes with 4 x 4 supersampling, as 32-bit BGRA with alpha.
"""
import math
import struct
import sys

SIZES = (16, 24, 32, 48, 64)
RIM = (0x1F, 0x6F, 0xD6)     # the wheel's body
CARD = (0xF4, 0xF8, 0xFF)    # its cards
GAP_DEGREES = 14.0


def coverage(size, inside):
    """Fraction of each pixel for which inside(u, v) holds, u and v in -1..1."""
    n = 4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    u = ((x + (sx + 0.5) / n) / size) * 2 - 1
                    v = ((y + (sy + 0.5) / n) / size) * 2 - 1
                    hits += inside(u, v)
            row.append(hits / (n * n))
        rows.append(row)
    return rows


def in_body(u, v):
    return u * u + v * v <= 0.97 ** 2


def in_card(u, v):
    r = math.hypot(u, v)
    if not 0.42 <= r <= 0.84:
        return False
    a = math.degrees(math.atan2(v, u)) % 60.0
    return GAP_DEGREES / 2 <= a <= 60.0 - GAP_DEGREES / 2


def draw(size):
    body = coverage(size, in_body)
    card = coverage(size, in_card)
    pixels = []
    for y in range(size):
        for x in range(size):
            b, c = body[y][x], card[y][x]
            colour = [RIM[i] * (1 - c) + CARD[i] * c for i in range(3)]
            alpha = max(b, c)
            pixels.append((round(colour[2]), round(colour[1]), round(colour[0]),
                           round(alpha * 255)))
    return pixels


def icon_entry(size):
    pixels = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for y in reversed(range(size)):  # bottom-up rows
        for x in range(size):
            xor += bytes(pixels[y * size + x])
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # alpha decides; the mask is all visible
    return header + bytes(xor) + mask


def main():
    entries = [icon_entry(s) for s in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(SIZES)))
    offset = 6 + 16 * len(SIZES)
    for s, data in zip(SIZES, entries):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in entries:
        out += data
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
