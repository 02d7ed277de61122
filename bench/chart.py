#!/usr/bin/env python3
"""Draws the smooth-thumbnail benchmark's figures as two SVG charts.

    bench/chart.py FIGURES.tsv OUT_DIR

FIGURES.tsv is what bench/smooth-bench.sh writes: a header line, then one
line a tool with tab-separated columns

    tool  label  photos  seconds  mean_ssim

where seconds is the median time of the whole set with one worker and
mean_ssim the mean SSIM at quality 100; either may be empty (djpeg makes no
thumbnail, the quality ceiling takes no time). Writes into OUT_DIR:

    time-per-photo.svg     a bar a tool: milliseconds per photograph
    ssim-against-time.svg  a point a tool: mean SSIM against that time

Plain SVG 1.1 with no script and no outside file, so that it shows the same
in a browser, an image viewer and a repository's web page.
"""

import csv
import math
import os
import sys
from xml.sax.saxutils import escape

FONT = 'font-family="DejaVu Sans, Verdana, sans-serif"'
PIXLETTE = "#2f6fb3"  # the help page's blue
PEER = "#8a8f98"
FLOOR = "#c9ccd1"  # a decoder alone: no thumbnail, the cost every tool pays
INK = "#222222"
GRID = "#e3e5e8"


def read_figures(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    if not rows:
        sys.exit(f"chart.py: no figures in {path}")
    for row in rows:
        row["photos"] = int(row["photos"])
        row["ms"] = float(row["seconds"]) * 1000 / row["photos"] if row["seconds"] else None
        row["ssim"] = float(row["mean_ssim"]) if row["mean_ssim"] else None
    return rows


def colour(tool):
    if tool in ("nearest", "lanczos", "smooth"):
        return PIXLETTE
    return FLOOR if tool == "djpeg" else PEER


def nice_step(span, ticks):
    """A round step (1, 2 or 5 times a power of ten) giving about `ticks` ticks."""
    raw = span / ticks
    power = 10 ** math.floor(math.log10(raw))
    for factor in (1, 2, 5, 10):
        if factor * power >= raw:
            return factor * power
    return 10 * power


def text(x, y, content, size=12, anchor="start", weight="normal", fill=INK):
    return (f'<text x="{x:.1f}" y="{y:.1f}" {FONT} font-size="{size}" '
            f'text-anchor="{anchor}" font-weight="{weight}" fill="{fill}">'
            f"{escape(content)}</text>")


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n'
            f'<rect width="{width}" height="{height}" fill="#ffffff"/>\n'
            + "\n".join(body) + "\n</svg>\n")


def time_chart(rows):
    timed = [r for r in rows if r["ms"] is not None]
    photos = timed[0]["photos"]
    left, right, top, bar, gap = 300, 70, 64, 20, 8
    plot = 330
    width = left + plot + right
    height = top + len(timed) * (bar + gap) + 40
    step = nice_step(max(r["ms"] for r in timed), 5)
    end = math.ceil(max(r["ms"] for r in timed) / step) * step
    scale = plot / end
    body = [
        text(12, 24, "Time per photograph", 16, weight="bold"),
        text(12, 44, f"128 × 128 thumbnails of {photos} photographs, one worker; "
             "shorter is quicker", 12),
    ]
    bottom = top + len(timed) * (bar + gap)
    tick = 0.0
    while tick <= end + 1e-9:
        x = left + tick * scale
        body.append(f'<line x1="{x:.1f}" y1="{top - 4}" x2="{x:.1f}" y2="{bottom}" '
                    f'stroke="{GRID}"/>')
        body.append(text(x, bottom + 16, f"{tick:g}", 11, "middle"))
        tick += step
    body.append(text(left + plot / 2, bottom + 32, "milliseconds per photograph", 11, "middle"))
    for i, row in enumerate(timed):
        y = top + i * (bar + gap)
        body.append(text(left - 8, y + bar * 0.72, row["label"], 12, "end"))
        body.append(f'<rect x="{left}" y="{y}" width="{row["ms"] * scale:.1f}" height="{bar}" '
                    f'fill="{colour(row["tool"])}"/>')
        body.append(text(left + row["ms"] * scale + 6, y + bar * 0.72, f"{row['ms']:.0f} ms", 12))
    return svg(width, height, body)


