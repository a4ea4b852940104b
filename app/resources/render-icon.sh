#!/bin/sh
# Renders quorvane.svg into the program's icons with ImageMagick, and packs the .ico itself
# (ImageMagick writes every entry in true colour, and the 256 px one with 16-bit channels,
# which the Windows shell does not read):
#   quorvane.ico  16, 32 and 48 px in 32-bit colour with alpha; 48 px in 256 colours with a
#                 one-bit mask; 256 px stored as an 8-bit RGBA PNG
#   quorvane.png  256 px, for the Linux desktop entry
# Usage: app/resources/render-icon.sh   (writes next to itself; needs convert and python3)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Draw large and scale down: smoother edges than drawing small.
convert -background none -density 384 "$here/quorvane.svg" -resize 256x256 -depth 8 "PNG32:$tmp/256.png"
for size in 16 32 48; do
    convert "$tmp/256.png" -filter Lanczos -resize "${size}x${size}" -depth 8 "rgba:$tmp/$size.rgba"
done
# The 256-colour image: transparency cut to on/off, at most 255 colours without dithering.
convert "$tmp/256.png" -filter Lanczos -resize 48x48 -channel A -threshold 50% +channel \
    -dither None -colors 255 -depth 8 "rgba:$tmp/48p.rgba"
convert "$tmp/256.png" -strip -define png:bit-depth=8 "PNG32:$here/quorvane.png"

python3 - "$tmp" "$here/quorvane.ico" <<'PY'
import struct, sys
tmp, out = sys.argv[1], sys.argv[2]

def rows(data, size):
    return [data[y * size * 4:(y + 1) * size * 4] for y in range(size)]

def mask(pixels, size):
    # One bit a pixel, 1 = transparent; rows padded to 4 bytes; bottom-up.
    stride = ((size + 31) // 32) * 4
    out = b''
    for row in reversed(rows(pixels, size)):
        bits = bytearray(stride)
        for x in range(size):
            if row[x * 4 + 3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out

def header(size, bitcount, colours=0):
    return struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bitcount, 0, 0, 0, 0, colours, 0)

def truecolour(size):
    px = open(f'{tmp}/{size}.rgba', 'rb').read()
    body = b''
    for row in reversed(rows(px, size)):
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            body += bytes((b, g, r, a))
    return header(size, 32) + body + mask(px, size)

def palette(size):
    px = open(f'{tmp}/{size}p.rgba', 'rb').read()
    colours = [(0, 0, 0)]  # index 0: under the transparent pixels
    index = {}
    indices = []
    for i in range(size * size):
        r, g, b, a = px[i * 4:i * 4 + 4]
        if a < 128:
            indices.append(0)
            continue
        key = (r, g, b)
        if key not in index:
            index[key] = len(colours)
            colours.append(key)
        indices.append(index[key])
    assert len(colours) <= 256, len(colours)
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in colours) + bytes(4 * (256 - len(colours)))
    stride = (size + 3) // 4 * 4
    body = b''
    for y in reversed(range(size)):
        body += bytes(indices[y * size:(y + 1) * size]) + bytes(stride - size)
    return header(size, 8, 256) + table + body + mask(px, size)

entries = [(16, 0, 32, truecolour(16)), (32, 0, 32, truecolour(32)), (48, 0, 32, truecolour(48)),
           (48, 0, 8, palette(48)), (256, 0, 32, open(f'{tmp}/256.png', 'rb').read())]
data = struct.pack('<HHH', 0, 1, len(entries))
offset = 6 + 16 * len(entries)
for size, colours, bits, body in entries:
    data += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(body), offset)
    offset += len(body)
for *_, body in entries:
    data += body
open(out, 'wb').write(data)
PY
identify "$here/quorvane.ico" "$here/quorvane.png"
