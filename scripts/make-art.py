#!/usr/bin/env python3
"""Draws the installer's artwork: icon 100 (16x16 and 32x32, 32-bit with alpha)
and bitmap 101 (the picture at the left of the setup dialog, 8-bit, RLE8).
The outputs are committed; run this again only to change them."""
import math, struct, sys, os

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src', 'res')

TOP = (22, 58, 112)      # deep blue
BOTTOM = (40, 150, 170)  # teal
MARK = (250, 196, 60)    # amber "Z"

def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))

def in_z(x, y, size, inset):
    """A bold Z inside a size x size box with the given inset (fractions of size)."""
    u, v = x / size, y / size
    lo, hi = inset, 1 - inset
    bar = 0.16 * (hi - lo)
    if not (lo <= u <= hi and lo <= v <= hi):
        return False
    if v <= lo + bar or v >= hi - bar:
        return True
    # diagonal from top-right to bottom-left
    t = (v - lo) / (hi - lo)
    cx = hi - t * (hi - lo)
    return abs(u - cx) <= bar * 0.9

def icon_image(n):
    pixels = []
    for y in range(n):
        row = []
        for x in range(n):
            r = n * 0.18
            # rounded square
            dx = max(r - x - 0.5, 0, x + 0.5 - (n - r))
            dy = max(r - y - 0.5, 0, y + 0.5 - (n - r))
            d = math.hypot(dx, dy)
            alpha = max(0.0, min(1.0, r - d + 0.5)) if (dx or dy) else 1.0
            col = lerp(TOP, BOTTOM, y / (n - 1))
            if in_z(x + 0.5, y + 0.5, n, 0.22):
                col = MARK
            row.append((*col, int(alpha * 255)))
        pixels.append(row)
    # DIB: BITMAPINFOHEADER with double height (XOR + AND), bottom-up BGRA rows, then the AND mask.
    hdr = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((n + 31) // 32) * 4
    andm = b''
    for row in reversed(pixels):
        bits = 0
        line = bytearray(mask_row)
        for x, p in enumerate(row):
            if p[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        andm += bytes(line)
    return hdr + xor + andm

def write_ico(path, sizes):
    images = [icon_image(n) for n in sizes]
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for n, img in zip(sizes, images):
        entries += struct.pack('<BBBBHHII', n % 256, n % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    open(path, 'wb').write(head + entries + b''.join(images))

def write_side_bitmap(path, w, h):
    # Palette: a 200-step vertical gradient, the mark colour, white.
    steps = 200
    palette = [lerp(TOP, BOTTOM, i / (steps - 1)) for i in range(steps)] + [MARK, (255, 255, 255)]
    mark_idx, white_idx = steps, steps + 1
    rows = []
    for y in range(h):
        g = min(steps - 1, y * steps // h)
        row = [g] * w
        # the mark, near the top
        box = w - 16
        oy = 16
        if oy <= y < oy + box:
            for x in range(8, 8 + box):
                if in_z(x - 8 + 0.5, y - oy + 0.5, box, 0.0):
                    row[x] = mark_idx
        # a thin light line near the bottom
        if y == h - 40:
            row = [white_idx] * w
        rows.append(row)
    # RLE8, bottom-up rows
    data = bytearray()
    for row in reversed(rows):
        x = 0
        while x < w:
            v = row[x]
            run = 1
            while x + run < w and row[x + run] == v and run < 255:
                run += 1
            data += bytes((run, v))
            x += run
        data += b'\x00\x00'
    data[-2:] = b'\x00\x01'
    pal = b''.join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 1, len(data), 2835, 2835, len(palette), 0)
    off = 14 + len(info) + len(pal)
    fh = b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off)
    open(path, 'wb').write(fh + info + pal + data)

write_ico(os.path.join(out, 'zoqsfx.ico'), [16, 32, 48])
write_side_bitmap(os.path.join(out, 'zoqsfx.bmp'), 93, 302)
