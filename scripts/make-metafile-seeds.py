#!/usr/bin/env python3
"""Writes the fuzz seeds of the metafile family: small enhanced metafiles (fuzz/seeds/emf)
and placeable Windows Metafiles (fuzz/seeds/wmf), each using a group of the records the
player draws, so that mutations start from every kind of record.
Usage: scripts/make-metafile-seeds.py"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RED, GREEN, BLUE = 0x0000FF, 0x00FF00, 0xFF0000


def rec(t, *words):
    body = b"".join(struct.pack("<I", w & 0xFFFFFFFF) for w in words)
    return struct.pack("<II", t, 8 + len(body)) + body


def raw(t, body):
    body += b"\0" * (-len(body) % 4)
    return struct.pack("<II", t, 8 + len(body)) + body


def emf(records, bounds=(0, 0, 32, 24), handles=8):
    l, t, r, b = bounds
    body = b"".join(records)
    eof = rec(14, 0, 16, 20)
    total = 88 + len(body) + len(eof)
    return struct.pack("<II4i4iIIIIHHIIIiiii", 1, 88, l, t, r, b, l * 26, t * 26, r * 26, b * 26,
                       0x464D4520, 0x10000, total, len(records) + 2, handles, 0, 0, 0, 0, 1024,
                       768, 270, 203) + body + eof


def dib(w, h, bpp, pixels, palette=b""):
    colours = len(palette) // 4
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, len(pixels), 0, 0, colours, 0), \
        palette + b"", pixels


def stretch(x, y, cx, cy, info, bits, kind=81):
    if kind == 81:
        fixed = struct.pack("<4i6iIIIIIIii", 0, 0, 0, 0, x, y, 0, 0, 2, 2, 80, len(info), 80 + len(info),
                            len(bits), 0, 0x00CC0020, cx, cy)
    else:  # bitblt
        fixed = struct.pack("<4i4iIii6fIIIIII", 0, 0, 0, 0, x, y, cx, cy, 0x00CC0020, 0, 0,
                            1, 0, 0, 1, 0, 0, 0xFFFFFF, 0, 100, len(info), 100 + len(info), len(bits))
    return raw(kind, fixed + info + bits)


def emf_seeds():
    header, pal, px = dib(2, 2, 8, bytes([0, 1, 0, 0, 1, 0, 0, 0]),
                          bytes([0, 0, 255, 0, 255, 0, 0, 0]))
    info = header + pal
    text = "Logo"
    string = text.encode("utf-16-le")
    ext = struct.pack("<4iIff", 0, 0, 0, 0, 1, 1.0, 1.0)
    ext += struct.pack("<iiIIIiiiiI", 4, 20, len(text), 76, 2, 0, 0, 32, 24, 76 + len(string))
    ext += string + struct.pack("<%di" % len(text), *[6] * len(text))
    font = struct.pack("<I5i8B", 2, -12, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0)
    font += "Arial".encode("utf-16-le").ljust(64, b"\0")
    seeds = {
        "shapes.emf": [rec(39, 1, 0, RED, 0), rec(37, 1), rec(38, 2, 0, 2, 0, BLUE), rec(37, 2),
                       rec(43, 1, 1, 15, 11), rec(42, 16, 1, 31, 11), rec(44, 1, 12, 15, 23, 4, 4),
                       rec(45, 16, 12, 31, 23, 31, 12, 16, 23), rec(46, 16, 12, 31, 23, 16, 12, 31, 23),
                       rec(47, 1, 1, 31, 23, 31, 1, 1, 1)],
        "polys.emf": [rec(39, 1, 2, GREEN, 3), rec(37, 1), rec(19, 2),
                      rec(86, 0, 0, 0, 0, 3, 0x00000002, 0x0014001E, 0x00160004),
                      rec(87, 0, 0, 0, 0, 3, 0x00010001, 0x0001001E, 0x0016001E),
                      rec(91, 0, 0, 0, 0, 2, 6, 3, 3, 0x00000000, 0x0000000A, 0x000A0000,
                          0x000C000C, 0x000C0014, 0x0014000C),
                      rec(85, 0, 0, 0, 0, 4, 0x00000000, 0x00100008, 0x00000010, 0x00100018),
                      rec(27, 2, 2), rec(54, 30, 22), rec(88, 0, 0, 0, 0, 3, 0x00040004, 0x00040008,
                                                          0x0002000C)],
        "paths.emf": [rec(95, 1, 0, 0, 0, 0, 0x00012200, 3, 0, RED, 0, 0), rec(37, 1),
                      rec(59), rec(27, 2, 2), rec(54, 30, 2), rec(54, 16, 22), rec(61), rec(60),
                      rec(63), rec(59), rec(43, 4, 4, 28, 20), rec(60), rec(67), rec(42, 0, 0, 32, 24),
                      rec(68)],
        "transforms.emf": [rec(17, 8), rec(9, 64, 48), rec(11, 32, 24), rec(10, 0, 0), rec(12, 0, 0),
                           rec(33), rec(35, 0x3F800000, 0x3E800000, 0, 0x3F800000, 0x40000000, 0),
                           rec(36, 0x3F000000, 0, 0, 0x3F000000, 0, 0, 2), rec(43, 0, 0, 40, 30),
                           rec(34, 0xFFFFFFFF), rec(30, 2, 2, 20, 20), rec(29, 4, 4, 8, 8),
                           rec(42, 0, 0, 64, 48), rec(20, 7), rec(43, 10, 10, 50, 40)],
        "bitmaps.emf": [stretch(0, 0, 16, 12, info, px), stretch(16, 0, 16, 12, info, px, kind=76),
                        raw(94, struct.pack("<IIIIII", 3, 0, 32, len(info), 32 + len(info), len(px))
                            + info + px), rec(37, 3), rec(43, 0, 12, 32, 24)],
        "text.emf": [raw(82, font), rec(37, 2), rec(22, 24), rec(24, BLUE), rec(25, GREEN),
                     rec(18, 2), raw(84, ext)],
    }
    for name, records in seeds.items():
        with open(os.path.join(ROOT, "fuzz/seeds/emf", name), "wb") as f:
            f.write(emf(records))


def wrec(fn, *params):
    return struct.pack("<IH", 3 + len(params), fn) + b"".join(
        struct.pack("<H", p & 0xFFFF) for p in params)


def wmf(records, objects=6, box=(0, 0, 320, 240), inch=960):
    body = b"".join(records) + struct.pack("<IH", 3, 0)
    head = struct.pack("<HHHIHIH", 1, 9, 0x300, 9 + len(body) // 2, objects, 64, 0)
    l, t, r, b = box
    p = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, l, t, r, b, inch, 0)
    s = 0
    for i in range(0, 20, 2):
        s ^= struct.unpack_from("<H", p, i)[0]
    return p + struct.pack("<H", s) + head + body


def wmf_seeds():
    start = [wrec(0x020B, 0, 0), wrec(0x020C, 240, 320)]
    red = [wrec(0x02FC, 0, RED, 0, 0), wrec(0x012D, 0), wrec(0x02FA, 0, 3, 0, BLUE & 0xFFFF,
                                                            BLUE >> 16), wrec(0x012D, 1)]
    font = struct.pack("<5h8B", -40, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + b"Times New Roman\0"
    bmp = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0) + bytes(
        [0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])
    seeds = {
        "shapes.wmf": start + red + [wrec(0x041B, 100, 150, 10, 10), wrec(0x0418, 100, 310, 10, 160),
                                     wrec(0x061C, 20, 20, 230, 150, 110, 10),
                                     wrec(0x0817, 230, 160, 110, 310, 230, 310, 110, 160),
                                     wrec(0x081A, 110, 160, 230, 310, 230, 310, 110, 160),
                                     wrec(0x0830, 230, 310, 110, 160, 230, 310, 110, 160)],
        "polys.wmf": start + red + [wrec(0x0106, 2), wrec(0x0324, 3, 10, 10, 300, 10, 150, 200),
                                    wrec(0x0325, 3, 10, 230, 300, 230, 150, 120),
                                    wrec(0x0538, 2, 3, 3, 0, 0, 50, 0, 0, 50, 60, 60, 90, 60, 60, 90),
                                    wrec(0x0214, 5, 5), wrec(0x0213, 235, 315)],
        "text_in_a_font.wmf": start + [struct.pack("<IH", 3 + len(font) // 2, 0x02FB) + font, wrec(0x012D, 0),
                             wrec(0x0209, RED, 0), wrec(0x012E, 24), wrec(0x0102, 1),
                             wrec(0x0521, 4, 0x6F4C, 0x6F67, 100, 20),
                             wrec(0x0A32, 200, 20, 4, 0, 0x6F4C, 0x6F67, 20, 20, 20, 20)],
        "bitmap.wmf": start + [struct.pack("<IH", 3 + 11 + len(bmp) // 2, 0x0F43) +
                               struct.pack("<11H", 0x0020, 0x00CC, 0, 2, 2, 0, 0, 240, 320, 0, 0) + bmp,
                               wrec(0x0416, 200, 300, 20, 20), wrec(0x001E), wrec(0x0104, 7),
                               wrec(0x041B, 150, 150, 50, 50), wrec(0x0127, 0xFFFF)],
    }
    for name, records in seeds.items():
        with open(os.path.join(ROOT, "fuzz/seeds/wmf", name), "wb") as f:
            f.write(wmf(records))


emf_seeds()
wmf_seeds()
