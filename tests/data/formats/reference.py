#!/usr/bin/env python3
"""Reference pictures for the format tests, and how an independent decoder
reads them.

  reference.py make DIR      writes pictures made by Pillow, by ImageMagick's
                             convert and by hand (escapes and header forms the
                             two tools do not write) into DIR, and for each
                             picture P a dump P.rgba of Pillow's decoding
  reference.py dump FILE...  writes FILE.rgba for each file (WBMP files are
                             decoded by ImageMagick, which Pillow cannot)

A dump is "<width> <height>\\n" followed by width * height RGBA quadruples,
top row first.
"""
import os
import struct
import subprocess
import sys

from PIL import Image

W, H = 37, 23


def source(width=None):
    width = width or W
    im = Image.new("RGB", (width, H))
    px = im.load()
    for y in range(H):
        for x in range(width):
            px[x, y] = ((x * 7 + y * 3) % 256, (x * 13 + 40) % 256, (y * 11 + x * 5) % 256)
    return im


def source_rgba():
    im = source().convert("RGBA")
    px = im.load()
    for y in range(H):
        for x in range(W):
            r, g, b, _ = px[x, y]
            px[x, y] = (r, g, b, (x * 17 + y * 29) % 256)
    return im


def write_dump(path, rgba):
    with open(path + ".rgba", "wb") as f:
        f.write(b"%d %d\n" % rgba.size)
        f.write(rgba.tobytes())


# Pillow 9.4's BMP run-length decoder reads four bytes for a delta escape and
# drops the last pixel of an odd RLE4 absolute run, so the hand-made files
# that use those escapes are decoded by ImageMagick instead.
IMAGEMAGICK_DUMPS = ("bmp_rle8_escapes.bmp", "bmp_rle4.bmp")


def dump(path):
    if path.lower().endswith(".wbmp") or os.path.basename(path) in IMAGEMAGICK_DUMPS:
        if path.lower().endswith(".wbmp"):
            size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                                  capture_output=True).stdout.split()
            w, h = int(size[0]), int(size[1])
        else:
            w, h = Image.open(path).size
        # convert complains when the end-of-bitmap escape comes before the
        # last row, but decodes the picture.
        raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"],
                             capture_output=True).stdout
        write_dump(path, Image.frombytes("RGBA", (w, h), raw))
        return
    im = Image.open(path)
    im.load()
    write_dump(path, im.convert("RGBA"))


def convert(*args):
    subprocess.run(["convert"] + list(args), check=True)


# ---- hand-made files --------------------------------------------------------

def bmp_file(path, width, height, bpp, compression, palette, data):
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    offset = 14 + 40 + len(pal)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, len(data),
                       2835, 2835, len(palette), 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + pal + data)


def gray16():
    return [(i * 17, 255 - i * 17, (i * 50) % 256) for i in range(16)]


def gray256():
    return [(i, (i * 3) % 256, 255 - i) for i in range(256)]


def rle4(path):
    # 13 x 6: runs, an odd absolute run with its pad byte, a delta that skips
    # the rest of a row, an even absolute run, and the end of the bitmap
    # before the last row.
    data = bytes([
        5, 0x12, 0, 5, 0x34, 0x56, 0x70, 0x00, 3, 0xAB, 0, 0,
        0, 2, 4, 1, 6, 0xCD, 0, 0,
        0, 4, 0x9A, 0xBC, 9, 0xEF, 0, 0,
        13, 0x77, 0, 0,
        0, 1])
    bmp_file(path, 13, 6, 4, 2, gray16(), data)


def rle8(path):
    # 11 x 5: a run, an odd absolute run (padded), a delta across rows, an
    # even absolute run, then the end of the bitmap.
    data = bytes([
        4, 200, 0, 3, 10, 20, 30, 0, 0, 0,
        0, 2, 3, 1, 2, 99, 0, 0,
        0, 4, 1, 2, 3, 4, 7, 250, 0, 0,
        0, 1])
    bmp_file(path, 11, 5, 8, 1, gray256(), data)


