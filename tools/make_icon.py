#!/usr/bin/env python3
"""Draws Vellorin's 32 x 32 icon (a film frame with a V) and writes it as a
.ico file with one 32-bit image: python3 tools/make_icon.py OUT.ico"""
import struct
import sys

SIZE = 32
TRANSPARENT = (0, 0, 0, 0)
FILM = (40, 44, 52, 255)
HOLE = (236, 236, 236, 255)
PICTURE = (46, 112, 196, 255)
LETTER = (255, 204, 51, 255)


def pixel(x, y):
    if not (1 <= x <= 30 and 3 <= y <= 28):
        return TRANSPARENT
    # Sprocket holes along the top and bottom edges of the film.
    if (4 <= y <= 6 or 25 <= y <= 27) and x % 5 in (2, 3) and 3 <= x <= 28:
        return HOLE
    if not (3 <= x <= 28 and 9 <= y <= 22):
        return FILM
    # A V from (8, 10) and (23, 10) down to (15.5, 21), three pixels wide.
    centre = 15.5
    t = (y - 10) / 11.0
    left = 8 + (centre - 8) * t
    right = 23 - (23 - centre) * t
    if 10 <= y <= 21 and (abs(x - left) <= 1.5 or abs(x - right) <= 1.5):
        return LETTER
    return PICTURE


def main(out):
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up, as bitmaps are stored
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a)
                             for r, g, b, a in (pixel(x, y) for x in range(SIZE))))
    xor = b"".join(rows)
    mask_row_bytes = 4  # 32 bits per row, already a multiple of 4 bytes
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if pixel(x, y)[3] == 0:
                bits |= 1 << (31 - x)
        mask += bits.to_bytes(mask_row_bytes, "big")
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(out, "wb") as f:
        f.write(directory + entry + image)


if __name__ == "__main__":
    main(sys.argv[1])
