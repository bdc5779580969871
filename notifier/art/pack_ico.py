#!/usr/bin/env python3
"""Packs drawn frames into an icon file the way the shell reads one with its transparency.

Every frame up to 64 pixels is a 32-bit bitmap whose alpha channel carries the rounded corners and
soft edges, with an AND mask that agrees with it (set where the frame is mostly transparent), for
whatever draws an icon through its mask; the 256-pixel frame is the PNG itself, as Windows takes it.
Frames arrive as PNG files; their pixels are read through ImageMagick as raw RGBA.

    pack_ico.py OUT.ico FRAME.png [FRAME.png ...]
"""
import struct
import subprocess
import sys


def rgba(path):
    size = subprocess.run(['/usr/bin/identify', '-format', '%w %h', path], check=True,
                          capture_output=True, text=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    raw = subprocess.run(['/usr/bin/convert', path, '-depth', '8', 'RGBA:-'], check=True,
                         capture_output=True).stdout
    if len(raw) != w * h * 4:
        sys.exit(f'{path}: {len(raw)} bytes of pixels for {w} x {h}')
    return w, h, raw


def bitmap_frame(w, h, raw):
    header = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_stride = (w + 31) // 32 * 4
    colour, mask = bytearray(), bytearray()
    for y in range(h - 1, -1, -1):  # bitmaps run bottom-up
        bits = bytearray(mask_stride)
        for x in range(w):
            r, g, b, a = raw[(y * w + x) * 4:(y * w + x) * 4 + 4]
            colour += bytes((b, g, r, a))
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def main():
    out, frames = sys.argv[1], sys.argv[2:]
    images = []
    for path in frames:
        w, h, raw = rgba(path)
        if w == 256:
            with open(path, 'rb') as f:
                data = f.read()
        else:
            data = bitmap_frame(w, h, raw)
        images.append((w, h, data))
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for w, h, data in images:
        directory += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    with open(out, 'wb') as f:
        f.write(directory + body)


if __name__ == '__main__':
    main()
