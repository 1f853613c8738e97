#!/usr/bin/env python3
"""Checks the demo host's back-buffer picture: the logo's pixels in the top-left corner, the last
clear colour everywhere else. The demo draws its mesh into a frame buffer of its own, never into
the screen, so the picture holds nothing else on a device that rasterises (Wine's Direct3D 11)
as on one that does not (the software device).

    check_backbuffer.py BACKBUFFER.png LOGO.png R,G,B[,A] [--tolerance N]

Reads 8-bit RGB, RGBA, grey and grey-alpha PNG files (not interlaced) with the standard library
only. Exit code 0 when the picture holds what it must, 1 with the first differences otherwise.
"""
import argparse
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at, idat, header = 8, [], None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise ValueError(f"{path}: no header")
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"{path}: only 8-bit, non-interlaced grey/RGB(A) PNG files are read")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line

    def pixel(x, y):
        v = rows[y][x * channels:(x + 1) * channels]
        if channels == 1:
            return (v[0], v[0], v[0], 255)
        if channels == 2:
            return (v[0], v[0], v[0], v[1])
        if channels == 3:
            return (v[0], v[1], v[2], 255)
        return tuple(v)

    return width, height, pixel


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("backbuffer")
    parser.add_argument("logo")
    parser.add_argument("clear", help="the last clear colour as R,G,B or R,G,B,A (0-255)")
    parser.add_argument("--tolerance", type=int, default=1)
    args = parser.parse_args()
    clear = [int(v) for v in args.clear.split(",")]
    if len(clear) == 3:
        clear.append(255)
    bw, bh, back = read_png(args.backbuffer)
    lw, lh, logo = read_png(args.logo)
    if lw > bw or lh > bh:
        print(f"check_backbuffer: the picture ({bw}x{bh}) is smaller than the logo ({lw}x{lh})")
        return 1
    wrong = []

    def close(a, b):
        return all(abs(x - y) <= args.tolerance for x, y in zip(a, b))

    for y in range(bh):
        for x in range(bw):
            got = back(x, y)
            want = logo(x, y) if x < lw and y < lh else tuple(clear)
            if not close(got, want):
                wrong.append((x, y, got, want))
    if wrong:
        print(f"check_backbuffer: {len(wrong)} of {bw * bh} pixels differ; the first:")
        for x, y, got, want in wrong[:8]:
            print(f"  ({x}, {y}): {got}, expected {want} ({'logo' if x < lw and y < lh else 'clear colour'})")
        return 1
    print(f"check_backbuffer: {bw}x{bh} picture holds the {lw}x{lh} logo in its corner and the clear colour "
          f"{tuple(clear)} elsewhere")
    return 0


if __name__ == "__main__":
    sys.exit(main())
