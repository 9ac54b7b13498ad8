#!/usr/bin/env python3
"""Turns a tmux screen captured with `capture-pane -p -e` into an ImageMagick MVG drawing:
one rectangle per cell background and the glyphs in DejaVu Sans Mono, in the colours the
terminal was given (the 256-colour palette as xterm defines it)."""
import re
import sys

CELL_W, CELL_H, FONT_SIZE = 10, 20, 16
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
BASE16 = ["000000", "cd0000", "00cd00", "cdcd00", "0000ee", "cd00cd", "00cdcd", "e5e5e5",
          "7f7f7f", "ff0000", "00ff00", "ffff00", "5c5cff", "ff00ff", "00ffff", "ffffff"]


def palette(n):
    if n < 16:
        return BASE16[n]
    if n >= 232:
        g = 8 + 10 * (n - 232)
        return "%02x%02x%02x" % (g, g, g)
    levels = [0, 95, 135, 175, 215, 255]
    n -= 16
    return "%02x%02x%02x" % (levels[n // 36], levels[n // 6 % 6], levels[n % 6])


def cells(text):
    rows, pen = [[]], {"fg": None, "bg": None, "reverse": False}
    for token in re.findall(r"\x1b\[[0-9;:]*[A-Za-z]|\x1b.|\n|.", text, re.S):
        if token.startswith("\x1b["):
            if token.endswith("m"):
                apply_sgr(token[2:-1], pen)
        elif token == "\n":
            rows.append([])
        elif not token.startswith("\x1b") and token not in "\x0e\x0f":
            rows[-1].append((token, dict(pen)))
    return rows


def apply_sgr(params, pen):
    numbers = [int(p) if p else 0 for p in re.split("[;:]", params)] or [0]
    i = 0
    while i < len(numbers):
        n = numbers[i]
        if n == 0:
            pen.update(fg=None, bg=None, reverse=False)
        elif n == 7:
            pen["reverse"] = True
        elif n == 27:
            pen["reverse"] = False
        elif 30 <= n <= 37 or 90 <= n <= 97:
            pen["fg"] = palette(n - 30 if n < 90 else n - 82)
        elif 40 <= n <= 47 or 100 <= n <= 107:
            pen["bg"] = palette(n - 40 if n < 100 else n - 92)
        elif n == 39:
            pen["fg"] = None
        elif n == 49:
            pen["bg"] = None
        elif n in (38, 48) and i + 2 < len(numbers) and numbers[i + 1] == 5:
            pen["fg" if n == 38 else "bg"] = palette(numbers[i + 2])
            i += 2
        elif n in (38, 48) and i + 4 < len(numbers) and numbers[i + 1] == 2:
            pen["fg" if n == 38 else "bg"] = "%02x%02x%02x" % tuple(numbers[i + 2:i + 5])
            i += 4
        i += 1


def main():
    rows = cells(sys.stdin.read())[:25]
    out = ["viewbox 0 0 %d %d" % (80 * CELL_W, 25 * CELL_H),
           'fill "#000000"', "rectangle 0,0 %d,%d" % (80 * CELL_W, 25 * CELL_H),
           'font "%s"' % FONT, "font-size %d" % FONT_SIZE]
    for y, row in enumerate(rows):
        for x, (glyph, pen) in enumerate(row[:80]):
            fg, bg = pen["fg"] or "e5e5e5", pen["bg"] or "000000"
            if pen["reverse"]:
                fg, bg = bg, fg
            out.append('fill "#%s"' % bg)
            out.append("rectangle %d,%d %d,%d" % (x * CELL_W, y * CELL_H, (x + 1) * CELL_W - 1,
                                                  (y + 1) * CELL_H - 1))
            if glyph != " ":
                escaped = glyph.replace("\\", "\\\\").replace('"', '\\"')
                out.append('fill "#%s"' % fg)
                out.append('text %d,%d "%s"' % (x * CELL_W, y * CELL_H + 15, escaped))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
