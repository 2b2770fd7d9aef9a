#!/usr/bin/env python3
"""Writes the picture readers' hard-case seeds into seeds/picture_readers: PNG of 1, 2 and 16
bits with transparency (tRNS or an alpha channel), plain PNG with rows in every filter and
image data in many chunks, and TIFF in big-endian byte order and with
two directories, and both with a colour profile, an orientation and a resolution. Python's
standard library only (zlib for PNG's deflate); the seeds are
committed, this script is how they were made: python3 make_picture_seeds.py

The JPEG seeds with arithmetic coding come from libjpeg through the tool tests' WriteJpeg
(tests/support/tool_fixture.cpp): jpeg_rgb_progressive_arithmetic.jpg is the 33 x 21 RGB
picture of JpegPicturesEqualTheRoutine, jpeg_flat4096_progressive_arithmetic.jpg the flat
4096 x 4096 gray picture of MultiScanJpegMustFillItsCoefficients (210 bytes, refused)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds", "picture_readers")


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, color_type, rows, extra=b""):
    """rows: each row's packed bytes, without the filter byte (filter 0 on every row)."""
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def pngs():
    # 1-bit gray, 11 columns (a partial last byte), the 1 samples transparent.
    rows = [bytes([0b10110010 ^ (y * 37 & 0xFF), 0b01100000]) for y in range(5)]
    write("png1_gray_trns.png", png(11, 5, 1, 0, rows, png_chunk(b"tRNS", b"\x00\x01")))
    # 2-bit palette of four colours, two of them partly transparent.
    palette = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255])
    rows = [bytes([(0b00011011 + y) & 0xFF, 0b11100100, 0b01000000]) for y in range(6)]
    write("png2_palette_trns.png",
          png(9, 6, 2, 3, rows, png_chunk(b"PLTE", palette) + png_chunk(b"tRNS", b"\xff\x80\x00")))
    # 16-bit RGB with one transparent colour.
    rows = [b"".join(struct.pack(">HHH", (x * 9000 + y) & 0xFFFF, 65535 - x * 4000, y * 257)
                     for x in range(4)) for y in range(3)]
    write("png16_rgb_trns.png",
          png(4, 3, 16, 2, rows, png_chunk(b"tRNS", struct.pack(">HHH", 0, 65535, 0))))
    # 16-bit gray with alpha.
    rows = [b"".join(struct.pack(">HH", x * 20000 + y, 65535 - y * 30000) for x in range(3))
            for y in range(3)]
    write("png16_gray_alpha.png", png(3, 3, 16, 4, rows))


def png_all_filters(width, height, depth, color_type, rows, after=b""):
    """Row y stored with filter y % 5 (the bytes are taken as filtered differences), the image
    data cut into IDAT chunks of 16 bytes, `after` between them and IEND."""
    raw = b"".join(bytes([y % 5]) + row for y, row in enumerate(rows))
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)
    stream = zlib.compress(raw, 9)
    idat = b"".join(png_chunk(b"IDAT", stream[i:i + 16]) for i in range(0, len(stream), 16))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + idat + after +
            png_chunk(b"IEND", b""))


def plain_pngs():
    # Rows in every filter, image data in many chunks: 8-bit RGBA with a text chunk after the
    # rows, 16-bit RGB.
    rows = [bytes((x * 37 + y * 11) & 0xFF for x in range(7 * 4)) for y in range(6)]
    write("png8_rgba_all_filters.png",
          png_all_filters(7, 6, 8, 6, rows, png_chunk(b"tEXt", b"Comment\x00after")))
    rows = [bytes((x * 53 + y * 7) & 0xFF for x in range(5 * 6)) for y in range(5)]
    write("png16_rgb_all_filters.png", png_all_filters(5, 5, 16, 2, rows))


def icc_profile():
    """The smallest profile libpng accepts for RGB: a 132-byte header and an empty tag table."""
    header = bytearray(132)
    struct.pack_into(">I", header, 0, 132)
    header[8:12] = b"\x02\x10\x00\x00"
    header[12:24] = b"mntrRGB XYZ "
    header[36:40] = b"acsp"
    struct.pack_into(">iii", header, 68, 63190, 65536, 54061)  # the D50 white point
    return bytes(header)


def exif_orientation(orientation):
    return b"II*\x00\x08\x00\x00\x00\x01\x00" + struct.pack("<HHIHH", 0x0112, 3, 1,
                                                            orientation, 0) + b"\x00" * 4


