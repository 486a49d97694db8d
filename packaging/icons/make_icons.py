#!/usr/bin/env python3
"""Derives the installed icons from the window's own 32x32 icon.

The window carries its icon as an XPM (src/application/zufallssequenzen.xpm);
desktops want PNG or SVG in the hicolor theme. This script writes, next to
itself, the same picture as PNG at 32, 64, 128 and 256 pixels (each pixel
repeated, so the larger ones stay crisp) and as an SVG of one rectangle per
run of equal pixels. Run it again whenever the XPM changes; the packaging
test fails while the files here differ from what it writes.

Usage: make_icons.py [XPM [OUTDIR]]
"""

import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_XPM = os.path.join(HERE, "..", "..", "src", "application", "zufallssequenzen.xpm")
SIZES = (32, 64, 128, 256)


def read_xpm(path):
    """Returns (width, height, rows of (r, g, b, a) tuples)."""
    with open(path, encoding="ascii") as f:
        strings = re.findall(r'"([^"]*)"', re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S))
    width, height, colours, per_pixel = (int(v) for v in strings[0].split()[:4])
    palette = {}
    for line in strings[1 : 1 + colours]:
        key, rest = line[:per_pixel], line[per_pixel:].split()
        value = rest[rest.index("c") + 1]
        if value.lower() == "none":
            palette[key] = (0, 0, 0, 0)
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            palette[key] = tuple(int(value[i : i + 2], 16) for i in (1, 3, 5)) + (255,)
        else:
            raise SystemExit(f"{path}: colour {value!r} is not #RRGGBB or None")
    rows = []
    for line in strings[1 + colours : 1 + colours + height]:
        rows.append([palette[line[i : i + per_pixel]] for i in range(0, width * per_pixel, per_pixel)])
    return width, height, rows


def png(width, height, rows, scale):
    """An 8-bit RGBA PNG, each source pixel a scale x scale square."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = bytearray()
    for row in rows:
        line = b"".join(bytes(pixel) * scale for pixel in row)
        for _ in range(scale):
            raw += b"\0" + line
    header = struct.pack(">IIBBBBB", width * scale, height * scale, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def svg(width, height, rows):
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>\n',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" shape-rendering="crispEdges">\n',
    ]
    for y, row in enumerate(rows):
        x = 0
        while x < width:
            run = 1
            while x + run < width and row[x + run] == row[x]:
                run += 1
            r, g, b, a = row[x]
            if a:
                parts.append(f'<rect x="{x}" y="{y}" width="{run}" height="1" fill="#{r:02x}{g:02x}{b:02x}"/>\n')
            x += run
    parts.append("</svg>\n")
    return "".join(parts)


def main():
    xpm = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_XPM
    out = sys.argv[2] if len(sys.argv) > 2 else HERE
    width, height, rows = read_xpm(xpm)
    if (width, height) != (32, 32):
        raise SystemExit(f"{xpm}: {width}x{height}, expected 32x32")
    for size in SIZES:
        with open(os.path.join(out, f"zufallssequenzen-{size}.png"), "wb") as f:
            f.write(png(width, height, rows, size // width))
    with open(os.path.join(out, "zufallssequenzen.svg"), "w", encoding="ascii") as f:
        f.write(svg(width, height, rows))


if __name__ == "__main__":
    main()
