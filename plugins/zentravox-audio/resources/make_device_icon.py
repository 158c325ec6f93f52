#!/usr/bin/env python3
"""Draws the virtual microphone's device icon (a microphone on a rounded tile) as a PNG.

Usage: make_device_icon.py <size> <out.png>. Only the standard library: the build turns the PNGs into
DeviceIcon.icns with png2icns.
"""
import math
import struct
import sys
import zlib


def inside_round_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(u, v):
    """Colour at (u, v) in the unit square, as RGBA."""
    if not inside_round_rect(u, v, 0.04, 0.04, 0.96, 0.96, 0.2):
        return (0, 0, 0, 0)
    shade = int(40 + 50 * v)
    tile = (shade, 70 + shade // 2, 160, 255)
    white = (245, 245, 250, 255)
    # Capsule head, its holder arc, the stand and the foot.
    if inside_round_rect(u, v, 0.38, 0.16, 0.62, 0.58, 0.12):
        return white
    r = math.hypot(u - 0.5, v - 0.46)
    if 0.19 <= r <= 0.23 and v >= 0.46:
        return white
    if 0.48 <= u <= 0.52 and 0.68 <= v <= 0.80:
        return white
    if 0.36 <= u <= 0.64 and 0.78 <= v <= 0.82:
        return white
    return tile


def png(size):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            row.extend(pixel((x + 0.5) / size, (y + 0.5) / size))
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    size = int(sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        out.write(png(size))