def top_down(src, dst):
    b = bytearray(open(src, "rb").read())
    offset = struct.unpack_from("<I", b, 10)[0]
    w, h = struct.unpack_from("<ii", b, 18)
    bpp = struct.unpack_from("<H", b, 28)[0]
    stride = ((w * bpp + 31) // 32) * 4
    rows = [bytes(b[offset + i * stride:offset + (i + 1) * stride]) for i in range(h)]
    b[offset:offset + h * stride] = b"".join(reversed(rows))
    struct.pack_into("<i", b, 22, -h)
    open(dst, "wb").write(b)


def v5_to_v4(src, dst):
    b = bytearray(open(src, "rb").read())
    assert struct.unpack_from("<I", b, 14)[0] == 124
    del b[14 + 108:14 + 124]
    struct.pack_into("<I", b, 14, 108)
    struct.pack_into("<I", b, 10, struct.unpack_from("<I", b, 10)[0] - 16)
    struct.pack_into("<I", b, 2, len(b))
    open(dst, "wb").write(b)


def tga16(path, im):
    w, h = im.size
    px = im.load()
    data = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 16, 0))
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b = px[x, y]
            data += struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
    open(path, "wb").write(data)


def ico4(path, im16):
    # A 4-bit icon with a 16-entry palette and some AND-mask bits set.
    w, h = im16.size
    pal = im16.getpalette()[:48]
    px = im16.load()
    xor_stride = ((w * 4 + 31) // 32) * 4
    and_stride = ((w + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(xor_stride)
        mrow = bytearray(and_stride)
        for x in range(w):
            row[x >> 1] |= (px[x, y] & 15) << (0 if x & 1 else 4)
            if (x + 2 * y) % 7 == 0:
                mrow[x >> 3] |= 0x80 >> (x & 7)
        xor += row
        mask += mrow
    palette = b"".join(bytes((pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0)) for i in range(16))
    info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    body = info + palette + xor + mask
    entry = struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(body), 22)
    open(path, "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + body)


def pcx_planes(path, im16):
    # 16 colours as four planes of one bit, run-length encoded per plane.
    w, h = im16.size
    bpl = (w + 7) // 8
    bpl += bpl & 1
    pal = im16.getpalette()[:48]
    header = bytearray(128)
    header[0:4] = bytes((10, 5, 1, 1))
    struct.pack_into("<HHHHHH", header, 4, 0, 0, w - 1, h - 1, 150, 150)
    header[16:16 + len(pal)] = bytes(pal)
    header[65] = 4
    struct.pack_into("<HH", header, 66, bpl, 1)
    px = im16.load()
    body = bytearray()
    for y in range(h):
        for k in range(4):
            line = bytearray(bpl)
            for x in range(w):
                if (px[x, y] >> k) & 1:
                    line[x >> 3] |= 0x80 >> (x & 7)
            i = 0
            while i < bpl:
                run = 1
                while i + run < bpl and run < 63 and line[i + run] == line[i]:
                    run += 1
                if run > 1 or line[i] >= 0xC0:
                    body.append(0xC0 | run)
                body.append(line[i])
                i += run
    open(path, "wb").write(bytes(header) + bytes(body))


def make(out):
    p = lambda name: os.path.join(out, name)
    src = source()
    rgba = source_rgba()
    src.save(p("src.png"))
    rgba.save(p("src_rgba.png"))
    pal256 = src.quantize(200)
    pal16 = src.quantize(16)
    mono = src.convert("1", dither=Image.Dither.NONE)
    # ImageMagick gets pictures that already have few colours: it then picks
    # the depth by their count, and its own quantizer is slow.
    pal16.save(p("src16.png"))
    src.quantize(64).save(p("src64.png"))
    made = []

    def pil(name, im, **kw):
        im.save(p(name), **kw)
        made.append(name)

    def im_(name, *args, prefix=""):
        convert(*args, prefix + p(name))
        made.append(name)

    # BMP
    pil("bmp1.bmp", mono)
    im_("bmp4.bmp", p("src16.png"), prefix="BMP3:")
    pil("bmp8.bmp", pal256)
    pil("bmp8gray.bmp", src.convert("L"))
    pil("bmp24.bmp", src)
    pil("bmp32.bmp", rgba)
    im_("bmp_rle8.bmp", p("src64.png"), "-compress", "RLE", prefix="BMP3:")
    rle8(p("bmp_rle8_escapes.bmp"))
    made.append("bmp_rle8_escapes.bmp")
    rle4(p("bmp_rle4.bmp"))
    made.append("bmp_rle4.bmp")
    top_down(p("bmp24.bmp"), p("bmp24_topdown.bmp"))
    top_down(p("bmp8.bmp"), p("bmp8_topdown.bmp"))
    made += ["bmp24_topdown.bmp", "bmp8_topdown.bmp"]
    im_("bmp_v5_24.bmp", p("src.png"), prefix="BMP:")
    im_("bmp_v5_32.bmp", p("src_rgba.png"), prefix="BMP:")
    v5_to_v4(p("bmp_v5_32.bmp"), p("bmp_v4_32.bmp"))
    made.append("bmp_v4_32.bmp")
    im_("bmp555.bmp", p("src.png"), "-define", "bmp:subtype=RGB555", prefix="BMP:")
    im_("bmp565.bmp", p("src.png"), "-define", "bmp:subtype=RGB565", prefix="BMP:")
    im_("bmp_core24.bmp", p("src.png"), prefix="BMP2:")
    im_("bmp_core8.bmp", p("src64.png"), prefix="BMP2:")

    # TGA
    pil("tga8map.tga", pal256)
    pil("tga8gray.tga", src.convert("L"))
    pil("tga24.tga", src)
    pil("tga32.tga", rgba)
    pil("tga24rle.tga", src, compression="tga_rle")
    pil("tga8rle.tga", pal256, compression="tga_rle")
    pil("tga8grayrle.tga", src.convert("L"), compression="tga_rle")
    pil("tga32rle_top.tga", rgba, compression="tga_rle", orientation=1)
    pil("tga24_top.tga", src, orientation=1)
    tga16(p("tga16.tga"), src)
    made.append("tga16.tga")
    im_("tga_im_rle.tga", p("src16.png"), "-compress", "RLE")
    im_("tga_im24rle.tga", p("src.png"), "-compress", "RLE")

    # PCX
    pil("pcx1.pcx", mono)
    pil("pcx8.pcx", pal256)
    pil("pcx8gray.pcx", src.convert("L"))
    pil("pcx24.pcx", src)
    im_("pcx_im8.pcx", p("src16.png"))
    im_("pcx_im24.pcx", p("src.png"))
    # Pillow takes a plane to be (width + 7) / 8 bytes long, not the even
    # count the header gives: a width where the two agree.
    pcx_planes(p("pcx4planes.pcx"), source(44).quantize(16))
    made.append("pcx4planes.pcx")

    # ICO
    pil("ico1.ico", mono, format="ICO", sizes=[(W, H)], bitmap_format="bmp")
    pil("ico8.ico", pal256, format="ICO", sizes=[(W, H)], bitmap_format="bmp")
    pil("ico24.ico", src, format="ICO", sizes=[(W, H)], bitmap_format="bmp")
    pil("ico32.ico", rgba, format="ICO", sizes=[(W, H)], bitmap_format="bmp")
    pil("ico_png.ico", rgba, format="ICO", sizes=[(W, H)])
    ico4(p("ico4.ico"), pal16)
    made.append("ico4.ico")
    im_("ico_im.ico", p("src_rgba.png"))

    for name in made:
        dump(p(name))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) >= 2 and sys.argv[1] == "dump":
        for f in sys.argv[2:]:
            dump(f)
    else:
        sys.exit(__doc__)
