#!/usr/bin/env python3
"""Draws the program's icons as PNG files into this folder.

Pure Python (zlib only), so the pictures can be redrawn anywhere:
    python3 app/res/draw_icons.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

T = (0, 0, 0, 0)
BLACK = (30, 30, 40, 255)
WHITE = (255, 255, 255, 255)
BLUE = (30, 70, 170, 255)
LBLUE = (120, 160, 230, 255)
YELLOW = (250, 215, 30, 255)
RED = (210, 30, 30, 255)
GREY = (150, 150, 160, 255)
LGREY = (215, 215, 222, 255)
BROWN = (140, 90, 40, 255)
GREEN = (40, 150, 60, 255)


class Pic:
    def __init__(self, w, h, bg=T):
        self.w, self.h = w, h
        self.px = [[bg] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c, dotted=False):
        for x in range(x0, x1 + 1):
            if not dotted or x % 2 == 0:
                self.put(x, y0, c)
                self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            if not dotted or y % 2 == 0:
                self.put(x0, y, c)
                self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def box(self, x0, y0, x1, y1, crossed=False, dotted=False):
        self.fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, WHITE)
        self.frame(x0, y0, x1, y1, BLACK, dotted)
        if crossed:
            self.line(x0 + 2, y0 + 2, x1 - 2, y1 - 2, BLUE)
            self.line(x0 + 2, y1 - 2, x1 - 2, y0 + 2, BLUE)

    def triangle(self, cx, top, half, height, c, up=True):
        for i in range(height):
            w = round(half * (i + 1) / height)
            y = top + i if up else top + height - 1 - i
            self.fill(cx - w, y, cx + w, y, c)

    def save(self, name):
        raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9))
        png += chunk(b"IEND", b"")
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png)


# 3x5 letters for the logo.
FONT = {
    "K": ["X.X", "XX.", "X..", "XX.", "X.X"],
    "B": ["XX.", "X.X", "XX.", "X.X", "XX."],
}


def logo():
    p = Pic(16, 16, BLUE)
    for i, ch in enumerate("KB"):
        for y, row in enumerate(FONT[ch]):
            for x, v in enumerate(row):
                if v == "X":
                    p.fill(2 + i * 7 + x * 2, 3 + y * 2, 3 + i * 7 + x * 2, 4 + y * 2, YELLOW)
    return p


def getdata():
    p = Pic(32, 32)
    prev = None
    for x in range(2, 30):
        y = round(9 + 6 * math.sin(x * 0.9) * math.exp(-abs(x - 14) / 8))
        if prev:
            p.line(prev[0], prev[1], x, y, BLUE)
        prev = (x, y)
    p.fill(6, 20, 25, 29, GREY)
    p.frame(6, 20, 25, 29, BLACK)
    p.fill(10, 20, 21, 24, LGREY)
    p.fill(18, 21, 20, 23, BLACK)
    return p


def config():
    p = Pic(32, 32)
    p.fill(5, 3, 22, 28, WHITE)
    p.frame(5, 3, 22, 28, BLACK)
    for y in (8, 12, 16, 20):
        p.line(8, y, 19, y, GREY)
    for d in range(-1, 2):
        p.line(12 + d, 28, 28 + d, 12, BROWN)
    p.fill(25, 8, 29, 12, GREY)
    p.line(14, 14, 28, 28, GREY)
    p.line(15, 14, 29, 28, GREY)
    p.fill(12, 12, 15, 15, BLACK)
    return p


def exitdoor():
    p = Pic(32, 32)
    p.fill(6, 3, 22, 29, LGREY)
    p.frame(6, 3, 22, 29, BLACK)
    for i in range(12):
        p.line(7 + i, 4 + i // 3, 7 + i, 28 - i // 3, BROWN)
    p.fill(16, 15, 17, 17, YELLOW)
    p.line(23, 16, 29, 16, GREEN)
    p.line(27, 14, 29, 16, GREEN)
    p.line(27, 18, 29, 16, GREEN)
    return p


def query():
    p = Pic(32, 32)
    p.fill(4, 3, 27, 20, GREY)
    p.frame(4, 3, 27, 20, BLACK)
    p.fill(7, 6, 24, 17, LBLUE)
    p.fill(13, 21, 18, 24, GREY)
    p.fill(6, 25, 25, 29, LGREY)
    p.frame(6, 25, 25, 29, BLACK)
    return p


def querytime():
    p = Pic(32, 32)
    p.frame(1, 1, 30, 30, RED)
    p.frame(2, 2, 29, 29, RED)
    for a in range(360):
        r = 11
        p.put(round(16 + r * math.cos(math.radians(a))), round(16 + r * math.sin(math.radians(a))), BLACK)
    for a in range(0, 360, 30):
        p.put(round(16 + 9 * math.cos(math.radians(a))), round(16 + 9 * math.sin(math.radians(a))), BLUE)
    p.line(16, 16, 16, 8, BLACK)
    p.line(16, 16, 22, 16, BLACK)
    return p


def flag():
    p = Pic(10, 10)
    p.line(1, 0, 1, 9, BLACK)
    p.fill(2, 1, 8, 5, RED)
    return p


def triangles(count, up):
    p = Pic(16, 15)
    if count == 1:
        p.triangle(8, 3, 6, 9, BLACK, up)
    else:
        p.triangle(8, 0, 6, 7, BLACK, up)
        p.triangle(8, 8, 6, 7, BLACK, up)
    return p


def main():
    logo().save("korblin_16.png")
    p = Pic(16, 16); p.box(1, 1, 14, 14); p.save("unselectallsta.png")
    p = Pic(16, 16); p.box(1, 1, 14, 14, crossed=True); p.save("selectallsta.png")
    p = Pic(32, 32); p.box(6, 1, 25, 14, crossed=True); p.box(6, 17, 25, 30, crossed=True); p.save("select.png")
    p = Pic(32, 32); p.box(6, 1, 25, 14); p.box(6, 17, 25, 30, dotted=True); p.save("filter.png")
    p = Pic(32, 32); p.box(6, 1, 25, 14); p.box(6, 17, 25, 30); p.save("clear.png")
    getdata().save("getdata.png")
    config().save("config.png")
    exitdoor().save("exit.png")
    query().save("query.png")
    querytime().save("querytime.png")
    flag().save("flag.png")
    Pic(10, 10).save("blank.png")
    triangles(1, True).save("tb_up.png")
    triangles(1, False).save("tb_down.png")
    triangles(2, True).save("tb_fst.png")
    triangles(2, False).save("tb_lst.png")


if __name__ == "__main__":
    main()
