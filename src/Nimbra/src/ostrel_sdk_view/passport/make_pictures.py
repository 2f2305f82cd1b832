#!/usr/bin/env python3
"""Draws the account pages' pictures (simple shapes) and writes them beside this script.

Run it again after changing a drawing; the PNG files and passport.qrc are kept in the tree.
Only the standard library is used: shapes are sampled 4 x 4 per pixel and written as RGBA PNGs.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4

GOLD = "#DEBC60"
GOLD_LIGHT = "#E8CD85"
GOLD_DARK = "#BA933D"
DARK = "#393B40"
TEXT = "#222224"
SECONDARY = "#5C5D61"
GREY = "#98999E"
LIGHT = "#C1C2C7"
LINE = "#E4E5EB"
WHITE = "#FFFFFF"


def rgba(colour, alpha=1.0):
    colour = colour.lstrip("#")
    return (int(colour[0:2], 16), int(colour[2:4], 16), int(colour[4:6], 16), alpha)


# Each shape answers whether a point lies inside it.
def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def arc(cx, cy, r, width, start_deg, span_deg):
    """A ring of the given width along the circle, from start over span degrees (counter-clockwise)."""
    inner, outer = r - width / 2, r + width / 2

    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if d < inner or d > outer:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return (angle - start_deg) % 360 <= span_deg

    return inside


def segment(x0, y0, x1, y1, width):
    """A line with round caps."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9
    half = width / 2

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half * half

    return inside


def polyline(points, width):
    parts = [segment(a[0], a[1], b[0], b[1], width) for a, b in zip(points, points[1:])]
    return lambda x, y: any(part(x, y) for part in parts)


def rrect(x0, y0, w, h, r):
    x1, y1 = x0 + w, y0 + h

    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def rrect_outline(x0, y0, w, h, r, width):
    outer = rrect(x0, y0, w, h, r)
    inner = rrect(x0 + width, y0 + width, w - 2 * width, h - 2 * width, max(r - width, 0))
    return lambda x, y: outer(x, y) and not inner(x, y)


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return inside


