#!/usr/bin/env python3
"""Draws the dialog header's tool picture MAP_TOOLS.png: a red tool box with a spanner,
48 x 47 pixels, 24 bits per pixel. The bottom-left pixel holds the background colour, which
a transparent picture leaves out. Run it from this folder; the PNG is committed."""
import struct
import zlib

W, H = 48, 47
KEY = (255, 0, 255)
px = [[KEY for _ in range(W)] for _ in range(H)]


def rect(x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(H, y1 + 1)):
        for x in range(max(0, x0), min(W, x1 + 1)):
            px[y][x] = c


def frame(x0, y0, x1, y1, c):
    rect(x0, y0, x1, y0, c)
    rect(x0, y1, x1, y1, c)
    rect(x0, y0, x0, y1, c)
    rect(x1, y0, x1, y1, c)


DARK = (96, 16, 16)
RED = (200, 40, 36)
LIGHT = (236, 96, 80)
STEEL = (150, 156, 170)
STEEL_DARK = (70, 74, 86)
BRASS = (230, 190, 60)

# Spanner lying behind the box, from upper left to the handle.
for i in range(26):
    x, y = 6 + i, 4 + i // 2
    rect(x, y, x + 1, y + 2, STEEL)
    px[y + 3][x] = STEEL_DARK
rect(3, 1, 9, 6, STEEL)
rect(5, 2, 7, 3, KEY)  # the jaw's opening
frame(3, 1, 9, 6, STEEL_DARK)
rect(5, 1, 7, 1, KEY)

# Handle: an arch over the lid.
frame(15, 11, 32, 19, DARK)
rect(16, 12, 31, 13, (60, 60, 64))
rect(18, 14, 29, 19, KEY)
rect(16, 14, 17, 19, (60, 60, 64))
rect(30, 14, 31, 19, (60, 60, 64))

# Body and lid.
rect(3, 19, 44, 43, RED)
rect(3, 19, 44, 21, LIGHT)
rect(3, 27, 44, 28, DARK)
frame(3, 19, 44, 43, DARK)
rect(4, 42, 43, 42, (150, 28, 26))
# Latch.
rect(21, 25, 26, 31, BRASS)
frame(21, 25, 26, 31, (120, 90, 20))

raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in px)


def chunk(tag, data):
    return (struct.pack(">I", len(data)) + tag + data
            + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))


png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw, 9))
       + chunk(b"IEND", b""))
with open("MAP_TOOLS.png", "wb") as f:
    f.write(png)
