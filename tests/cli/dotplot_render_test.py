#!/usr/bin/env python3
"""Renders the dot plot of the planted pair with a real SVG renderer and checks the picture.

Usage: dotplot_render_test.py VELK DATA_DIR

The planted pair holds a forward copy and a reverse-complemented copy. The PNG made by
rsvg-convert must have the size the SVG declares, render without a warning, show the
forward colour along every forward alignment and the reverse colour along every reverse one,
and show neither colour anywhere else in the plot. Ends with 77 (skipped) when rsvg-convert
is not installed (Debian package librsvg2-bin).
"""
import math
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

SKIP = 77


def fail(message):
    print(f"dot plot render test: {message}", file=sys.stderr)
    sys.exit(1)


def read_png(path):
    """Width, height and rows of (r, g, b) pixels, composited over white."""
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail(f"unexpected PNG layout: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + best) & 0xFF
        previous = line
        row = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            alpha = px[3] if channels == 4 else 255
            row.append(tuple((c * alpha + 255 * (255 - alpha)) // 255 for c in px[:3]))
        rows.append(row)
    return width, height, rows


def strand_of(pixel):
    """'f' for the forward blue and its blends with white, 'r' for the reverse orange."""
    r, g, b = pixel
    if b - r > 50 and b > g:
        return "f"
    if r - b > 50 and r > g:
        return "r"
    return None


def fasta_length(path):
    return sum(len(line.strip()) for line in Path(path).read_text().splitlines()
               if line and line[0] not in ">#:")


def distance_to_segment(p, a, b):
    (px, py), (ax, ay), (bx, by) = p, a, b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def main():
    velk, data = sys.argv[1], Path(sys.argv[2])
    renderer = shutil.which("rsvg-convert")
    if renderer is None:
        print("SKIP: rsvg-convert is not installed (Debian package librsvg2-bin)")
        return SKIP
    query, subject = data / "planted_query.fa", data / "planted_subject.fa"
    with tempfile.TemporaryDirectory() as work:
        svg, png = Path(work) / "pair.svg", Path(work) / "pair.png"
        run = subprocess.run([velk, "-d", "3", "--dotplot", str(svg), str(query), str(subject)],
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail(f"velk ended with status {run.returncode}: {run.stderr}")
        alignments = []
        for line in run.stdout.splitlines():
            if line.startswith("#"):
                continue
            fields = line.split("\t")
            q1, q2, s1, s2 = (int(v) for v in fields[:4])
            alignments.append((q1, q2, s1, s2, fields[6]))
        if {a[4] for a in alignments} != {"f", "r"}:
            fail(f"the planted pair should align on both strands: {run.stdout}")

        render = subprocess.run([renderer, str(svg), "-o", str(png)], capture_output=True, text=True)
        if render.returncode != 0 or render.stderr:
            fail(f"rsvg-convert: status {render.returncode}, {render.stderr.strip()}")
        root = ET.parse(svg).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        declared = (int(float(root.get("width"))), int(float(root.get("height"))))
        plot = next(r for r in root.iter(ns + "rect") if r.get("id") == "plot")
        left, top = float(plot.get("x")), float(plot.get("y"))
        width, height = float(plot.get("width")), float(plot.get("height"))
        png_width, png_height, rows = read_png(png)

    if (png_width, png_height) != declared:
        fail(f"the PNG is {png_width}x{png_height}, the SVG declares {declared}")
    if not (200 <= png_width <= 2000 and 200 <= png_height <= 2000):
        fail(f"unexpected picture size {png_width}x{png_height}")

    lx, ly = fasta_length(query), fasta_length(subject)

    def at(q, s):  # 0-based axis positions to picture coordinates
        return left + q / lx * width, top + height - s / ly * height

    segments = {"f": [], "r": []}
    for q1, q2, s1, s2, strand in alignments:
        if strand == "f":
            segments["f"].append((at(q1 - 1, s1 - 1), at(q2, s2)))
        else:
            segments["r"].append((at(q1 - 1, s2), at(q2, s1 - 1)))

    # Along every alignment, its strand's colour within two pixels.
    for strand, lines in segments.items():
        for a, b in lines:
            for t in (0.1, 0.5, 0.9):
                cx, cy = a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])
                near = [rows[y][x] for y in range(int(cy) - 2, int(cy) + 3)
                        for x in range(int(cx) - 2, int(cx) + 3)]
                if not any(strand_of(p) == strand for p in near):
                    fail(f"no {strand} pixel near ({cx:.1f}, {cy:.1f}) on the alignment {a}-{b}")

    # Inside the plot, each colour only where its alignments are.
    counts = {"f": 0, "r": 0}
    for y in range(int(top) + 2, int(top + height) - 1):
        for x in range(int(left) + 2, int(left + width) - 1):
            strand = strand_of(rows[y][x])
            if strand is None:
                continue
            counts[strand] += 1
            centre = (x + 0.5, y + 0.5)
            if min((distance_to_segment(centre, a, b) for a, b in segments[strand]),
                   default=1e9) > 3:
                fail(f"a {strand} pixel at ({x}, {y}) lies away from every {strand} alignment")
    if counts["f"] < 100 or counts["r"] < 50:
        fail(f"too few coloured pixels: {counts}")
    print(f"rendered {png_width}x{png_height}: {counts['f']} forward and {counts['r']} reverse "
          f"pixels, all on their {len(alignments)} alignments")
    return 0


if __name__ == "__main__":
    sys.exit(main())