def union(*shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


def minus(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


def render(width, height, layers):
    """layers: (shape, (r, g, b, a)) painted in order over a transparent picture."""
    rows = []
    step = 1.0 / SAMPLES
    for py in range(height):
        row = bytearray([0])  # PNG filter type 0
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) * step
                    y = py + (sy + 0.5) * step
                    r = g = b = a = 0.0
                    for shape, (cr, cg, cb, ca) in layers:
                        if shape(x, y):
                            r = cr * ca + r * (1 - ca)
                            g = cg * ca + g * (1 - ca)
                            b = cb * ca + b * (1 - ca)
                            a = ca + a * (1 - ca)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes([round(acc[0] / n / alpha), round(acc[1] / n / alpha),
                              round(acc[2] / n / alpha), round(alpha * 255)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return rows


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = zlib.compress(b"".join(rows), 9)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))


PICTURES = {}


def picture(name, width, height):
    def register(draw):
        PICTURES[name] = (width, height, draw)
        return draw

    return register


# ---- three-state icon families -------------------------------------------------------------------

def chevron(cx, cy, size, direction, width):
    d = -1 if direction == "left" else 1
    return polyline([(cx - d * size / 2, cy - size), (cx + d * size / 2, cy), (cx - d * size / 2, cy + size)],
                    width)


def cross(cx, cy, half, width):
    return union(segment(cx - half, cy - half, cx + half, cy + half, width),
                 segment(cx - half, cy + half, cx + half, cy - half, width))


def circular_arrow(cx, cy, r, width):
    head = polygon([(cx + r + width * 1.6, cy - r * 0.15), (cx + r - width * 1.6, cy - r * 0.15),
                    (cx + r, cy + r * 0.55)])
    return union(arc(cx, cy, r, width, 20, 290), head)


def question_mark(cx, cy, scale, width):
    hook = arc(cx, cy - 2.2 * scale, 2.4 * scale, width, -70, 250)
    stem = segment(cx + 0.8 * scale, cy - 0.2 * scale, cx, cy + 1.2 * scale, width)
    dot = circle(cx, cy + 3.8 * scale, width * 0.75)
    return union(hook, stem, dot)


for state, colour in (("", SECONDARY), ("_hover", GOLD), ("_pressed", GOLD_DARK)):
    picture("passport_back%s" % state, 24, 24)(
        lambda c=colour: [(chevron(12, 12, 6, "left", 2.2), rgba(c))])

for state, colour in (("", GREY), ("_hover", SECONDARY), ("_pressed", TEXT)):
    picture("passport_close%s" % state, 24, 24)(lambda c=colour: [(cross(12, 12, 5.5, 2.0), rgba(c))])

for state, colour in (("", LIGHT), ("_hover", GREY), ("_pressed", SECONDARY)):
    picture("passport_clear%s" % state, 16, 16)(
        lambda c=colour: [(circle(8, 8, 7.5), rgba(c)), (cross(8, 8, 2.6, 1.5), rgba(WHITE))])

for state, colour in (("", GREY), ("_hover", SECONDARY), ("_pressed", TEXT)):
    picture("passport_password_visible_false%s" % state, 16, 16)(lambda c=colour: [
        (arc(8, 2.5, 8.2, 1.5, 215, 110), rgba(c)),
        (segment(3.2, 9.4, 2.0, 11.4, 1.4), rgba(c)),
        (segment(8, 10.7, 8, 13.0, 1.4), rgba(c)),
        (segment(12.8, 9.4, 14.0, 11.4, 1.4), rgba(c)),
    ])
    picture("passport_password_visible_true%s" % state, 16, 16)(lambda c=colour: [
        (minus(ellipse(8, 8, 7.5, 4.8), ellipse(8, 8, 6.0, 3.4)), rgba(c)),
        (circle(8, 8, 2.3), rgba(c)),
    ])
    picture("passport_question%s" % state, 24, 24)(lambda c=colour: [
        (minus(circle(12, 12, 9.5), circle(12, 12, 8.0)), rgba(c)),
        (question_mark(12, 12, 1.3, 1.8), rgba(c)),
    ])

for state, colour in (("", "#2B2D31"), ("_hover", "#45474C"), ("_pressed", "#1C1D1F")):
    picture("qrcode_refresh%s" % state, 36, 36)(lambda c=colour: [
        (circle(18, 18, 17.5), rgba(c, 0.85)),
        (circular_arrow(18, 18, 8, 2.4), rgba(WHITE)),
    ])

# Corner buttons: a folded corner in the top left with a small sign of the other login kind.
for state, colour in (("normal", GOLD), ("hover", GOLD_LIGHT), ("pressed", GOLD_DARK)):
    picture("qrlogin_button_%s" % state, 32, 32)(lambda c=colour: [
        (polygon([(0, 0), (32, 0), (0, 32)]), rgba(c)),
        (rrect_outline(4, 4, 6, 6, 1, 1.4), rgba(WHITE)),
        (rrect_outline(12, 4, 6, 6, 1, 1.4), rgba(WHITE)),
        (rrect_outline(4, 12, 6, 6, 1, 1.4), rgba(WHITE)),
    ])
    picture("qrlogin_back_button_%s" % state, 32, 32)(lambda c=colour: [
        (polygon([(0, 0), (32, 0), (0, 32)]), rgba(c)),
        (rrect_outline(3.5, 4, 13, 9, 1.5, 1.4), rgba(WHITE)),
        (segment(7, 15.5, 13, 15.5, 1.4), rgba(WHITE)),
    ])

# Web view navigation buttons on their dark bar (#2F333C): a light sign, brighter under the pointer,
# gold while pressed and dim while the action is not available.
WEB_STATES = (("", "#C9CBD1"), ("_hover", WHITE), ("_pressed", GOLD), ("_disabled", "#5E626B"))
for state, colour in WEB_STATES:
    picture("webview_back%s" % state, 40, 28)(lambda c=colour: [(chevron(20, 14, 5, "left", 2.0), rgba(c))])
    picture("webview_forward%s" % state, 40, 28)(lambda c=colour: [(chevron(20, 14, 5, "right", 2.0), rgba(c))])
    picture("webview_refresh%s" % state, 40, 28)(lambda c=colour: [(circular_arrow(20, 14, 6, 1.8), rgba(c))])
    picture("webview_close%s" % state, 55, 28)(lambda c=colour: [(cross(27.5, 14, 5, 2.0), rgba(c))])

# ---- check boxes ---------------------------------------------------------------------------------

CHECK = polyline([(3.0, 6.2), (5.2, 8.4), (9.2, 3.8)], 1.5)
picture("checkbox_uncheck_normal", 12, 12)(lambda: [
    (rrect(0.5, 0.5, 11, 11, 2), rgba(WHITE)), (rrect_outline(0.5, 0.5, 11, 11, 2, 1.0), rgba(LIGHT))])
picture("checkbox_uncheck_hover", 12, 12)(lambda: [
    (rrect(0.5, 0.5, 11, 11, 2), rgba(WHITE)), (rrect_outline(0.5, 0.5, 11, 11, 2, 1.0), rgba(GOLD))])
picture("checkbox_checked_normal", 12, 12)(lambda: [(rrect(0.5, 0.5, 11, 11, 2), rgba(GOLD)), (CHECK, rgba(WHITE))])
picture("checkbox_checked_hover", 12, 12)(lambda: [
    (rrect(0.5, 0.5, 11, 11, 2), rgba(GOLD_LIGHT)), (CHECK, rgba(WHITE))])

# ---- single pictures -----------------------------------------------------------------------------

picture("bubble_arrow", 14, 7)(lambda: [
    (polygon([(0, 0), (14, 0), (7, 7)]), rgba(LINE)),
    (polygon([(1.6, 0), (12.4, 0), (7, 5.4)]), rgba(WHITE)),
])
picture("bubble_rounded_rect", 64, 34)(lambda: [
    (rrect(0, 0, 64, 34, 6), rgba(LINE)),
    (rrect(1, 1, 62, 32, 5), rgba(WHITE)),
])
picture("passport_alert", 16, 16)(lambda: [
    (circle(8, 8, 7.5), rgba("#FB9841")),
    (segment(8, 4, 8, 9, 1.8), rgba(WHITE)),
    (circle(8, 11.8, 1.1), rgba(WHITE)),
])
picture("passport_guest", 20, 20)(lambda: [
    (circle(10, 6.5, 3.6), rgba(SECONDARY)),
    (minus(ellipse(10, 18.5, 7, 6.5), lambda x, y: y > 18.5), rgba(SECONDARY)),
])
picture("passport_third_party_logo", 20, 20)(lambda: [
    (rrect(0.5, 0.5, 19, 19, 5), rgba("#18B3A6")),
    (minus(circle(10, 10, 5.5), circle(10, 10, 3.2)), rgba(WHITE)),
])
picture("passport_account_brand", 20, 20)(lambda: [
    (circle(10, 10, 9.5), rgba(GOLD)),
    (polygon([(10, 4), (15.5, 14.5), (4.5, 14.5)]), rgba(DARK)),
])
picture("passport_loading", 20, 20)(lambda: [(arc(10, 10, 8, 2.2, 90, 270), rgba(WHITE))])
picture("passport_loading_bold", 40, 40)(lambda: [(arc(20, 20, 16, 4.5, 90, 270), rgba(WHITE))])
picture("qrcode_loading", 34, 34)(lambda: [
    (arc(17, 17, 14, 3.0, 0, 360), rgba(LINE)),
    (arc(17, 17, 14, 3.0, 90, 100), rgba(GOLD)),
])
picture("web_static_loading", 48, 48)(lambda: [
    (arc(24, 24, 20, 4.0, 0, 360), rgba(LINE)),
    (arc(24, 24, 20, 4.0, 90, 100), rgba(GOLD)),
])


def logo():
    emblem = rrect(2, 4, 32, 32, 8)
    mark = polygon([(18, 10), (28, 29), (8, 29)])
    layers = [(emblem, rgba(GOLD)), (mark, rgba(DARK))]
    # A word-like row of bars beside the emblem.
    x = 42
    for width, height in ((10, 20), (6, 14), (12, 20), (8, 14), (14, 20), (9, 17)):
        layers.append((rrect(x, 30 - height, width, height, 2), rgba(DARK)))
        x += width + 3
    return layers


picture("passport_logo", 115, 40)(logo)
picture("payment_channel_a", 20, 20)(lambda: [
    (rrect(0.5, 0.5, 19, 19, 4), rgba("#1677FF")),
    (segment(5, 7, 15, 7, 1.8), rgba(WHITE)),
    (segment(10, 4, 10, 16, 1.8), rgba(WHITE)),
    (arc(10, 11, 4.5, 1.8, 180, 180), rgba(WHITE)),
])
picture("payment_channel_b", 20, 20)(lambda: [
    (rrect(0.5, 0.5, 19, 19, 4), rgba("#07C160")),
    (ellipse(8.5, 9, 5.5, 4.3), rgba(WHITE)),
    (polygon([(5, 11.5), (7.5, 12.5), (4, 15.5)]), rgba(WHITE)),
    (circle(6.5, 8.5, 0.9), rgba("#07C160")),
    (circle(10.5, 8.5, 0.9), rgba("#07C160")),
])


def star(cx, cy, outer, inner):
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        a = math.radians(90 + i * 36)
        points.append((cx + r * math.cos(a), cy - r * math.sin(a)))
    return polygon(points)


picture("payment_recommend", 29, 18)(lambda: [
    (rrect(0.5, 0.5, 28, 17, 4), rgba("#FB9237")),
    (star(14.5, 9.5, 6, 2.6), rgba(WHITE)),
])


def cloud(cx, cy, scale):
    return union(circle(cx - 6 * scale, cy + 2 * scale, 6 * scale), circle(cx + 1 * scale, cy - 3 * scale, 8 * scale),
                 circle(cx + 8 * scale, cy + 3 * scale, 5 * scale),
                 rrect(cx - 12 * scale, cy + 2 * scale, 25 * scale, 6 * scale, 3 * scale))


picture("qrcode_network_failed", 60, 48)(lambda: [
    (cloud(30, 22, 1.3), rgba(LIGHT)),
    (segment(18, 40, 42, 8, 3.0), rgba(WHITE)),
    (segment(20, 40, 44, 8, 2.0), rgba(GREY)),
])
picture("qrcode_scan_succeed", 48, 48)(lambda: [
    (circle(24, 24, 23.5), rgba(GOLD)),
    (polyline([(13, 24.5), (21, 32), (35, 17)], 4.0), rgba(WHITE)),
])
picture("qrlogin_game_icon", 24, 24)(lambda: [
    (rrect(0.5, 0.5, 23, 23, 6), rgba(DARK)),
    (polygon([(9, 6.5), (18, 12), (9, 17.5)]), rgba(GOLD)),
])
picture("qrlogin_bbs_icon", 24, 24)(lambda: [
    (rrect(0.5, 0.5, 23, 23, 6), rgba("#4C7BF3")),
    (rrect(5, 6, 14, 10, 3), rgba(WHITE)),
    (polygon([(8, 15), (12, 15), (7, 19.5)]), rgba(WHITE)),
])
picture("qrlogin_nimbra_icon", 24, 24)(lambda: [
    (rrect(0.5, 0.5, 23, 23, 6), rgba(GOLD)),
    (cloud(12, 11, 0.45), rgba(WHITE)),
])


def main():
    names = sorted(PICTURES)
    for name in names:
        width, height, draw = PICTURES[name]
        write_png(os.path.join(HERE, name + ".png"), width, height, render(width, height, draw()))
    with open(os.path.join(HERE, "passport.qrc"), "w") as qrc:
        qrc.write('<RCC>\n  <qresource prefix="/passport">\n')
        for name in names:
            qrc.write("    <file>%s.png</file>\n" % name)
        qrc.write("  </qresource>\n</RCC>\n")
    print("%d pictures" % len(names))


if __name__ == "__main__":
    main()
