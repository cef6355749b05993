#!/usr/bin/env python3
"""Reads a PNG with nothing but zlib, checking it strictly, and prints what a
viewer would show, for each file named:

    file NAME
    WIDTH HEIGHT BITS COLOUR_TYPE
    palette R,G,B R,G,B ...      (or: palette none)
    phys X Y UNIT                (or: phys none)
    trns ...                     (only with a tRNS chunk: its bytes)
    bmdp BITS ENTRIES            (only with a bmDP chunk)
    then one line a row, top row first: the palette index of each pixel, its
    grey level, or R,G,B for colour pictures; with --rgb first, R,G,B for
    every pixel (palette entries looked up, grey levels scaled to 0..255).

Any fault (signature, CRC, chunk order, sizes, filter types, extra or missing
data) is a line on stderr, and ends the run with exit status 1."""
import struct
import sys
import zlib


def fail(text):
    sys.stderr.write("png_pixels: " + text + "\n")
    sys.exit(1)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def main(path, rgb):
    sys.stdout.write("file %s\n" % path)
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s: no PNG signature" % path)
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 12 > len(data):
            fail("chunk cut short at %d" % pos)
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if len(body) != n or pos + 12 + n > len(data):
            fail("chunk %r cut short" % kind)
        (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("bad CRC in %r" % kind)
        chunks.append((kind.decode("latin-1"), body))
        pos += 12 + n
    kinds = [k for k, _ in chunks]
    if not kinds or kinds[0] != "IHDR" or kinds[-1] != "IEND" or kinds.count("IEND") != 1:
        fail("chunk order %s" % kinds)
    idats = [i for i, k in enumerate(kinds) if k == "IDAT"]
    if not idats or idats != list(range(idats[0], idats[-1] + 1)):
        fail("IDAT chunks missing or apart: %s" % kinds)
    for k in ("PLTE", "pHYs", "tRNS", "bmDP"):
        if kinds.count(k) > 1 or (k in kinds and kinds.index(k) > idats[0]):
            fail("%s misplaced: %s" % (k, kinds))
    known = {"IHDR", "PLTE", "pHYs", "tRNS", "bmDP", "IDAT", "IEND"}
    if set(kinds) - known:
        fail("unexpected chunks %s" % (set(kinds) - known))
    ihdr = chunks[0][1]
    if len(ihdr) != 13:
        fail("IHDR of %d bytes" % len(ihdr))
    width, height, bits, ctype, comp, filt, interlace = struct.unpack(">IIBBBBB", ihdr)
    if width == 0 or height == 0 or comp or filt or interlace:
        fail("IHDR %r" % (struct.unpack(">IIBBBBB", ihdr),))
    if (ctype, bits) not in [(3, 1), (3, 2), (3, 4), (3, 8), (2, 8), (0, 1), (0, 2), (0, 4), (0, 8)]:
        fail("colour type %d with %d bits" % (ctype, bits))
    palette = None
    if "PLTE" in kinds:
        body = dict(chunks)["PLTE"]
        if len(body) % 3 or not body or len(body) // 3 > (1 << bits if ctype == 3 else 256):
            fail("PLTE of %d bytes" % len(body))
        palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
    if ctype == 3 and palette is None:
        fail("palette picture without PLTE")
    if ctype == 0 and palette is not None:
        fail("grey picture with PLTE")
    trns = dict(chunks).get("tRNS")
    if trns is not None:
        if "PLTE" in kinds and kinds.index("tRNS") < kinds.index("PLTE"):
            fail("tRNS before PLTE")
        if len(trns) != {0: 2, 2: 6, 3: len(trns)}[ctype] or (ctype == 3 and len(trns) > len(palette)):
            fail("tRNS of %d bytes" % len(trns))
    bmdp = dict(chunks).get("bmDP")
    if bmdp is not None and len(bmdp) != 3:
        fail("bmDP of %d bytes" % len(bmdp))
    phys = dict(chunks).get("pHYs")
    if phys is not None and len(phys) != 9:
        fail("pHYs of %d bytes" % len(phys))
    d = zlib.decompressobj()
    raw = d.decompress(b"".join(b for k, b in chunks if k == "IDAT"))
    if not d.eof or d.unused_data:
        fail("deflate stream not ended, or bytes after it")
    channels = 3 if ctype == 2 else 1
    row_bytes = (width * bits * channels + 7) // 8
    if len(raw) != height * (1 + row_bytes):
        fail("%d bytes of rows, %d expected" % (len(raw), height * (1 + row_bytes)))
    bpp = max(1, bits * channels // 8)
    print(width, height, bits, ctype)
    print("palette", " ".join("%d,%d,%d" % c for c in palette) if palette else "none")
    print("phys", "%d %d %d" % struct.unpack(">IIB", phys) if phys else "none")
    if trns is not None:
        print("trns", " ".join(str(b) for b in trns))
    if bmdp is not None:
        print("bmdp %d %d" % (bmdp[0], bmdp[1] << 8 | bmdp[2]))
    prior = bytearray(row_bytes)
    out = sys.stdout
    for y in range(height):
        at = y * (1 + row_bytes)
        ftype, row = raw[at], bytearray(raw[at + 1:at + 1 + row_bytes])
        if ftype > 4:
            fail("filter type %d in row %d" % (ftype, y))
        if ctype == 3 and ftype != 0:
            fail("palette row %d filtered (%d)" % (y, ftype))
        for i in range(row_bytes):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            row[i] = (row[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[ftype]) & 0xFF
        prior = row
        if ctype == 2:
            out.write(" ".join("%d,%d,%d" % tuple(row[3 * x:3 * x + 3]) for x in range(width)))
        else:
            per = 8 // bits
            vals = []
            for x in range(width):
                v = (row[x // per] >> (8 - bits - (x % per) * bits)) & ((1 << bits) - 1)
                if ctype == 3 and v >= len(palette):
                    fail("index %d beyond the palette in row %d" % (v, y))
                if not rgb:
                    vals.append(str(v))
                elif ctype == 3:
                    vals.append("%d,%d,%d" % palette[v])
                else:
                    g = v * 255 // ((1 << bits) - 1)
                    vals.append("%d,%d,%d" % (g, g, g))
            out.write(" ".join(vals))
        out.write("\n")


if __name__ == "__main__":
    names = sys.argv[1:]
    rgb = names[:1] == ["--rgb"]
    for name in names[1:] if rgb else names:
        main(name, rgb)
