#!/usr/bin/env python3
"""Renders a captured serial console stream (text with VT100/ANSI escapes,
as a firmware's terminal console sends it) into the screen snapshot form
zelhost's {Snapshot "NAME"} step writes, so that a run on another firmware
is compared with the same golden files.

    SerialScreen.py STREAM [--size 80x25]

prints the snapshot of the screen after the whole of the file STREAM.

What the snapshot holds, as the serial stream carries it:
  - the text of every cell (the stream is read as UTF-8);
  - the cursor's column and row, and whether it is shown (ESC [ ?25 l/h);
  - each cell's attribute as a UEFI text attribute: the foreground from SGR
    30-37 (bright with SGR 1, or as 90-97), the background from 40-47 (100-107
    are taken as 40-47: UEFI has eight backgrounds), SGR 7 swaps the two, and
    a terminal's defaults stand for light grey on black (07).
"""

import argparse
import sys

try:
    import pyte
except ImportError:  # an interpreter outside Debian's (pyenv) still finds python3-pyte
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte

# pyte's colour names, as ANSI numbers them, to UEFI's colour numbers.
UEFI_COLOUR = {
    "black": 0, "blue": 1, "green": 2, "cyan": 3,
    "red": 4, "magenta": 5, "brown": 6, "white": 7,
}
DEFAULT_FOREGROUND = 7
DEFAULT_BACKGROUND = 0
# How long a console must send nothing before its screen counts as drawn:
# a serial stream has no sign that a program is done with a redraw.
QUIET_SECONDS = 1.0


class _Screen(pyte.Screen):
    """pyte's screen, with the bright backgrounds (SGR 100-107) read as the
    plain ones: pyte would also make the foreground bright."""

    def select_graphic_rendition(self, *attrs, private=False):
        plain = list(attrs)
        index = 0
        while index < len(plain):
            if plain[index] in (38, 48):
                index += 3 if plain[index + 1:index + 2] == [5] else 5  # a colour's own numbers
                continue
            if 100 <= plain[index] <= 107:
                plain[index] -= 60
            index += 1
        super().select_graphic_rendition(*plain)


def _attribute(cell):
    foreground = UEFI_COLOUR.get(cell.fg, DEFAULT_FOREGROUND)
    background = UEFI_COLOUR.get(cell.bg, DEFAULT_BACKGROUND)
    if cell.reverse:
        foreground, background = background, foreground
    if cell.bold:
        foreground |= 8
    return (background & 7) << 4 | foreground


class SerialScreen:
    """A terminal of a given size fed with the serial bytes as they come."""

    def __init__(self, columns=80, rows=25):
        self.screen = _Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)

    def feed(self, data):
        self.stream.feed(bytes(data))

    def rows(self):
        """The text of each row, one string per row."""
        return [self._row_text(row) for row in range(self.screen.lines)]

    def shows(self, text):
        """Whether one row of the screen holds the text."""
        return any(text in row for row in self.rows())

    def snapshot(self):
        screen = self.screen
        cursor = screen.cursor
        # A cursor past the last column waits to wrap; a terminal shows it on
        # the last column.
        column = min(cursor.x, screen.columns - 1)
        lines = [f"screen {screen.columns}x{screen.lines} cursor {column},{cursor.y} "
                 f"{'hidden' if cursor.hidden else 'visible'}", "text"]
        lines += [f"|{text}|" for text in self.rows()]
        lines.append("attributes")
        for row in range(screen.lines):
            runs = []
            for column in range(screen.columns):
                attribute = _attribute(screen.buffer[row][column])
                if runs and runs[-1][0] == attribute:
                    runs[-1][1] += 1
                else:
                    runs.append([attribute, 1])
            lines.append(f"{row}:" + "".join(f" {attribute:02X}*{count}" for attribute, count in runs))
        return "\n".join(lines) + "\n"

    def _row_text(self, row):
        line = self.screen.buffer[row]
        # The second cell of a double-width glyph holds nothing.
        return "".join(line[column].data or " " for column in range(self.screen.columns))


def render(data, columns=80, rows=25):
    """The snapshot of the screen the whole of data leaves."""
    screen = SerialScreen(columns, rows)
    screen.feed(data)
    return screen.snapshot()


def parse_size(text):
    columns, separator, rows = text.partition("x")
    if not separator or not columns.isdigit() or not rows.isdigit() or int(columns) < 1 or int(rows) < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not COLUMNSxROWS")
    return int(columns), int(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("stream")
    parser.add_argument("--size", type=parse_size, default=(80, 25))
    args = parser.parse_args()
    with open(args.stream, "rb") as handle:
        sys.stdout.write(render(handle.read(), *args.size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