def ssim_chart(rows):
    points = [r for r in rows if r["ms"] is not None and r["ssim"] is not None]
    photos = points[0]["photos"]
    left, right, top, bottom_margin = 70, 290, 64, 52
    plot_w, plot_h = 330, 300
    width, height = left + plot_w + right, top + plot_h + bottom_margin
    # The vertical axis is 1 - SSIM on a log scale, so that 0.998 and 0.99
    # lie as far apart as 0.9 and 0: the best at the top, a margin around.
    qualities = [r["ssim"] for r in rows if r["ssim"] is not None]
    best, worst = max(qualities), min(qualities)
    lo = math.log10((1 - best) / 1.6)
    hi = math.log10((1 - worst) * 1.6)
    levels = [0.5, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.998, 0.999, 0.9995]

    def y_of(ssim):
        return top + (math.log10(1 - ssim) - lo) / (hi - lo) * plot_h

    step = nice_step(max(r["ms"] for r in points), 5)
    end = math.ceil(max(r["ms"] for r in points) * 1.05 / step) * step

    def x_of(ms):
        return left + ms / end * plot_w

    body = [
        text(12, 24, "Quality against time", 16, weight="bold"),
        text(12, 44, f"Mean SSIM at quality 100 against time per photograph ({photos} "
             "photographs); up and left is better", 12),
        f'<rect x="{left}" y="{top}" width="{plot_w}" height="{plot_h}" fill="none" '
        f'stroke="{GRID}"/>',
    ]
    for level in levels:
        y = y_of(level)
        if top <= y <= top + plot_h:
            body.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + plot_w}" y2="{y:.1f}" '
                        f'stroke="{GRID}"/>')
            body.append(text(left - 6, y + 4, f"{level:g}", 11, "end"))
    tick = 0.0
    while tick <= end + 1e-9:
        x = x_of(tick)
        body.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + plot_h}" '
                    f'stroke="{GRID}"/>')
        body.append(text(x, top + plot_h + 16, f"{tick:g}", 11, "middle"))
        tick += step
    body.append(text(left + plot_w / 2, top + plot_h + 34, "milliseconds per photograph", 11,
                     "middle"))
    body.append(f'<text transform="translate(16 {top + plot_h / 2:.1f}) rotate(-90)" {FONT} '
                f'font-size="11" text-anchor="middle" fill="{INK}">mean SSIM</text>')
    # A quality that takes no time of its own (the ceiling) is a line across.
    for row in rows:
        if row["ms"] is None and row["ssim"] is not None and best >= row["ssim"] >= worst:
            y = y_of(row["ssim"])
            body.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + plot_w}" y2="{y:.1f}" '
                        f'stroke="{INK}" stroke-width="0.8" stroke-dasharray="5 3"/>')
            body.append(text(left + plot_w - 4, y - 4, f"{row['label']} {row['ssim']:.4f}", 10,
                             "end"))
    # Labels go right of the plot, in the points' order from top to bottom,
    # each at least a line below the one before, with a leader to its point.
    placed = sorted(points, key=lambda r: y_of(r["ssim"]))
    label_x = left + plot_w + 14
    last = -1e9
    for row in placed:
        px, py = x_of(row["ms"]), y_of(row["ssim"])
        ly = max(py, last + 16)
        last = ly
        body.append(f'<line x1="{px:.1f}" y1="{py:.1f}" x2="{label_x - 3}" y2="{ly:.1f}" '
                    f'stroke="{colour(row["tool"])}" stroke-width="0.8" stroke-dasharray="2 2"/>')
        body.append(f'<circle cx="{px:.1f}" cy="{py:.1f}" r="5" fill="{colour(row["tool"])}" '
                    f'stroke="#ffffff" stroke-width="1"/>')
        body.append(text(label_x, ly + 4, f"{row['label']}  {row['ssim']:.4f}", 11))
    return svg(width, height, body)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bench/chart.py FIGURES.tsv OUT_DIR")
    rows = read_figures(sys.argv[1])
    os.makedirs(sys.argv[2], exist_ok=True)
    for name, draw in (("time-per-photo.svg", time_chart), ("ssim-against-time.svg", ssim_chart)):
        with open(os.path.join(sys.argv[2], name), "w", encoding="utf-8") as f:
            f.write(draw(rows))


if __name__ == "__main__":
    main()
