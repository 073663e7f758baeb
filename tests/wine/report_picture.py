#!/usr/bin/env python3
"""The report page (report/report_html.h) in a real browser: headless
Chromium renders it to PNG, and the picture is read back (standard library
only).

    report_picture.py render PAGE.html OUT.png     the picture alone
    report_picture.py check PAGE.html [OUT.png]    render, then check: one line
                                                   "ok WHAT" / "FAIL WHAT" each

The checks: the page is not blank; along every segment of the balance and
equity polylines the picture has the curve's colour (the SVG's place on the
page found by its plot background, a colour used nowhere else); the
trades table has one result cell per trade, in the colour of its class, in
the page's order. Chromium is looked for on PATH (chromium, then
chromium-browser) and started with a fresh profile, no network services,
and --no-sandbox only when running as root.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

WIDTH = 1300


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def page_height(html):
    rows = html.count("<tr")
    return 1200 + 26 * rows


def render(html_path, png_path):
    exe = find_chromium()
    if not exe:
        raise RuntimeError("chromium not found on PATH (scripts/bootstrap.sh installs Debian's chromium)")
    html = open(html_path, encoding="latin-1").read()
    profile = tempfile.mkdtemp(prefix="talvin-chromium-")
    try:
        args = [exe, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                "--hide-scrollbars", "--force-device-scale-factor=1",
                "--window-size=%d,%d" % (WIDTH, page_height(html)),
                "--screenshot=" + os.path.abspath(png_path)]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")   # root cannot start Chromium's sandbox
        args.append("file://" + os.path.abspath(html_path))
        if os.path.exists(png_path):
            os.remove(png_path)
        p = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=90)
        if not os.path.exists(png_path):
            raise RuntimeError("chromium wrote no picture (exit %d): %s" % (p.returncode, p.stdout[-500:]))
    finally:
        shutil.rmtree(profile, ignore_errors=True)


class Png:
    def __init__(self, path):
        data = open(path, "rb").read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("not a PNG")
        pos, idat = 8, b""
        while pos < len(data):
            n, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + n]
            pos += 12 + n
            if kind == b"IHDR":
                self.width, self.height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
                if depth != 8 or ctype not in (2, 6) or interlace:
                    raise ValueError("only 8-bit RGB(A) PNGs without interlacing")
                self.bpp = 3 if ctype == 2 else 4
            elif kind == b"IDAT":
                idat += body
        raw = zlib.decompress(idat)
        stride = self.width * self.bpp
        rows, prev, at = [], bytearray(stride), 0
        for _ in range(self.height):
            f = raw[at]
            line = bytearray(raw[at + 1:at + 1 + stride])
            at += 1 + stride
            b = self.bpp
            for i in range(stride):
                left = line[i - b] if i >= b else 0
                up = prev[i]
                ul = prev[i - b] if i >= b else 0
                if f == 1:
                    line[i] = (line[i] + left) & 255
                elif f == 2:
                    line[i] = (line[i] + up) & 255
                elif f == 3:
                    line[i] = (line[i] + ((left + up) >> 1)) & 255
                elif f == 4:
                    pa, pb, pc = abs(up - ul), abs(left - ul), abs(left + up - 2 * ul)
                    pr = left if pa <= pb and pa <= pc else up if pb <= pc else ul
                    line[i] = (line[i] + pr) & 255
            rows.append(bytes(line))
            prev = line
        self.rows = rows

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        r = self.rows[y]
        i = x * self.bpp
        return (r[i], r[i + 1], r[i + 2])


def rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def close(a, b, tol=24):
    return a is not None and all(abs(p - q) <= tol for p, q in zip(a, b))


def colours(root):
    src = open(os.path.join(root, "report", "report_html.h")).read()
    return {m.group(1): rgb(m.group(2)) for m in re.finditer(r'constexpr const char\* (\w+) = "(#[0-9a-f]{6})"', src)}


def polyline(html, ident):
    m = re.search(r'<polyline id="%s" points="([^"]*)"' % ident, html)
    if not m:
        return None
    return [tuple(int(v) for v in p.split(",")) for p in m.group(1).split()]


def check(html_path, png_path, root):
    out = []
    say = lambda ok, what: out.append(("ok   " if ok else "FAIL ") + what)
    html = open(html_path, encoding="latin-1").read()
    col = colours(root)
    try:
        render(html_path, png_path)
        pic = Png(png_path)
    except Exception as e:
        say(False, "rendered in Chromium: %s" % e)
        return out
    say(True, "rendered in Chromium, %dx%d" % (pic.width, pic.height))
    step = 3
    ink = sum(1 for y in range(0, pic.height, step) for x in range(0, pic.width, step)
              if not close(pic.pixel(x, y), (255, 255, 255), 8))
    say(ink > 2000, "the page is not blank (%d inked samples)" % ink)

    # The plot: the bounding box of its background colour.
    xs, ys = [], []
    for y in range(0, pic.height, 2):
        row = pic.rows[y]
        for x in range(0, pic.width, 2):
            if close(pic.pixel(x, y), col["PLOT"], 2):
                xs.append(x)
                ys.append(y)
    m = re.search(r'<rect id="plot" x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)"', html)
    if not xs or not m:
        say(False, "the plot's background found in the picture")
        return out
    px, py, pw, ph = map(int, m.groups())
    left, top = min(xs), min(ys)
    width, height = max(xs) - left + 2, max(ys) - top + 2
    say(abs(width - pw) <= 3 and abs(height - ph) <= 3, "the plot is %dx%d as the page says (%dx%d)" % (width, height, pw, ph))
    dx, dy = left - px, top - py

    def along(points, colour):
        hit = total = 0
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            n = max(abs(x1 - x0), abs(y1 - y0), 1)
            for k in range(0, n + 1, 3):
                x = x0 + (x1 - x0) * k // n + dx
                y = y0 + (y1 - y0) * k // n + dy
                total += 1
                if any(close(pic.pixel(x + i, y + j), colour) for i in (-1, 0, 1) for j in (-2, -1, 0, 1, 2)):
                    hit += 1
        return hit, total

    for ident, name, share in (("balance-curve", "BALANCE", 0.95), ("equity-curve", "EQUITY", 0.6)):
        pts = polyline(html, ident)
        if pts is None:
            say(name == "EQUITY" and "figure-equity-drawdown" not in html, "%s: none on the page" % ident)
            continue
        hit, total = along(pts, col[name])
        say(total > 0 and hit >= share * total, "%s in its colour along its %d points (%d of %d samples)" %
            (ident, len(pts), hit, total))

    # The trades table: one result cell per trade row, in its class's colour.
    classes = re.findall(r'<tr class="trade (win|loss|even)"', html)
    names = {"win": "WIN", "loss": "LOSS", "even": "EVEN"}
    best = []
    for x in range(0, min(pic.width, 200), 2):
        runs, last, length = [], None, 0
        for y in range(pic.height + 1):
            p = pic.pixel(x, y)
            kind = None if p is None else next((k for k in names if close(p, col[names[k]], 6)), None)
            if kind == last:
                length += 1
                continue
            # A cell is a block of its colour; text and borders are thinner.
            if last is not None and length >= 8:
                runs.append(last)
            last, length = kind, 1
        if len(runs) > len(best):
            best = runs
    say(best == classes, "trade rows: %d result cells in the picture, %d trades on the page" % (len(best), len(classes)))
    return out


def main():
    # This file lives in tests/wine/ of the repository.
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if len(sys.argv) >= 4 and sys.argv[1] == "render":
        render(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        png = sys.argv[3] if len(sys.argv) > 3 else os.path.splitext(sys.argv[2])[0] + ".png"
        lines = check(sys.argv[2], png, root)
        print("\n".join(lines))
        return 1 if any(l.startswith("FAIL") for l in lines) else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