def png_with_metadata():
    # 8-bit RGB with a profile, 300 x 150 dpi and an EXIF orientation of 6.
    rows = [bytes((x * 40 + y * 3 + c * 90) & 0xFF for x in range(4) for c in range(3))
            for y in range(3)]
    extra = (png_chunk(b"iCCP", b"ICC profile\x00\x00" + zlib.compress(icc_profile())) +
             png_chunk(b"pHYs", struct.pack(">IIB", 11811, 5906, 1)) +
             png_chunk(b"eXIf", exif_orientation(6)))
    write("png8_rgb_metadata.png", png(4, 3, 8, 2, rows, extra))


def tiff(order, directories):
    """directories: each a list of (tag, type, values) and its strip bytes, one strip each."""
    data = bytearray(b"MM\x00\x2a" if order == ">" else b"II\x2a\x00")
    data += b"\x00\x00\x00\x00"  # first directory offset, patched below
    link = 4
    sizes = {3: 2, 4: 4, 5: 8, 7: 1}
    for entries, strip in directories:
        strip_at = len(data)
        data += strip
        if len(data) % 2:
            data += b"\x00"
        entries = sorted(entries + [(273, 4, [strip_at]), (279, 4, [len(strip)])])
        ifd_at = len(data)
        struct.pack_into(order + "I", data, link, ifd_at)
        data += struct.pack(order + "H", len(entries))
        values_at = ifd_at + 2 + 12 * len(entries) + 4
        overflow = bytearray()
        for tag, kind, values in entries:
            fmt = {3: "H", 4: "I", 5: "II", 7: "B"}[kind]
            packed = b"".join(struct.pack(order + fmt, *(v if kind == 5 else (v,)))
                              for v in values)
            if len(packed) <= 4:
                field = packed.ljust(4, b"\x00")
            else:
                field = struct.pack(order + "I", values_at + len(overflow))
                overflow += packed
            data += struct.pack(order + "HHI", tag, kind, len(values)) + field
        link = len(data)
        data += b"\x00\x00\x00\x00"
        data += overflow
    return bytes(data)


def tiff_fields(width, height, bits, samples, photometric, extra=None):
    fields = [(256, 3, [width]), (257, 3, [height]), (258, 3, [bits] * samples),
              (259, 3, [1]), (262, 3, [photometric]), (277, 3, [samples]),
              (278, 3, [height]), (284, 3, [1])]
    if extra:
        fields.append((338, 3, [extra]))
    return fields


def tiffs():
    # Big-endian 16-bit RGB: the samples themselves in big-endian order.
    strip = b"".join(struct.pack(">HHH", x * 300 + y, 65535 - x, y * 1000)
                     for y in range(3) for x in range(5))
    write("tiff16_rgb_big_endian.tif", tiff(">", [(tiff_fields(5, 3, 16, 3, 2), strip)]))
    # Big-endian 8-bit gray with alpha.
    strip = bytes((x * 50 + y * 7) & 0xFF for y in range(4) for x in range(2 * 3))
    write("tiff8_gray_alpha_big_endian.tif",
          tiff(">", [(tiff_fields(3, 4, 8, 2, 1, extra=2), strip)]))
    # Little-endian 8-bit RGBA with associated alpha, a profile, an orientation of 8 and a
    # resolution of 72 x 96 pixels per centimetre.
    strip = bytes((x * 60 + y * 5 + c * 30) & 0xFF for y in range(2) for x in range(3)
                  for c in range(4))
    fields = tiff_fields(3, 2, 8, 4, 2, extra=1) + [
        (274, 3, [8]), (282, 5, [(72, 1)]), (283, 5, [(96, 1)]), (296, 3, [3]),
        (34675, 7, list(icc_profile()))]
    write("tiff8_rgba_associated_metadata.tif", tiff("<", [(fields, strip)]))
    # Two directories: an 8-bit gray page, then a 16-bit RGB one.
    first = bytes(range(0, 96, 4))
    second = b"".join(struct.pack("<HHH", x, x * 2, x * 3) for x in range(4))
    write("tiff_two_directories.tif",
          tiff("<", [(tiff_fields(6, 4, 8, 1, 1), first), (tiff_fields(2, 2, 16, 3, 2), second)]))
    # Two directories, big-endian, the second of them smaller.
    write("tiff_two_directories_big_endian.tif",
          tiff(">", [(tiff_fields(4, 2, 8, 3, 2), bytes(range(24))),
                     (tiff_fields(1, 1, 8, 1, 1), b"\x7f")]))


if __name__ == "__main__":
    pngs()
    plain_pngs()
    png_with_metadata()
    tiffs()
