#!/usr/bin/env python3
"""Draws the logo wordmark and the application icons of the tool.

The logo at 1x, 1.5x and 2x (for displays at 100, 150 and 200 %); the icons
at every size the programs and the package use, which are each other's
larger scales too (16, 24 and 32; 32, 48 and 64).

Standard library only; run it from anywhere and commit the PNGs and the
Windows icon (kettlor.ico) it writes beside itself:
python3 resources/draw_images.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

RED = (0xB3, 0x15, 0x15)
DARK = (0x63, 0x05, 0x05)
WHITE = (0xFF, 0xFF, 0xFF)

# 5 x 7 capitals, one string per row, '#' set.
GLYPHS = {
    'K': ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
}


def png(path, width, height, rows, alpha):
    """rows: list of bytes, each width * (4 if alpha else 3) long. Returns
    the file's bytes."""
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 6 if alpha else 2
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)
    return data


# The logo's scales beside 1x, and the suffix of each one's file (the
# toolkit's own naming: logo_1_5x.png, logo_2x.png).
LOGO_SCALES = ((1, ""), (1.5, "_1_5x"), (2, "_2x"))


def scaled(length, scale):
    """A length of the 1x drawing at `scale`, in whole pixels (halves round
    up), so that every scale stays as sharp as the 1x one."""
    return int(length * scale + 0.5)


def logo(scale, suffix):
    width, height = scaled(243, scale), scaled(51, scale)
    cell, gap, shadow = scaled(5, scale), scaled(5, scale), scaled(2, scale)
    text = "KETTLOR"
    text_w = len(text) * 5 * cell + (len(text) - 1) * gap
    x0 = (width - text_w) // 2
    y0 = scaled(6, scale)
    pixels = [[RED] * width for _ in range(height)]
    for i, ch in enumerate(text):
        gx = x0 + i * (5 * cell + gap)
        for gy, row in enumerate(GLYPHS[ch]):
            for cx, glyph_cell in enumerate(row):
                if glyph_cell != '#':
                    continue
                for dy in range(cell):
                    for dx in range(cell):
                        # a dark drop shadow first, the white letter over it
                        sx, sy = gx + cx * cell + dx + shadow, y0 + gy * cell + dy + shadow
                        if pixels[sy][sx] != WHITE:
                            pixels[sy][sx] = DARK
                        pixels[y0 + gy * cell + dy][gx + cx * cell + dx] = WHITE
    # a thin rule under the wordmark, like a drum's rim
    for y in range(height - scaled(6, scale), height - scaled(6, scale) + scaled(1, scale)):
        for x in range(x0, x0 + text_w):
            pixels[y][x] = WHITE
    rows = [bytes(c for p in row for c in p) for row in pixels]
    png(os.path.join(HERE, "logo%s.png" % suffix), width, height, rows, alpha=False)


def icon(size):
    # A drum head seen from above: a white rim, a red skin, a white K;
    # 4 x 4 supersampling smooths the round edges.
    ss = 4
    n = size * ss
    centre = (n - 1) / 2
    outer = n / 2 - 0.5
    rim = outer * 0.86
    glyph = GLYPHS['K']
    cell = max(1, int(rim * 1.1 / 7))
    gw, gh = 5 * cell, 7 * cell
    gx0 = int(centre - gw / 2)
    gy0 = int(centre - gh / 2)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    px, py = x * ss + sx, y * ss + sy
                    d = ((px - centre) ** 2 + (py - centre) ** 2) ** 0.5
                    if d > outer:
                        continue
                    colour = WHITE if d > rim else RED
                    gx, gy = (px - gx0) // cell, (py - gy0) // cell
                    if 0 <= gx < 5 and 0 <= gy < 7 and px >= gx0 and py >= gy0 and glyph[gy][gx] == '#':
                        colour = WHITE
                    acc[0] += colour[0]
                    acc[1] += colour[1]
                    acc[2] += colour[2]
                    acc[3] += 255
            k = ss * ss
            alpha = acc[3] // k
            if alpha:
                row += bytes([acc[0] * 255 // acc[3], acc[1] * 255 // acc[3], acc[2] * 255 // acc[3], alpha])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    data = png(os.path.join(HERE, "icon%d.png" % size), size, size, rows, alpha=True)
    return rows, data


def dib(size, rows):
    """An icon image in the classic form: a 32-bit BGRA bitmap with its
    AND mask, both bottom-up, the header's height counting both."""
    mask_stride = (size + 31) // 32 * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes([b, g, r, a])
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico(path, images):
    """images: (size, rows, png bytes) from small to large. Sizes below 256
    go in as bitmaps, which every version of Windows reads; 256 as PNG,
    which is how Windows keeps its large icons."""
    entries = []
    for size, rows, data in images:
        entries.append((size, data if size >= 256 else dib(size, rows)))
    offset = 6 + 16 * len(entries)
    out = struct.pack("<HHH", 0, 1, len(entries))
    for size, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    for logo_scale, logo_suffix in LOGO_SCALES:
        logo(logo_scale, logo_suffix)
    # 16 to 128 are embedded in the programs as the window icon; the
    # package installs every size into the desktop's icon theme, where 24 is
    # a common menu and panel size and 256 what software centres show. The
    # Windows programs carry them all as their icon group.
    images = []
    for s in (16, 24, 32, 48, 64, 96, 128, 256):
        rows, data = icon(s)
        images.append((s, rows, data))
    ico(os.path.join(HERE, "kettlor.ico"), images)
