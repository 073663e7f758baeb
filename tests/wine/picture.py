#!/usr/bin/env python3
"""Pictures of the paper terminal's window, with Python's standard library only.

    picture.py png IN.bmp OUT.png      # the snapshot (talvin-paper --snapshot) as PNG
    picture.py pixel IN.bmp X Y        # RRGGBB of one pixel, (0, 0) top left

As a module: read_bmp(path) -> Picture with .width, .height, .pixel(x, y)
-> 0xRRGGBB; write_png(path, picture).
"""
import struct
import sys
import zlib


class Picture:
    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # top row first, each bytes of R G B

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        r, g, b = self.rows[y][3 * x:3 * x + 3]
        return (r << 16) | (g << 8) | b


def read_bmp(path):
    """An uncompressed 24- or 32-bit BMP, bottom-up or top-down."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(path + ": not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits not in (24, 32) or compression not in (0, 3):
        raise ValueError("%s: %d bits, compression %d: not supported" % (path, bits, compression))
    top_down = height < 0
    height = abs(height)
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(height):
        src = y if top_down else height - 1 - y
        line = data[offset + src * stride: offset + src * stride + width * step]
        row = bytearray(3 * width)
        for x in range(width):
            b, g, r = line[step * x:step * x + 3]
            row[3 * x:3 * x + 3] = bytes((r, g, b))
        rows.append(bytes(row))
    return Picture(width, height, rows)


def write_png(path, picture):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in picture.rows)
    header = struct.pack(">IIBBBBB", picture.width, picture.height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) == 4 and argv[1] == "png":
        write_png(argv[3], read_bmp(argv[2]))
        return 0
    if len(argv) == 5 and argv[1] == "pixel":
        p = read_bmp(argv[2]).pixel(int(argv[3]), int(argv[4]))
        print("none" if p is None else "%06X" % p)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
