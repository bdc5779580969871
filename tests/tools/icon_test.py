#!/usr/bin/env python3
"""The suite's icon is drawn with its transparency.

Each frame of each icon file is read the way the shell reads it (a PNG frame, or a bitmap with its
alpha channel and AND mask) and its four corners, outside the rounded tile, must be see-through
while its middle is solid. An icon whose every pixel is opaque shows black corners in the
notification area, the title bar and the uninstaller.

    icon_test.py ICON.ico [ICON.ico ...]
"""
import struct
import sys
import unittest
import zlib

ICONS = sys.argv[1:]
# The sizes the shell asks for at 100-250 % in the notification area, title bars, Alt+Tab, Explorer.
SIZES = {16, 20, 24, 32, 40, 48, 64, 256}


def png_pixels(data):
    """(width, height, alpha(x, y)) of an 8-bit RGBA PNG, filters undone."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat, w = 8, b'', 0
    while at < len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack_from('>IIBB', body)
            if (depth, colour) != (8, 6):
                raise AssertionError(f'PNG frame is not 8-bit RGBA (depth {depth}, colour type {colour})')
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw, stride = zlib.decompress(idat), w * 4
    rows, prior = [], bytearray(stride)
    for y in range(h):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b, c = prior[i], prior[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        prior = row
    return w, h, lambda x, y: rows[y][x * 4 + 3], None


def bitmap_pixels(data):
    """(width, height, alpha(x, y), masked(x, y)) of an icon bitmap; alpha is None below 32 bits."""
    size, w, h2, planes, bits = struct.unpack_from('<IiiHH', data)
    h = h2 // 2
    colours = struct.unpack_from('<I', data, 32)[0] or (1 << bits if bits <= 8 else 0)
    pixels = size + 4 * colours
    stride = (w * bits + 31) // 32 * 4
    mask_at, mask_stride = pixels + stride * h, (w + 31) // 32 * 4

    def masked(x, y):  # rows are stored bottom-up
        return bool(data[mask_at + (h - 1 - y) * mask_stride + x // 8] & (0x80 >> (x % 8)))

    if bits != 32:
        return w, h, None, masked
    return w, h, lambda x, y: data[pixels + (h - 1 - y) * stride + x * 4 + 3], masked


def frames(path):
    with open(path, 'rb') as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from('<HHH', data)
    assert (reserved, kind) == (0, 1), f'{path}: not an icon file'
    for i in range(count):
        w, h, _, _, _, bits, length, offset = struct.unpack_from('<BBBBHHII', data, 6 + 16 * i)
        body = data[offset:offset + length]
        read = png_pixels if body[:4] == b'\x89PNG' else bitmap_pixels
        fw, fh, alpha, masked = read(body)
        assert (fw, fh) == (w or 256, h or 256), f'{path}: frame {i} says {w} x {h}, holds {fw} x {fh}'
        yield fw, bits, alpha, masked


class IconFrames(unittest.TestCase):
    def test_every_frame_has_see_through_corners_and_a_solid_middle(self):
        for path in ICONS:
            seen = set()
            for size, bits, alpha, masked in frames(path):
                seen.add(size)
                corners = [(0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)]
                middle = (size // 2, size // 2)
                with self.subTest(icon=path, size=size, bits=bits):
                    if alpha is not None:
                        # A rounded corner reduced to 16 pixels keeps a trace of colour; a few
                        # steps of 255 are invisible on any background.
                        self.assertTrue(all(alpha(x, y) <= 8 for x, y in corners),
                                        [alpha(x, y) for x, y in corners])
                        self.assertEqual(alpha(*middle), 255)
                    if masked is not None:
                        # Drawn through the mask (low colour, some shell paths), the same corners.
                        self.assertTrue(all(masked(x, y) for x, y in corners))
                        self.assertFalse(masked(*middle))
            self.assertEqual(seen, SIZES, path)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
