#!/usr/bin/env python3
"""Tests of SerialScreen.py: small recorded streams with cursor moves,
colours and screen clears, rendered into the snapshot form."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from SerialScreen import SerialScreen, render  # noqa: E402

# A console session as a firmware's terminal console sends it: boot noise,
# a clear, a reverse-video title bar, a line of text, a coloured status
# cell, the cursor hidden and then moved.
SESSION = (b"U-Boot noise\r\n"
           b"\x1b[0;37;40m\x1b[2J\x1b[1;1H"
           b"\x1b[0;30;47mTITLE   "
           b"\x1b[0;37;40m\x1b[2;1Hline \xe2\x96\x91"
           b"\x1b[3;8H\x1b[1;33;44m!"
           b"\x1b[?25l\x1b[2;3H")
SESSION_SCREEN = """\
screen 8x3 cursor 2,1 hidden
text
|TITLE   |
|line ░  |
|       !|
attributes
0: 70*8
1: 07*8
2: 07*7 1E*1
"""


class RenderTest(unittest.TestCase):
    def test_session(self):
        self.assertEqual(render(SESSION, 8, 3), SESSION_SCREEN)

    def test_split_reads_render_as_one(self):
        screen = SerialScreen(8, 3)
        for index in range(len(SESSION)):
            screen.feed(SESSION[index:index + 1])
        self.assertEqual(screen.snapshot(), SESSION_SCREEN)

    def test_attributes(self):
        # (SGR parameters, the UEFI attribute of a cell drawn after them)
        table = [
            (b"0", 0x07),
            (b"0;37;40", 0x07),
            (b"0;30;47", 0x70),
            (b"1;37;40", 0x0F),
            (b"0;94;40", 0x09),
            (b"0;31;42", 0x24),
            (b"0;36;45", 0x53),
            (b"0;33;46", 0x36),
            (b"0;32;103", 0x62),  # a bright background is the plain one
            (b"7", 0x70),
            (b"1;7;34", 0x18),  # reversed, then the foreground made bright
            (b"0;38;5;100;31", 0x04),  # a 256-colour number is not read as SGR 100
        ]
        for parameters, attribute in table:
            with self.subTest(parameters=parameters):
                shot = render(b"\x1b[" + parameters + b"mX", 1, 1)
                self.assertEqual(shot.splitlines()[-1], f"0: {attribute:02X}*1")

    def test_cursor(self):
        # (stream, the cursor line of the snapshot)
        table = [
            (b"", "screen 4x2 cursor 0,0 visible"),
            (b"ab", "screen 4x2 cursor 2,0 visible"),
            (b"abcd", "screen 4x2 cursor 3,0 visible"),  # waiting to wrap
            (b"abcde", "screen 4x2 cursor 1,1 visible"),
            (b"\x1b[2;4H", "screen 4x2 cursor 3,1 visible"),
            (b"\x1b[9;9H", "screen 4x2 cursor 3,1 visible"),
            (b"\x1b[?25l", "screen 4x2 cursor 0,0 hidden"),
            (b"\x1b[?25l\x1b[?25h", "screen 4x2 cursor 0,0 visible"),
            (b"ab\x1b[2Jc", "screen 4x2 cursor 3,0 visible"),
        ]
        for stream, line in table:
            with self.subTest(stream=stream):
                self.assertEqual(render(stream, 4, 2).splitlines()[0], line)

    def test_clear_keeps_nothing(self):
        shot = render(b"\x1b[44mold\x1b[0m\x1b[2J\x1b[Hn", 4, 1)
        self.assertEqual(shot.splitlines()[2], "|n   |")
        self.assertEqual(shot.splitlines()[-1], "0: 07*4")

    def test_shows_text_drawn_in_pieces(self):
        screen = SerialScreen(10, 2)
        screen.feed(b"\x1b[2;6Hend\x1b[2;1HLine")
        self.assertTrue(screen.shows("Line end"))
        self.assertFalse(screen.shows("Lineend"))


if __name__ == "__main__":
    unittest.main()
