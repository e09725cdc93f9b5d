#!/usr/bin/env python3
"""Makes the program's icon files from tessera.svg with ImageMagick's convert.

tessera.ico holds the three images of the program icon: 32x32 in 16 colours, 16x16 in
16 colours and 32x32 in 256 colours.  The PNG files are the desktop's sizes.
Run it in this folder after a change of the artwork; its outputs are kept in the tree.
"""
import struct
import subprocess

SVG = "tessera.svg"
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
VGA = ("#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#c0c0c0",
       "#808080", "#ff0000", "#00ff00", "#ffff00", "#0000ff", "#ff00ff", "#00ffff", "#ffffff")


# The 16-colour images use the nearest colours of the standard 16-colour palette, drawn
# without smoothing, so that no tile turns grey.
VGA_ARTWORK = {"#1f3a5f": "#000080", "#e8b23a": "#ffff00", "#d9534f": "#ff0000", "#f4f1e8": "#ffffff",
               "#5cb85c": "#00ff00", "#4aa3df": "#00ffff"}


def render(size, *extra, svg=SVG):
    """RGBA bytes of the artwork at size x size."""
    cmd = ["convert", "-background", "none", "-density", "384", svg, "-resize", f"{size}x{size}", *extra,
           "-depth", "8", "rgba:-"]
    return subprocess.run(cmd, check=True, capture_output=True).stdout


def quantised(size, colours):
    """(palette, indices, opaque) of the artwork reduced to a palette of colours entries."""
    if colours == 16:
        subprocess.run(["convert", *[f"xc:{c}" for c in VGA], "+append", "vga.gif"], check=True)
        artwork = open(SVG).read()
        for ours, theirs in VGA_ARTWORK.items():
            artwork = artwork.replace(ours, theirs)
        with open("vga.svg", "w") as f:
            f.write(artwork)
        rgba = render(size, "-filter", "point", "+dither", "-remap", "vga.gif", svg="vga.svg")
        palette = [tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)) for c in VGA]
    else:
        rgba = render(size, "+dither", "-colors", str(colours - 1))
        palette = []
    indices, opaque = [], []
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        opaque.append(a >= 128)
        rgb = (r, g, b) if a >= 128 else (0, 0, 0)
        if rgb not in palette:
            palette.append(rgb)
        indices.append(palette.index(rgb))
    if len(palette) > colours:
        raise SystemExit(f"{size}x{size} has {len(palette)} colours, more than {colours}")
    palette += [(0, 0, 0)] * (colours - len(palette))
    return palette, indices, opaque


def dib(size, colours):
    """A BMP image of an icon directory entry: header, palette, colour rows, mask rows."""
    palette, indices, opaque = quantised(size, colours)
    bits = 4 if colours == 16 else 8
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, colours, 0)
    body = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)
    row_bytes = (size * bits + 31) // 32 * 4
    mask_bytes = (size + 31) // 32 * 4
    rows, masks = [], []
    for y in reversed(range(size)):
        line = indices[y * size:(y + 1) * size]
        if bits == 4:
            packed = bytes((line[x] << 4) | line[x + 1] for x in range(0, size, 2))
        else:
            packed = bytes(line)
        rows.append(packed.ljust(row_bytes, b"\0"))
        mask = 0
        for x in range(size):
            mask = (mask << 1) | (0 if opaque[y * size + x] else 1)
        masks.append(mask.to_bytes(size // 8, "big").ljust(mask_bytes, b"\0"))
    return header + body + b"".join(rows) + b"".join(masks), bits


def main():
    images = [(32, 16), (16, 16), (32, 256)]
    blobs = [dib(size, colours) for size, colours in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, colours), (blob, bits) in zip(images, blobs):
        out += struct.pack("<BBBBHHII", size, size, 0 if colours == 256 else colours, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    with open("tessera.ico", "wb") as f:
        f.write(out + b"".join(blob for blob, _ in blobs))
    for size in PNG_SIZES:
        subprocess.run(["convert", "-background", "none", "-density", "384", SVG, "-resize", f"{size}x{size}",
                        "-strip", "-define", "png:exclude-chunks=date,time", f"PNG32:tessera-{size}.png"], check=True)
    subprocess.run(["rm", "-f", "vga.gif", "vga.svg"], check=True)


if __name__ == "__main__":
    main()
