#!/usr/bin/env python3
"""Checks a screen picture (binary PPM, as grim -t ppm writes it) shows a painted window, not an
empty output, and keeps it as PNG beside it for people to look at.

  picture_check.py PICTURE.ppm
"""
import struct
import sys
import zlib


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit(f"FAIL: {path} is not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise SystemExit(f"FAIL: {path} is cut short")
    return width, height, pixels


def write_png(path, width, height, pixels):
    rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        f.write(chunk(b"IEND", b""))


def main():
    path = sys.argv[1]
    width, height, pixels = read_ppm(path)
    # A painted window has text, icons and a keyboard picture: many colours over the whole
    # output, in each quarter of it.
    for qx in range(2):
        for qy in range(2):
            colours = set()
            for y in range(qy * height // 2, (qy + 1) * height // 2, 3):
                row = y * width * 3
                for x in range(qx * width // 2, (qx + 1) * width // 2, 3):
                    colours.add(pixels[row + x * 3:row + x * 3 + 3])
            if len(colours) < 20:
                raise SystemExit(f"FAIL: quarter {qx},{qy} of the picture has {len(colours)} "
                                 "colours: nothing painted there")
    png = path.rsplit(".", 1)[0] + ".png"
    write_png(png, width, height, pixels)
    print(f"picture {width}x{height} painted; kept as {png}")


if __name__ == "__main__":
    main()
