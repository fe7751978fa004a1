#!/usr/bin/env python3
"""Decodes an 8-bit RGB or RGBA PNG without libpng, checking its structure on the way.

usage: png_decode.py IN.png OUT.rgba

Checks the signature, every chunk's CRC, IHDR first and IEND last with the IDAT chunks together
between them, and the zlib stream (its Adler-32 included) holding exactly the picture's rows;
undoes the row filters and writes the pixels to OUT.rgba, 4 bytes each (alpha 255 for RGB), rows
top to bottom.
Prints the payload length of each IDAT chunk, one a line. Any fault: a message, exit status 1.
"""
import struct
import sys
import zlib


def fail(message):
    sys.exit("png_decode: " + message)


def chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("no PNG signature")
    at = 8
    while at < len(data):
        if at + 12 > len(data):
            fail("a chunk is cut short")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) != crc:
            fail("bad CRC or length in a %r chunk" % kind)
        yield kind, body
        at += 12 + length


def unfilter(filtered, width, height, bpp):
    stride = width * bpp
    out = bytearray(stride * height)
    above = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = filtered[start]
        row = bytearray(filtered[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 0xFF
        elif kind == 2:
            row = bytearray((a + b) & 0xFF for a, b in zip(row, above))
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + (left + above[i]) // 2) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = row[i - bpp] if i >= bpp else 0
                b = above[i]
                c = above[i - bpp] if i >= bpp else 0
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else b if pb <= pc else c
                row[i] = (row[i] + p) & 0xFF
        elif kind != 0:
            fail("row %d has filter type %d" % (y, kind))
        out[y * stride:(y + 1) * stride] = row
        above = row
    return out


def main():
    if len(sys.argv) != 3:
        fail("usage: png_decode.py IN.png OUT.rgba")
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    order = [(kind, body) for kind, body in chunks(data)]
    kinds = [kind for kind, _ in order]
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or kinds.count(b"IEND") != 1:
        fail("IHDR must come first and IEND last: %r" % kinds)
    idat = [i for i, kind in enumerate(kinds) if kind == b"IDAT"]
    if not idat or idat != list(range(idat[0], idat[-1] + 1)):
        fail("the IDAT chunks must stand together")
    width, height, depth, colour, method, filtering, interlace = struct.unpack(
        ">IIBBBBB", order[0][1])
    if depth != 8 or colour not in (2, 6) or (method, filtering, interlace) != (0, 0, 0):
        fail("not 8-bit RGB or RGBA without interlacing")
    bpp = 3 if colour == 2 else 4
    stream = b"".join(order[i][1] for i in idat)
    inflater = zlib.decompressobj()
    try:
        filtered = inflater.decompress(stream)  # checks the Adler-32 at the end
    except zlib.error as e:
        fail("the zlib stream is damaged: %s" % e)
    if not inflater.eof or inflater.unused_data:
        fail("the zlib stream is cut short, or data follows it")
    if len(filtered) != height * (width * bpp + 1):
        fail("the stream holds %d bytes, not %d" % (len(filtered), height * (width * bpp + 1)))
    pixels = unfilter(filtered, width, height, bpp)
    if bpp == 3:
        rgba = bytearray(width * height * 4)
        for i in range(width * height):
            rgba[4 * i:4 * i + 3] = pixels[3 * i:3 * i + 3]
            rgba[4 * i + 3] = 255
        pixels = rgba
    with open(sys.argv[2], "wb") as f:
        f.write(pixels)
    for i in idat:
        print(len(order[i][1]))


main()
